/*
 * Tests the configured content security policy and how apply_policy fits it to one page. From the
 * policy text, the page and its hashes, that call replaces the nonce placeholders in the page and
 * adds the nonces and hashes to the matching directives. Most tests pass in a nonce source with
 * known results, so policy and page can be compared as whole texts; the last one uses
 * random_nonce.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/security.hpp"

namespace config {
namespace {
using namespace platform;

// A second copy of the configured text, kept apart from security_policy() so that a change there
// shows up in ConfiguredValues. Other tests use it as their input.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: asset: http://asset.localhost https:; "
    "media-src 'self' data: blob: asset: http://asset.localhost; connect-src 'self' https: wss:; font-src 'self' data:";

TEST(SecurityPolicy, ConfiguredValues) {
  const auto& p = security_policy();
  EXPECT_EQ(p.content_security_policy, kPolicy);
  EXPECT_EQ(p.content_security_policy.size(), 245u);
  EXPECT_EQ(p.asset_scope.allow, (std::vector<std::string>{"$APPDATA/**", "$RESOURCE/**", "**"}));
  EXPECT_EQ(p.asset_scope.deny, (std::vector<std::string>{"$HOME/.ssh/**", "$HOME/.gnupg/**"}));
}

TEST(SecurityPolicy, PagesGetNoncesAndHashes) {
  // The number in each nonce shows how many were drawn and in which order.
  int counter = 0;
  // append, not "n" + text: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a string.
  const NonceSource nonce = [&] { return std::string("n").append(std::to_string(++counter)); };
  const std::vector<std::string> global{"'sha256-AAA='", "'sha256-BBB='"};
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> script_hashes;
    std::string expected_policy;
    std::string expected_html;
  };
  // With only a style placeholder the style nonce is n1, so none was drawn for scripts. With both,
  // the script gets n1 and the style n2. In script-src the nonce stands before the hashes.
  const Case cases[] = {
      {"no placeholder: only the hashes, page unchanged", "<p>main</p>", global,
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: asset: http://asset.localhost https:; "
       "media-src 'self' data: blob: asset: http://asset.localhost; connect-src 'self' https: wss:; font-src 'self' data:",
       "<p>main</p>"},
      {"style placeholder twice: one nonce everywhere",
       "<style nonce=\"__VELMS_STYLE_NONCE__\"></style><style nonce=\"__VELMS_STYLE_NONCE__\"></style>", global,
       "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline' 'nonce-n1'; "
       "img-src 'self' data: asset: http://asset.localhost https:; "
       "media-src 'self' data: blob: asset: http://asset.localhost; connect-src 'self' https: wss:; font-src 'self' data:",
       "<style nonce=\"n1\"></style><style nonce=\"n1\"></style>"},
      {"script and style placeholders, page hash",
       "<script nonce=\"__VELMS_SCRIPT_NONCE__\"></script><style nonce=\"__VELMS_STYLE_NONCE__\"></style>",
       {"'sha256-CCC='"},
       "default-src 'self'; script-src 'self' 'nonce-n1' 'sha256-CCC='; style-src 'self' 'unsafe-inline' 'nonce-n2'; "
       "img-src 'self' data: asset: http://asset.localhost https:; "
       "media-src 'self' data: blob: asset: http://asset.localhost; connect-src 'self' https: wss:; font-src 'self' data:",
       "<script nonce=\"n1\"></script><style nonce=\"n2\"></style>"},
  };
  for (const auto& c : cases) {
    // Each case starts at n1 again, whatever the one before it drew.
    counter = 0;
    const auto names = page_names();
    const auto out = apply_policy(kPolicy, c.html, c.script_hashes, {}, nonce, names.script_nonce, names.style_nonce);
    EXPECT_EQ(out.policy, c.expected_policy) << c.name;
    EXPECT_EQ(out.html, c.expected_html) << c.name;
  }
}

TEST(SecurityPolicy, NothingToAddKeepsThePolicyText) {
  EXPECT_EQ(apply_policy(kPolicy, "<p></p>", {}, {}).policy, kPolicy);
}

TEST(SecurityPolicy, MissingDirectiveIsAdded) {
  const auto names = page_names();
  const auto out = apply_policy("default-src 'self'", "<style nonce=\"__VELMS_STYLE_NONCE__\">", {"'sha256-X='"}, {},
                                [] { return std::string("z"); }, names.script_nonce, names.style_nonce);
  // Neither directive is in the input, so each is appended with only what was added: the 'self' of
  // default-src is not copied over.
  EXPECT_EQ(out.policy, "default-src 'self'; script-src 'sha256-X='; style-src 'nonce-z'");
}

TEST(SecurityPolicy, EveryResponseGetsAFreshRandomNonce) {
  std::set<std::string> seen;
  const auto names = page_names();
  for (int i = 0; i < 50; ++i) {
    // The page is nothing but the placeholder, so out.html is the nonce itself, and the same text
    // must stand in the policy.
    const auto out = apply_policy(kPolicy, "__VELMS_SCRIPT_NONCE__", {}, {}, random_nonce, names.script_nonce,
                                  names.style_nonce);
    EXPECT_EQ(out.html.size(), 32u);
    EXPECT_NE(out.policy.find("'nonce-" + out.html + "'"), std::string::npos);
    seen.insert(out.html);
  }
  // The set drops repeats, so 50 entries mean that no nonce came twice.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace config
