/*
 * Tests the development program's settings, mostly by setting them beside the regular program's:
 * the policy against security_policy(), the updater settings against run_build_context(nullptr),
 * the interface scripts against embedded_tables(). The loopback address reader and the storage
 * script are fed accepted and refused texts instead. One test sets a process-wide environment
 * variable and must clear it again, since another expects the regular update endpoints.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "config/development.hpp"
#include "config/embedded.hpp"
#include "config/security.hpp"

namespace config {
namespace {

TEST(DevelopmentProgram, ItsPolicyAddsOnlyLoopbackHttpAndWsToConnectSrcAndLoopbackHttpToImgSrc) {
  std::string expected = security_policy().content_security_policy;
  const std::string connect = "connect-src 'self' https: wss:";
  // This text must be found: on npos, replace throws std::out_of_range, so rewording the directive
  // in the regular policy ends the test with an exception, not a mismatch.
  expected.replace(expected.find(connect), connect.size(),
                   connect + " http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*");
  const std::string images = "img-src 'self' data: asset: http://asset.localhost https:";
  expected.replace(expected.find(images), images.size(), images + " http://127.0.0.1:* http://localhost:*");
  const auto& p = development_security_policy();
  EXPECT_EQ(p.content_security_policy, expected);
  EXPECT_EQ(p.asset_scope.allow, security_policy().asset_scope.allow);
  EXPECT_EQ(p.asset_scope.deny, security_policy().asset_scope.deny);
  // The program's own policy takes no plain connections.
  EXPECT_EQ(security_policy().content_security_policy.find("http://127.0.0.1"), std::string::npos);
  // The regular policy does hold "wss:", but "ws:" is no part of that, so only the plain scheme
  // would match.
  EXPECT_EQ(security_policy().content_security_policy.find("ws:"), std::string::npos);
}

TEST(DevelopmentProgram, ItsContextCarriesItsPolicyAndInterface) {
  const platform::Context ctx = run_development_context(&development_tables());
  ASSERT_TRUE(ctx.config.security);
  EXPECT_EQ(ctx.config.security->policy.content_security_policy, development_security_policy().content_security_policy);
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->files.contains("/index.html"));
  EXPECT_TRUE(ctx.assets->files.contains("/splashscreen.html"));
  // Equal only while kDevelopmentUpdateVariable is unset; otherwise the endpoints come from the
  // variable, as the next test shows.
  EXPECT_EQ(ctx.config.plugins.at("updater").at("endpoints"), run_build_context(nullptr).config.plugins.at("updater").at("endpoints"));
}

TEST(DevelopmentProgram, ItsUpdateCheckAsksTheManifestsNamedInItsEnvironment) {
  ::setenv(kDevelopmentUpdateVariable, " http://127.0.0.1:4321/a.json  http://127.0.0.1:4321/b.json ", 1);
  // Has to be built between setenv and unsetenv. The leading, doubled and trailing spaces in the
  // value must yield no empty endpoints: two addresses in, two out.
  const platform::Context ctx = run_development_context(&development_tables());
  ::unsetenv(kDevelopmentUpdateVariable);
  EXPECT_EQ(ctx.config.plugins.at("updater").at("endpoints"),
            (nlohmann::json{"http://127.0.0.1:4321/a.json", "http://127.0.0.1:4321/b.json"}));
  EXPECT_EQ(ctx.config.plugins.at("updater").at("pubkey"), run_build_context(nullptr).config.plugins.at("updater").at("pubkey"));
}

// Whether any script of the interface holds `text`.
bool any_script_holds(const platform::EmbeddedTables& tables, const std::string& text) {
  const platform::EmbeddedAssets assets(tables);
  for (const auto& f : tables.files) {
    if (!f.key.ends_with(".js")) continue;
    const auto bytes = assets.get(f.key);
    if (bytes && bytes->find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(DevelopmentProgram, OnlyTheDevelopmentInterfaceCarriesTheScriptedWalletAndTheKeptHubAddress) {
  for (const std::string marker :
       {"the scripted wallet stands in for WalletConnect", "velms.development.hubUrl", "velms.development.hubRetryMs"}) {
    // Finding the marker here shows that the text still exists and the search works; otherwise its
    // absence below would prove nothing.
    EXPECT_TRUE(any_script_holds(development_tables(), marker)) << marker;
    EXPECT_FALSE(any_script_holds(embedded_tables(), marker)) << marker;
  }
}

TEST(DevelopmentProgram, TakesOnlyAPortOnTheLoopbackAddressForItsLocalModelServer) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"127.0.0.1:41234", 41234}, {"127.0.0.1:1", 1}, {"127.0.0.1:65535", 65535},
      {"127.0.0.1:0", std::nullopt}, {"127.0.0.1:65536", std::nullopt}, {"127.0.0.1:", std::nullopt},
      {"127.0.0.1", std::nullopt}, {"127.0.0.1:12ab", std::nullopt}, {"127.0.0.1:+80", std::nullopt},
      {"127.0.0.1:0000080", std::nullopt}, {"10.0.0.5:11434", std::nullopt}, {"example.com:11434", std::nullopt},
      {"localhost:11434", std::nullopt}, {"http://127.0.0.1:11434", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto address = development_loopback_address(c.text);
    // Both must agree before *c.port is read below, which would otherwise dereference an empty
    // optional.
    ASSERT_EQ(address.has_value(), c.port.has_value()) << c.text;
    if (address) {
      EXPECT_EQ(address->host, "127.0.0.1") << c.text;
      EXPECT_EQ(address->port, *c.port) << c.text;
    }
  }
}

TEST(DevelopmentProgram, StoresOnlyAnObjectOfTexts) {
  // One value that is not a text refuses the whole object: with "a" a text and "b" null, not even
  // "a" is stored.
  for (const char* refused : {"", "not json", "[]", "\"text\"", R"({"a": 1})", R"({"a": "x", "b": null})", R"({"a": {"b": "c"}})"}) {
    EXPECT_EQ(development_storage_script(refused), "") << refused;
  }
  const std::string script = development_storage_script(R"({"velms.development.hubUrl": "http://127.0.0.1:4321", "k": "</script>"})");
  // Each key only where unset, so what the page stored itself is kept.
  EXPECT_NE(script.find("localStorage.getItem(k) === null"), std::string::npos);
  EXPECT_NE(script.find(R"("velms.development.hubUrl":"http://127.0.0.1:4321")"), std::string::npos);
  EXPECT_NE(script.find(R"("k":"</script>")"), std::string::npos);
  // An empty object is accepted, unlike an empty text. The ending shows the script's form: a
  // function called at once with the object.
  EXPECT_TRUE(development_storage_script("{}").ends_with("})({});"));
}

}  // namespace
}  // namespace config
