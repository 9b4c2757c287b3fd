// The decision, recall and tutorial commands through the dispatcher, against the fake backend:
// the request line of each, replies handed back untouched, and refused calls that send nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

using shell::testing::LineCase;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class PreferenceCommands : public shell::testing::CommandTest {
 protected:
};

// Each row holds the command, the body of the call and the values the backend must receive. The
// keys of the body do not travel: the values go out by position, the user first. An empty
// configuration text still takes its place as the second value and is not dropped.
TEST_F(PreferenceCommands, DecisionAndRecallLines) {
  expect_lines({
      {"get_decision_config", {{"userId", "ada"}}, {"ada"}},
      {"update_decision_config", {{"userId", "ada"}, {"configJson", R"({"trust_threshold":55})"}},
       {"ada", R"({"trust_threshold":55})"}},
      // The configuration text is neither parsed nor checked.
      {"update_decision_config", {{"userId", "ada"}, {"configJson", "not json {"}}, {"ada", "not json {"}},
      {"get_memory_config", {{"userId", "ada"}}, {"ada"}},
      {"update_memory_config", {{"userId", "ada"}, {"configJson", R"({"max_recalls":7,"decay_rate":0.25})"}},
       {"ada", R"({"max_recalls":7,"decay_rate":0.25})"}},
      {"update_memory_config", {{"userId", "ada"}, {"configJson", ""}}, {"ada", ""}},
  });
}

// The tab name "../chat/x" passes here, while "a/b" as a user is refused in
// RefusedCallsSendNothing: the path check is for identifiers, not for tab names. The boolean of
// update_show_tutorials goes out as the text "true" or "false".
TEST_F(PreferenceCommands, TutorialLines) {
  expect_lines({
      {"get_onboarding_preferences", {{"userId", "ada"}}, {"ada"}},
      {"mark_tutorial_seen", {{"userId", "ada"}, {"tabName", "skills"}}, {"ada", "skills"}},
      // The tab name goes out as it came, even empty or like a path.
      {"mark_tutorial_seen", {{"userId", "ada"}, {"tabName", ""}}, {"ada", ""}},
      {"reset_tutorial", {{"userId", "ada"}, {"tabName", "../chat/x"}}, {"ada", "../chat/x"}},
      {"reset_all_tutorials", {{"userId", "ada"}}, {"ada"}},
      {"update_show_tutorials", {{"userId", "ada"}, {"show", true}}, {"ada", "true"}},
      {"update_show_tutorials", {{"userId", "ada"}, {"show", false}}, {"ada", "false"}},
  });
}

// The reply type a row names in answers<>() does not filter what comes back. reset_all_tutorials
// and update_show_tutorials both name GenericSuccessResponse, yet null and the plain text "done"
// reach the caller as they are. Unknown keys such as "zeta" survive too.
TEST_F(PreferenceCommands, RepliesComeBackUntouched) {
  // The fake backend's replies are keyed by the backend's command names, with hyphens; the calls
  // below use the names with underscores.
  answer_with({{"get-decision-config", {{"success", false}, {"error", "no such user"}}},
               {"get-memory-config", {{"success", true}, {"config", {{"recall_threshold", 15.5}, {"zeta", 1}}}}},
               {"get-onboarding-preferences", json::array({1, "two", nullptr})},
               {"reset-all-tutorials", nullptr},
               {"update-show-tutorials", "done"}});
  // A reply with success false is still a value of the call, not a failed call; compare
  // TheBackendsOwnErrorIsTheFailure.
  EXPECT_EQ(call("get_decision_config", {{"userId", "ada"}}).value, (json{{"success", false}, {"error", "no such user"}}));
  EXPECT_EQ(call("get_memory_config", {{"userId", "ada"}}).value,
            (json{{"success", true}, {"config", {{"recall_threshold", 15.5}, {"zeta", 1}}}}));
  EXPECT_EQ(call("get_onboarding_preferences", {{"userId", "ada"}}).value, json::array({1, "two", nullptr}));
  // A null reply counts as a successful call, so ok is checked apart from the value.
  const auto nothing = call("reset_all_tutorials", {{"userId", "ada"}});
  EXPECT_TRUE(nothing.ok) << nothing.error;
  EXPECT_EQ(nothing.value, json(nullptr));
  // A reply in any other form is handed on as it came too.
  EXPECT_EQ(call("update_show_tutorials", {{"userId", "ada"}, {"show", true}}).value, json("done"));
}

// Here the backend reports an error instead of sending a reply, so the call itself fails. Its text
// reaches the caller word for word, with no prefix.
TEST_F(PreferenceCommands, TheBackendsOwnErrorIsTheFailure) {
  const auto path = dir.path() / "errors.json";
  // The file maps a backend command name to its error text. The stream is a temporary, closed at
  // the end of this statement, so the file is complete before the call.
  std::ofstream(path) << json{{"update-memory-config", "config store is locked"}}.dump();
  set_env("FAKE_BACKEND_ERRORS", path.string());
  const auto answer = call("update_memory_config", {{"userId", "ada"}, {"configJson", "{}"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "config store is locked");
}

// The expected texts are compared in full, so a change of wording in the argument or identifier
// checks shows up here. A slash, a backslash and ".." share one message, a newline has another,
// and 257 characters are one more than the limit of 256. The text "true" is not converted to a
// boolean.
TEST_F(PreferenceCommands, RefusedCallsSendNothing) {
  const std::vector<shell::testing::RefusedCase> cases = {
      {"empty user", "get_decision_config", {{"userId", ""}}, "user_id cannot be empty"},
      {"slash", "update_decision_config", {{"userId", "a/b"}, {"configJson", "{}"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"dots", "get_memory_config", {{"userId", ".."}}, "user_id contains invalid characters (path traversal attempt)"},
      {"backslash", "update_memory_config", {{"userId", "a\\b"}, {"configJson", "{}"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"control", "get_onboarding_preferences", {{"userId", "a\nb"}}, "user_id contains invalid control characters"},
      {"long", "reset_all_tutorials", {{"userId", std::string(257, 'u')}}, "user_id is too long (max 256 characters)"},
      // The arguments are read before the identifier is checked.
      {"tab missing", "mark_tutorial_seen", {{"userId", "a/b"}},
       "invalid args `tabName` for command `mark_tutorial_seen`: command mark_tutorial_seen missing required key tabName"},
      {"show as text", "update_show_tutorials", {{"userId", "ada"}, {"show", "true"}},
       "invalid args `show` for command `update_show_tutorials`: invalid type: string \"true\", expected a boolean"},
      {"config missing", "update_decision_config", {{"userId", "ada"}},
       "invalid args `configJson` for command `update_decision_config`: command update_decision_config missing "
       "required key configJson"},
  };
  for (const auto& c : cases) {
    // The case's name is added to failures reported from inside expect_refused(), which would
    // otherwise not tell which row was running.
    SCOPED_TRACE(c.name);
    expect_refused(c.command, c.body, c.error);
  }
}

}  // namespace
