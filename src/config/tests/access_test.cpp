/*
 * Pins down the access table as callers see it: sample commands for several window labels, the
 * number of keys granted, and the file and opener scopes. The test of denials builds a small table
 * of its own, so the program's grants play no part in it.
 */
#include <gtest/gtest.h>

#include "config/access.hpp"

namespace config {
namespace {
using namespace platform;

TEST(AccessTable, RefusedAndGrantedAsTheTableOfCases) {
  struct Case { const char* window; const char* key; bool allowed; };
  // The refused rows for main name commands that are in neither grant list, such as size for fs;
  // those for visualizer show that the plugins of the main window are not shared. The label mai*
  // shows that a caller's label is not read as a pattern.
  const Case cases[] = {
      {"main", "plugin:event|listen", true},
      {"main", "plugin:dialog|open", true},
      {"main", "plugin:fs|read_file", true},
      {"main", "plugin:fs|write_text_file", true},
      {"main", "plugin:shell|open", true},
      {"main", "plugin:updater|check", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:app|version", true},
      {"main", "plugin:window|is_maximized", true},
      {"main", "plugin:fs|size", false},
      {"main", "plugin:process|exit", false},
      {"main", "plugin:window|close", false},
      {"main", "plugin:window|destroy", false},
      {"main", "plugin:window|set_focus", false},
      {"main", "plugin:shell|execute", false},
      {"main", "plugin:shell|spawn", false},
      {"visualizer", "plugin:event|listen", true},
      {"visualizer", "plugin:event|emit", true},
      {"visualizer", "plugin:event|emit_to", true},
      {"visualizer", "plugin:event|unlisten", true},
      {"visualizer", "plugin:dialog|open", false},
      {"visualizer", "plugin:fs|read_file", false},
      {"visualizer", "plugin:shell|open", false},
      {"visualizer", "plugin:process|restart", false},
      {"visualizer", "plugin:updater|check", false},
      {"splashscreen", "plugin:event|listen", false},
      {"other", "plugin:event|listen", false},
      {"mai*", "plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    const auto st = access_table().check(c.key, c.window, c.window, true);
    EXPECT_EQ(st.ok(), c.allowed) << c.window << " " << c.key;
    // The message has the same form whether the window or the command is the reason for the
    // refusal.
    if (!st.ok()) {
      EXPECT_EQ(st.error_text(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(AccessTable, RemoteContentIsRefusedEverywhere) {
  // The key and labels are those of a granted case above; only the last argument differs, so the
  // refusal must come from it.
  const auto st = access_table().check("plugin:event|listen", "main", "main", false);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_text(), "Command plugin:event|listen not allowed by ACL");
}

TEST(AccessTable, GrantedKeysPerWindow) {
  const auto main = access_table().granted_keys("main");
  const auto vis = access_table().granted_keys("visualizer");
  // main holds the 88 core keys plus 5 for dialog, 24 for fs, 2 for opener, 1 for shell, 4 for
  // updater and 1 for process.
  EXPECT_EQ(main.size(), 125u);  // 124 of the grants, and process restart
  EXPECT_EQ(vis.size(), 88u);
  EXPECT_TRUE(access_table().granted_keys("splashscreen").empty());
  // binary_search needs sorted input, so this relies on granted_keys returning its keys in order.
  // The loop shows that visualizer holds nothing that main lacks.
  for (const auto& k : vis) EXPECT_TRUE(std::binary_search(main.begin(), main.end(), k)) << k;
}

TEST(AccessTable, DeniedEntryWins) {
  AccessTable t;
  t.allowed["plugin:x|y"].push_back(AccessEntry{true, {"*"}, {}});
  // visualizer matches both the star in the allowed entry and this denied one, while main matches
  // only the star.
  t.denied["plugin:x|y"].push_back(AccessEntry{true, {"visualizer"}, {}});
  EXPECT_TRUE(t.check("plugin:x|y", "main", "main", true).ok());
  EXPECT_FALSE(t.check("plugin:x|y", "visualizer", "visualizer", true).ok());
}

TEST(AccessTable, Scopes) {
  const auto& fs = access_table().global_scopes.at("fs");
  EXPECT_EQ(fs.allow, (std::vector<std::string>{"$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**"}));
  // Two key stores, each with the folder itself and everything below it, make four patterns.
  EXPECT_EQ(fs.deny.size(), 4u);
  EXPECT_EQ(access_table().global_scopes.at("opener").allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
}  // namespace config
