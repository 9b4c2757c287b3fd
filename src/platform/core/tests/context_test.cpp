/*
 * Checks version and address parsing against accepted and refused texts, comparing the parsed
 * parts on success and, for versions, the exact error text on failure.
 */
#include <gtest/gtest.h>

#include "platform/core/context.hpp"

namespace platform {
namespace {

TEST(SemVerParse, ReadsVersionsAndRefusesMalformedOnes) {
  struct Case {
    const char* text;
    bool ok;
    SemVer expected;
  };
  // "01.2.3" is refused for its leading zero and "1.2.3-" for the empty pre-release after the
  // hyphen; build metadata may follow without a pre-release.
  const Case cases[] = {
      {"0.9.5", true, {0, 9, 5, "", ""}},
      {"10.0.1-rc.1+build.7", true, {10, 0, 1, "rc.1", "build.7"}},
      {"1.2.3+meta", true, {1, 2, 3, "", "meta"}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3-", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_EQ(v.ok(), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(*v, c.expected) << c.text;
    else EXPECT_EQ(v.error_text(), std::string("invalid version: \"") + c.text + "\"");
  }
}

TEST(UrlParse, ReadsAbsoluteAddresses) {
  auto u = parse_url("http://localhost:1420/");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 1420);
  EXPECT_EQ(u->path, "/");
  // Scheme and host come back in lower case, and an address without a path gets "/".
  auto v = parse_url("HTTPS://Example.org");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->scheme, "https");
  EXPECT_EQ(v->host, "example.org");
  EXPECT_EQ(v->path, "/");
  // Ports 0 and 70000 fall outside 1 to 65535; user information before the host is refused too.
  for (const char* bad : {"localhost:1420", "ftp://x/", "http://", "http://a:0/", "http://a:70000/",
                          "http://user@host/", "http://a b/"}) {
    EXPECT_FALSE(parse_url(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace platform
