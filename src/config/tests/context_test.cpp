/*
 * Checks the compiled-in context field by field, so a changed constant shows up as a failed test.
 * The tests build their own context, mostly with null tables; one passes the real embedded tables
 * to see that they arrive. The updater test goes further and takes the public key apart with
 * base64_decode, and the icon test samples single pixels of the drawn picture.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "config/context.hpp"
#include "config/icon.hpp"

namespace config {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Collects six bits per character in buf and emits a byte whenever eight are ready. For "TQ==", T
// is 19 and Q is 16, so buf is 19 * 64 + 16 = 1232 with 12 bits; shifting right by 4 gives 77, the
// letter M, and the 4 bits left over are dropped at the first equals sign. buf is never cleared,
// as the mask removes bits already emitted. A character outside the alphabet, a line break
// included, gives "<invalid>".
std::string base64_decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    auto pos = chars.find(c);
    if (pos == std::string::npos) return "<invalid>";
    buf = (buf << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buf >> bits) & 0xff));
    }
  }
  return out;
}

TEST(Context, IdentityVersionAndPackage) {
  const platform::Context ctx = build_context(nullptr);
  EXPECT_EQ(ctx.config.product_name, "Velms");
  EXPECT_EQ(ctx.config.version, "0.9.5");
  EXPECT_EQ(ctx.package.name, "Velms");
  EXPECT_EQ(ctx.package.version, (platform::SemVer{0, 9, 5, "", ""}));
  EXPECT_EQ(ctx.package.authors, "you");
  // The text "A Velms App" has 1 + 1 + 5 + 1 + 3 = 11 characters.
  EXPECT_EQ(ctx.package.description.size(), 11u);
  EXPECT_EQ(ctx.package.crate_name, "velms-gui");
  EXPECT_NE(ctx.config.identifier.find('.'), std::string::npos);
  EXPECT_EQ(ctx.pattern, platform::AppPattern::Direct);
  EXPECT_FALSE(ctx.app_icon.has_value());
  ASSERT_TRUE(ctx.config.build.dev_url.has_value());
  EXPECT_EQ(ctx.config.build.dev_url->port, 1420);
  EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
  EXPECT_THAT(ctx.config.bundle.external_bin, ElementsAre("binaries/velms-backend"));
  EXPECT_THAT(ctx.config.bundle.icons, ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                   "icons/icon.icns", "icons/icon.ico"));
}

TEST(Context, WindowsSplashThenMainWithEverySetting) {
  const platform::Context ctx = build_context(nullptr);
  ASSERT_EQ(ctx.config.windows.size(), 2u);
  const auto& s = ctx.config.windows[0];
  const auto& m = ctx.config.windows[1];
  // Each row holds the two expected values and then the two found, so one loop can check a setting
  // for both windows and name it on failure.
  struct Row {
    const char* what;
    bool splash, main, got_splash, got_main;
  };
  // The rows for create, incognito, use_https_scheme and fullscreen cover fields that
  // window_definitions does not assign, so they pin the defaults of WindowSettings.
  const Row rows[] = {
      {"center", true, false, s.center, m.center},
      {"resizable", false, true, s.resizable, m.resizable},
      {"maximized", false, true, s.maximized, m.maximized},
      {"visible", true, false, s.visible, m.visible},
      {"decorations", false, true, s.decorations, m.decorations},
      {"always_on_top", true, false, s.always_on_top, m.always_on_top},
      {"skip_taskbar", true, false, s.skip_taskbar, m.skip_taskbar},
      {"create", true, true, s.create, m.create},
      {"incognito", false, false, s.incognito, m.incognito},
      {"use_https_scheme", false, false, s.use_https_scheme, m.use_https_scheme},
      {"fullscreen", false, false, s.fullscreen, m.fullscreen},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.got_splash, r.splash) << "splashscreen " << r.what;
    EXPECT_EQ(r.got_main, r.main) << "main " << r.what;
  }
  EXPECT_EQ(s.label, "splashscreen");
  EXPECT_EQ(s.url, "/splashscreen.html");
  EXPECT_EQ(s.title, "Velms");
  EXPECT_EQ(s.width, 700);
  EXPECT_EQ(s.height, 520);
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.url, "index.html");
  EXPECT_EQ(m.title, "Velms");
  EXPECT_EQ(m.width, 1400);
  EXPECT_EQ(m.height, 900);
  // window_definitions sets neither a position nor a minimum size, so these optional fields must
  // stay empty.
  EXPECT_FALSE(m.x.has_value());
  EXPECT_FALSE(m.min_width.has_value());
}

TEST(Context, UpdaterIsTheOnlyPluginWithTwoHttpsEndpointsAndAMinisignKey) {
  const platform::Context ctx = build_context(nullptr);
  ASSERT_EQ(ctx.config.plugins.size(), 1u);
  const auto& updater = ctx.config.plugins.at("updater");
  ASSERT_TRUE(updater.is_object());
  EXPECT_EQ(updater.size(), 2u);
  // This also proves that endpoints exists before the next line uses operator[], which on a
  // constant JSON object does not check for a missing key as at() does.
  ASSERT_EQ(updater.at("endpoints").size(), 2u);
  const std::string first = updater["endpoints"][0], second = updater["endpoints"][1];
  EXPECT_THAT(first, StartsWith("https://"));
  EXPECT_THAT(first, ::testing::EndsWith("/latest.json"));
  EXPECT_THAT(second, StartsWith("https://"));
  EXPECT_THAT(second, ::testing::EndsWith("/releases/latest.json"));

  const std::string pubkey = updater.at("pubkey");
  // Base64 turns 4 characters into 3 bytes, so 152 characters without padding give 152 / 4 * 3 =
  // 114 bytes.
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.size(), 114u);
  const auto nl = file.find('\n');
  // The file is two lines of 56 characters, each ended by a line feed: 56 + 1 + 56 + 1 = 114.
  // Stopping here on any other layout keeps the substr calls below within range.
  ASSERT_EQ(nl, 56u);
  EXPECT_EQ(file.back(), '\n');
  const std::string comment = file.substr(0, nl);
  const std::string key_line = file.substr(nl + 1, 56);
  EXPECT_THAT(comment, StartsWith("untrusted comment: minisign public key: "));
  // The fixed prefix is 40 characters long, which leaves 16 hexadecimal digits, two for each of
  // the 8 bytes of the key id.
  const std::string key_id_hex = comment.substr(40);
  ASSERT_EQ(key_id_hex.size(), 16u);
  const std::string key = base64_decode(key_line);
  // The 56 characters decode to 42 bytes: 2 for the algorithm mark, 8 for the key id and 32 for
  // the key itself.
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key id as the little-endian number the key line carries.
  std::string from_key;
  // Bytes 2 to 9 are the key id with its lowest byte first, so going from 9 down to 2 writes the
  // highest byte first, as the comment line does. The cast to unsigned char keeps a byte above 127
  // from being widened to a negative number and printed with more than two digits.
  for (int i = 9; i >= 2; --i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(key[static_cast<std::size_t>(i)]));
    from_key += buf;
  }
  EXPECT_EQ(from_key, key_id_hex);
}

TEST(Context, DefaultIconIsA256SquareRgbaConstantBorrowedByTheContext) {
  const platform::Context ctx = build_context(nullptr);
  const platform::Icon& icon = ctx.default_window_icon;
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  EXPECT_EQ(icon.size(), 262144u);
  EXPECT_EQ(icon.rgba, default_icon_rgba());  // borrowed, not copied
  // Rows run from the top with 4 bytes per pixel, so (30, 128) starts at (128 * 256 + 30) * 4 =
  // 131192.
  auto at = [&](int x, int y) { return icon.rgba + (y * 256 + x) * 4; };
  EXPECT_EQ(at(0, 0)[3], 0);      // transparent corner
  EXPECT_EQ(at(255, 255)[3], 0);
  EXPECT_EQ(at(30, 128)[3], 255); // coloured body
  // The gradient step here is (30 + 128) * 255 / 510 = 79, which makes red 108 - 33 = 75; a value
  // of 255 would mean that the white stroke reached this far.
  EXPECT_NE(at(30, 128)[0], 255);
  // Both strokes end at (128, 196), only 6 pixels below this point and well inside their half
  // width of 14.
  const std::uint8_t* v = at(128, 190);  // bottom of the "V"
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[1], 255);
  EXPECT_EQ(v[3], 255);
}

TEST(Context, HoldsThePolicyTheAccessTableAndTheEmbeddedFiles) {
  // Goes through run_build_context, the body of the configuration thread, with the same tables
  // that embedded_assets is built from, so the two key lists can be compared.
  const platform::Context ctx = run_build_context(&embedded_tables());
  ASSERT_NE(ctx.config.security, nullptr);
  EXPECT_EQ(ctx.config.security->policy.content_security_policy, security_policy().content_security_policy);
  EXPECT_EQ(ctx.config.security->policy.asset_scope, security_policy().asset_scope);
  ASSERT_NE(ctx.access, nullptr);
  EXPECT_EQ(ctx.access->table.granted_keys("main"), access_table().granted_keys("main"));
  EXPECT_TRUE(ctx.access->table.granted_keys("some-other-window").empty());
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->files.contains("/index.html"));
  EXPECT_EQ(ctx.assets->files.keys(), embedded_assets().keys());
}

TEST(Context, WithoutTablesTheEmbeddedFilesStayEmpty) {
  const platform::Context ctx = build_context(nullptr);
  EXPECT_EQ(ctx.assets, nullptr);
  // The policy does not depend on the tables, so it must be there even without them.
  EXPECT_NE(ctx.config.security, nullptr);
}

}  // namespace
}  // namespace config
