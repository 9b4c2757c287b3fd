// The block preference commands through the dispatcher, against the fake backend: the flags in
// their fixed order whatever the order of the keys, only the preferences given, values as text,
// and the reply read as the seven preferences.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"

namespace {

using nlohmann::json;

// What the fake backend answers to both preference commands. It carries an extra "success" member
// on purpose, so the tests can see that the reader leaves it out of what the page receives.
const json kPreferences = {{"individual_auto_anchor", true}, {"individual_anchor_threshold", 10},
                           {"group_auto_anchor", false},    {"group_anchor_threshold", 5},
                           {"auto_sync_ipfs_on_anchor", true}, {"auto_sync_ipfs_periodic", false},
                           {"auto_sync_ipfs_interval", 15}, {"success", true}};

// Gives both preference commands a readable record by default; a test that needs another reply
// sets its own in its body.
class BlockPreferenceCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Reading and updating get the same fixed record, so the expected reply stays the same
    // whatever flags a case sends.
    answer_with({{"get-block-preferences", kPreferences}, {"update-block-preferences", kPreferences}});
  }
};

// Runs each body through update_block_preferences and compares the whole request line, so a
// missing, extra or misplaced flag fails the case. With the interval, the periodic switch and the
// group threshold given in any order, the threshold's flag still comes first.
TEST_F(BlockPreferenceCommands, FlagsInTheTablesOrderOnlyWhenGiven) {
  struct Case {
    const char* name;
    // The arguments as the page sends them, with camelCase keys.
    json body;
    // The expected argument list: the user id first, then a flag and its value for each preference
    // that was given, with booleans and numbers written as text.
    json args;
  };
  // The thresholds reach both ends of i32, -2147483648 and 2147483647, and a zero or a false still
  // counts as given; only an absent or null key leaves its flag out.
  const std::vector<Case> cases = {
      {"user alone", {{"userId", "ada"}}, {"ada"}},
      {"nulls are not given", {{"userId", "ada"}, {"groupAutoAnchor", nullptr}, {"autoSyncIpfsInterval", nullptr}}, {"ada"}},
      {"one boolean", {{"userId", "ada"}, {"individualAutoAnchor", false}}, {"ada", "--individual-auto-anchor", "false"}},
      {"negative, not clamped", {{"userId", "ada"}, {"individualAnchorThreshold", -3}},
       {"ada", "--individual-anchor-threshold", "-3"}},
      {"interval zero", {{"userId", "ada"}, {"autoSyncIpfsInterval", 0}}, {"ada", "--auto-sync-ipfs-interval", "0"}},
      // The keys in reverse order still give the table's order.
      {"all seven",
       {{"autoSyncIpfsInterval", 60}, {"autoSyncIpfsPeriodic", true}, {"autoSyncIpfsOnAnchor", false},
        {"groupAnchorThreshold", 50}, {"groupAutoAnchor", true}, {"individualAnchorThreshold", -2147483648LL},
        {"individualAutoAnchor", true}, {"userId", "ada"}},
       {"ada", "--individual-auto-anchor", "true", "--individual-anchor-threshold", "-2147483648", "--group-auto-anchor",
        "true", "--group-anchor-threshold", "50", "--auto-sync-ipfs-on-anchor", "false", "--auto-sync-ipfs-periodic", "true",
        "--auto-sync-ipfs-interval", "60"}},
      {"two apart", {{"userId", "ada"}, {"autoSyncIpfsPeriodic", false}, {"groupAnchorThreshold", 2147483647}},
       {"ada", "--group-anchor-threshold", "2147483647", "--auto-sync-ipfs-periodic", "false"}},
  };
  for (const auto& c : cases) {
    // The cases share the assertions below, so a failure needs the case's name to be traced.
    SCOPED_TRACE(c.name);
    // The empty object is the part of the line that holds a password in other commands; these
    // cases give none, so it stays empty.
    const auto answer = expect_line("update_block_preferences", c.body, line("update-block-preferences", c.args, json::object()));
    // Must stop the test when there is no text, since the next check dereferences the optional.
    ASSERT_TRUE(answer.raw_json.has_value());
    // The reply is the seven preferences in their order; its other members are dropped.
    EXPECT_EQ(*answer.raw_json,
              R"({"individual_auto_anchor":true,"individual_anchor_threshold":10,"group_auto_anchor":false,)"
              R"("group_anchor_threshold":5,"auto_sync_ipfs_on_anchor":true,"auto_sync_ipfs_periodic":false,)"
              R"("auto_sync_ipfs_interval":15})");
  }
  // A password the caller adds is dropped: the expected line has the user id alone and an empty
  // object where a password would stand.
  expect_line("get_block_preferences", {{"userId", "ada"}, {"password", "ignored"}},
              line("get-block-preferences", {"ada"}, json::object()));
}

// Argument values are not converted to fit: 7.5 is not rounded, 2147483648 is one above the i32
// maximum and is not wrapped, and the text "true" is not taken for a boolean.
TEST_F(BlockPreferenceCommands, RefusedBeforeAnythingIsSent) {
  // Mistyped arguments are reported under the page's key, such as groupAutoAnchor, while a bad
  // identifier is reported as user_id.
  const std::vector<shell::testing::RefusedCase> cases = {
      {"fraction", "update_block_preferences", {{"userId", "ada"}, {"individualAnchorThreshold", 7.5}},
       "invalid args `individualAnchorThreshold` for command `update_block_preferences`: invalid type: floating point "
       "`7.5`, expected i32"},
      {"beyond i32", "update_block_preferences", {{"userId", "ada"}, {"autoSyncIpfsInterval", 2147483648LL}},
       "invalid args `autoSyncIpfsInterval` for command `update_block_preferences`: invalid value: integer "
       "`2147483648`, expected i32"},
      {"boolean as text", "update_block_preferences", {{"userId", "ada"}, {"groupAutoAnchor", "true"}},
       "invalid args `groupAutoAnchor` for command `update_block_preferences`: invalid type: string \"true\", expected a "
       "boolean"},
      {"user id", "update_block_preferences", {{"userId", "a/b"}}, "user_id contains invalid characters (path traversal attempt)"},
      {"empty user", "get_block_preferences", {{"userId", ""}}, "user_id cannot be empty"},
  };
  expect_each_refused(cases);
}

// The reply is read as a preferences record whatever its "success" says. The first field is
// missing, so the call fails with the parse error and the backend's own "no such user" does not
// reach the caller.
TEST_F(BlockPreferenceCommands, AFailureInsteadOfPreferencesFailsTheCall) {
  // Takes the place of the full record that SetUp gave for this command.
  answer_with({{"get-block-preferences", {{"success", false}, {"error", "no such user"}}}});
  const auto answer = call("get_block_preferences", {{"userId", "ada"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Failed to parse get-block-preferences response: missing field `individual_auto_anchor`");
}

}  // namespace
