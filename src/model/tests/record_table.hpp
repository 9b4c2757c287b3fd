#pragma once
// Tables of reply records read from JSON and written back: one case per row, read with the
// record's reader and compared with the written record or the error text.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace model::testing {

struct RecordCase {
  std::string name;
  std::function<platform::Result<std::string>(json)> read;
  std::string input;
  std::string result;  // the written record, or the error text
  bool ok;
};

inline void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// A case's reader from a record's from-JSON function: the record written in declared order.
template <class F>
std::function<platform::Result<std::string>(json)> reader(F f) {
  return [f](json v) -> platform::Result<std::string> {
    auto r = f(std::move(v));
    if (!r) return r.error();
    return model::to_json(*r);
  };
}

// Reads the case's input and compares the outcome with the case.
inline void check_record_case(const RecordCase& c) {
  auto r = c.read(json::parse(c.input));
  ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? *r : r.error_text());
  EXPECT_EQ(r.ok() ? *r : r.error_text(), c.result);
}

}  // namespace model::testing
