// libFuzzer target over the reply-record readers: the one-pass text reader and the reader
// from JSON values, for the shared records and for a record that uses every kind.
//
// Beyond "no crash, no hang, no sanitizer report" it checks what must always hold:
// - an error from text ends with its position;
// - a record that reads is written as valid JSON, which reads back (from text and from the
//   JSON value) and is written again identically;
// - a text that reads straight from text reads the same through the JSON value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/generic_success.hpp"
#include "model/record.hpp"
#include "model/velm.hpp"

namespace {

using model::json;

struct FuzzInner {
  std::int32_t a = 0;
  std::optional<std::string> b;
  std::vector<json> c;

  static constexpr std::string_view record_name = "FuzzInner";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("a", &FuzzInner::a), optional("b", &FuzzInner::b), defaulted("c", &FuzzInner::c)};
  }
};

struct FuzzRecord {
  std::string text;
  bool flag = false;
  std::optional<std::uint32_t> u32;
  std::uint64_t u64 = 0;
  std::optional<std::int32_t> i32;
  std::int64_t i64 = 0;
  std::optional<float> f32;
  json any;
  std::vector<std::string> list;
  std::optional<std::map<std::string, std::uint32_t>> map;
  std::optional<FuzzInner> inner;
  std::vector<FuzzInner> inners;
  std::optional<std::string> late;
  std::optional<std::map<std::string, FuzzInner>> carried;

  static constexpr std::string_view record_name = "FuzzRecord";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("text", &FuzzRecord::text),     defaulted("flag", &FuzzRecord::flag),
                      optional("u32", &FuzzRecord::u32),       defaulted("u64", &FuzzRecord::u64),
                      optional("i32", &FuzzRecord::i32),       required("i64", &FuzzRecord::i64),
                      optional("f32", &FuzzRecord::f32),       required("any", &FuzzRecord::any),
                      defaulted("list", &FuzzRecord::list),    optional("map", &FuzzRecord::map),
                      optional("inner", &FuzzRecord::inner),   defaulted("inners", &FuzzRecord::inners),
                      appended_optional("late", &FuzzRecord::late)};
  }
  static constexpr auto object_only_fields() {
    using namespace model::field;
    return std::tuple{object_only("carried", &FuzzRecord::carried)};
  }
};

[[noreturn]] void violated(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant violated: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
void check_written(const std::string& written) {
  if (!json::accept(written)) violated("written text is not JSON", written);
  auto again = model::from_text<T>(written);
  if (!again) violated("written text does not read back from text", again.error_text());
  if (model::to_json(*again) != written) violated("second writing differs (text)", written);
  auto through_value = model::from_json<T>(json::parse(written));
  if (!through_value) violated("written text does not read back from its value", through_value.error_text());
  if (model::to_json(*through_value) != written) violated("second writing differs (value)", written);
}

template <class T>
void check(std::string_view text, const json& value) {
  auto from_text = model::from_text<T>(text);
  if (!from_text) {
    if (from_text.error_text().find(" at line ") == std::string::npos) {
      violated("text error without position", from_text.error_text());
    }
  } else {
    std::string written = model::to_json(*from_text);
    check_written<T>(written);
    if (!value.is_discarded()) {
      auto from_value = model::from_json<T>(value);
      if (!from_value) violated("reads from text but not from its value", from_value.error_text());
      if (model::to_json(*from_value) != written) violated("the two readers disagree", written);
    }
  }
  if (!value.is_discarded()) {
    auto from_value = model::from_json<T>(value);
    if (from_value) check_written<T>(model::to_json(*from_value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const json value = json::parse(text, nullptr, false);
  check<FuzzRecord>(text, value);
  check<std::vector<FuzzRecord>>(text, value);
  check<model::Velm>(text, value);
  check<std::vector<model::Velm>>(text, value);
  check<model::GenericSuccessResponse>(text, value);
  check<std::map<std::string, FuzzInner>>(text, value);
  return 0;
}
