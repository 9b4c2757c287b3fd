/*
 * Checks glob_match() against a table of patterns and texts, and glob_escape() by matching with
 * what it returns. In path mode a single star or a question mark stops at a slash and a double
 * star crosses it; in text mode a single star crosses slashes too. The pattern has to cover the
 * whole text: "main" does not match "main2".
 */
#include <gtest/gtest.h>

#include "platform/serving/glob.hpp"

namespace platform {
namespace {

TEST(Glob, PathAndTextModes) {
  struct Case { const char* pattern; const char* text; GlobMode mode; bool match; };
  // The last row has many stars and no b in the text, which makes a matcher that retries every
  // split extremely slow.
  const Case cases[] = {
      {"**", "/any/path/at/all", GlobMode::path, true},
      {"/home/u/**", "/home/u/a/b/c.txt", GlobMode::path, true},
      {"/home/u/**", "/home/u", GlobMode::path, false},
      {"/home/u/**", "/home/user/x", GlobMode::path, false},
      {"/home/u/*", "/home/u/a", GlobMode::path, true},
      {"/home/u/*", "/home/u/a/b", GlobMode::path, false},
      {"/home/u/?.txt", "/home/u/a.txt", GlobMode::path, true},
      {"/home/u/?", "/home/u//", GlobMode::path, false},
      {"/a\\*b", "/a*b", GlobMode::path, true},
      {"/a\\*b", "/axb", GlobMode::path, false},
      {"https://*", "https://example.com/a/b?c", GlobMode::text, true},
      {"https://*", "http://example.com", GlobMode::text, false},
      {"mailto:*", "mailto:someone@example.com", GlobMode::text, true},
      {"main", "main", GlobMode::text, true},
      {"main", "main2", GlobMode::text, false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", GlobMode::text, false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text, c.mode), c.match) << c.pattern << " ~ " << c.text;
}

TEST(Glob, EscapedLiteralMatchesOnlyItself) {
  // The wildcard is added after escaping, so it stays active while the star inside the folder name
  // matches just a star.
  const std::string dir = glob_escape("/home/we*ird?[x]");
  EXPECT_TRUE(glob_match(dir + "/**", "/home/we*ird?[x]/file"));
  EXPECT_FALSE(glob_match(dir + "/**", "/home/weXXird?[x]/file"));
}

}  // namespace
}  // namespace platform
