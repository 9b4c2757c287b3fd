// The size of a text's JSON string form, against the form itself: plain text in long runs, every
// kind of escape, valid and invalid UTF-8, at every place in the eight-byte steps.

#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf8.hpp"

namespace platform {
namespace {

TEST(JsonStringSize, IsTheSizeOfTheWrittenForm) {
  const std::string pieces[] = {"",         "a",          "\"",           "\\",       "\x01",          "\x08\x09\x0a\x0c\x0d",
                                "\x1f\x7f", "/",          "\xc3\xa9",     "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff",
                                "\xc3",     "\xed\xa0\x80", std::string(1, '\0')};
  for (const std::string& piece : pieces) {
    for (std::size_t before = 0; before < 17; ++before) {
      for (const std::size_t after : {0u, 3u, 9u}) {
        const std::string text = std::string(before, 'p') + piece + std::string(after, 'q') + piece;
        std::string written;
        append_json_string(written, text);
        EXPECT_EQ(json_string_size(text), written.size()) << testing::PrintToString(text);
      }
    }
  }
  EXPECT_EQ(json_string_size(std::string(1 << 20, 'k')), (1u << 20) + 2);
}

}  // namespace
}  // namespace platform
