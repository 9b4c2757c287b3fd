#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/core/ipc.hpp"

namespace platform::delivery_testing {

// The items of a delivery script: the array handed to the page's bridge, without the count and the
// page's mark that may end it.
inline json items_of(const std::string& script) {
  const std::string head = "window.__BRIDGE__._deliver(";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  json items = json::parse(script.substr(head.size(), script.rfind(')') - head.size()));
  if (!items.empty() && items.back().is_string()) items.erase(items.end() - 1);
  if (!items.empty() && items.back().is_number()) items.erase(items.end() - 1);
  return items;
}

}  // namespace platform::delivery_testing
