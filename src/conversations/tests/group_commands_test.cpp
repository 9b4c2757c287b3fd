// The group conversation commands through the dispatcher against the fake backend: their request
// lines (positions, booleans, the optional participant list, the signed timestamp), the resend
// marks of the turns that write the velms' chains, the replies passed through untouched, and the
// refusals (argument kinds, the user and conversation ids) that send nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

using shell::testing::row;

// Adds scripted replies to the shared command fixture, which supplies the temporary directory, the
// app and the calls. Tests that only look at request lines or refusals leave the script alone; the
// pass-through test sets one before it starts the backend.
class GroupCommands : public shell::testing::CommandTest {
 protected:
  // The table maps a backend command name, spelled with hyphens, to the reply it should give. It
  // is written to a file, and the backend learns of that file through an environment variable, so
  // the one test that uses this calls it ahead of start_sidecar.
  void script(const json& table) {
    const auto path = dir.path() / "results.json";
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before the variable below points to it.
    std::ofstream(path) << table.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
  }
};

using shell::testing::LineCase;

// The password is expected here, apart from the request's values: it stands in each body below,
// yet in none of the value lists.
const json kSecret = {{"password", "pw"}};

TEST_F(GroupCommands, RequestLinesAndResendMarks) {
  const json base = {{"userId", "u1"}, {"conversationId", "c1"}, {"password", "pw"}};
  // Works on a copy, so base stays the same for the next case. A key given as nullptr is stored as
  // an explicit null rather than removed, which is how the null case for skipTools differs from
  // the one that leaves the key out.
  auto with = [&](json extra) {
    json b = base;
    b.update(extra);
    return b;
  };
  // None has a time limit of its own (the runner's 60 s); a turn, a message and a lock-in are never
  // sent twice.
  const shell::testing::Marks once = {.resendable = false};
  // Each case gives the command, the caller's arguments, the values expected in order, the secret
  // and, where a repeat must be ruled out, the marks. Missing and null skipTools both come out as
  // "false", and a null participant list adds no value. The same list is a bare fourth value for
  // continue but follows --participant-ids for lock_in. Timestamps travel as full decimal text,
  // from -5 up to 9223372036854775807, and texts with leading dashes such as "-me too" stay plain
  // values.
  const std::vector<LineCase> cases = {
      {"start_multi_velm_conversation",
       {{"userId", "u1"}, {"velmIdsStr", "v1,v2,v3"}, {"initialPrompt", "-- hello\nall"}, {"password", "pw"},
        {"conversationMode", "discussion"}},
       {"u1", "v1,v2,v3", "-- hello\nall", "discussion"}, kSecret},
      {"get_next_speaker", base, {"u1", "c1"}, kSecret},
      // No skipTools: "false"; no participant list: three values.
      {"continue_multi_velm_conversation", base, {"u1", "c1", "false"}, kSecret, once},
      {"continue_multi_velm_conversation", with({{"skipTools", nullptr}, {"participantIds", nullptr}}),
       {"u1", "c1", "false"}, kSecret, once},
      {"continue_multi_velm_conversation", with({{"skipTools", true}}), {"u1", "c1", "true"}, kSecret, once},
      // The list travels as the caller's text, brackets and quotes included, as the fourth value.
      {"continue_multi_velm_conversation", with({{"skipTools", false}, {"participantIds", R"(["a","b"])"}}),
       {"u1", "c1", "false", R"(["a","b"])"}, kSecret, once},
      {"inject_multi_velm_user_message", with({{"message", "-me too"}}), {"u1", "c1", "-me too"}, kSecret, once},
      {"lock_in_multi_velm_response", with({{"timestamp", 1700000000123LL}}), {"u1", "c1", "1700000000123"}, kSecret,
       once},
      {"lock_in_multi_velm_response", with({{"timestamp", -5}, {"participantIds", R"(["a"])"}}),
       {"u1", "c1", "-5", "--participant-ids", R"(["a"])"}, kSecret, once},
      {"lock_in_multi_velm_response", with({{"timestamp", 9223372036854775807LL}}),
       {"u1", "c1", "9223372036854775807"}, kSecret, once},
      {"end_multi_velm_conversation", with({{"anchor", true}}), {"u1", "c1", "true"}, kSecret},
      {"end_multi_velm_conversation", with({{"anchor", false}}), {"u1", "c1", "false"}, kSecret},
  };
  // ASSERT ends the test here if the backend does not start; otherwise each case after it would
  // fail for that one reason.
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
}

TEST_F(GroupCommands, RepliesArePassedThroughAsReceived) {
  // Built to show up any reading or rewriting on the way: a timestamp with a fraction, which an
  // i64 field would refuse, markup inside the message, and a key that no record would know. The
  // whole object is compared later, so losing or changing any of these fails the test.
  const json turn = {{"speaker_id", "v2"}, {"speaker_name", "Orion"}, {"message", "<think>x</think>Hi"},
                     {"turn_number", 2}, {"conversation_id", "c1"}, {"timestamp", 1700000000.5},
                     {"unknown_field", {1, 2}}};
  // Four shapes of reply: an object that carries an error, a plain null, an object with nested
  // turns, and a bare string. None of them has a success field, so a row that began to read its
  // reply as a record requiring one would fail here.
  script({{"start-multi-velm-conversation", {{"conversation_id", "c1"}, {"error", "boom"}, {"traceback", "tb"}}},
          {"continue-multi-velm-conversation", nullptr},
          {"inject-multi-velm-user-message", {{"user_message", turn}, {"velm_response", turn}}},
          {"get-next-speaker", "v3"}});
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const json base = {{"userId", "u1"}, {"conversationId", "c1"}, {"password", "pw"}};
  const auto started = call("start_multi_velm_conversation", {{"userId", "u1"}, {"velmIdsStr", "a,b"},
                                                              {"initialPrompt", "hi"}, {"password", "pw"},
                                                              {"conversationMode", "discussion"}});
  ASSERT_TRUE(started.ok) << started.error;  // a reply with error is still a result
  EXPECT_EQ(started.value, (json{{"conversation_id", "c1"}, {"error", "boom"}, {"traceback", "tb"}}));
  const auto ended = call("continue_multi_velm_conversation", base);
  ASSERT_TRUE(ended.ok) << ended.error;
  // A null reply is a successful call with a null value. The check on ok comes first so that a
  // failed call cannot be taken for it.
  EXPECT_TRUE(ended.value.is_null());
  json inject = base;
  inject["message"] = "m";
  // at() throws when the key is absent, so a reply without velm_response fails the test instead of
  // comparing with a default.
  EXPECT_EQ(call("inject_multi_velm_user_message", inject).value.at("velm_response"), turn);
  EXPECT_EQ(call("get_next_speaker", base).value, "v3");
}

// The conversation turns pass through unread; those the interface reads name their type for it.
TEST(ConversationRows, TurnRepliesAreUnreadAndTypedForTheInterface) {
  // This looks at the table rows alone and needs no backend. The command name is streamed into
  // both checks because one loop covers five rows and the failed condition would not say which.
  for (const char* command : {"start_multi_velm_conversation", "continue_multi_velm_conversation",
                              "start_p2p_conversation", "continue_p2p_conversation", "send_p2p_user_message"}) {
    // No record reader means that the reply is handed on without a look at its fields; giving one
    // of these rows a reader would bring in the record rules, which drop unknown keys.
    EXPECT_TRUE(row(command).reply.read_record == nullptr) << command;
    EXPECT_TRUE(row(command).reply.typescript != nullptr) << command;
  }
}

// Two kinds of refusal meet here. Errors about an argument's kind or absence name the caller's key
// and the command, as in `skipTools`; errors about an id use the snake_case name, as in user_id.
TEST_F(GroupCommands, RefusalsSendNothing) {
  const json base = {{"userId", "u1"}, {"conversationId", "c1"}, {"password", "pw"}};
  auto with = [&](json extra) {
    json b = base;
    b.update(extra);
    return b;
  };
  // The user id is empty from the start, so the first case uses this body as it is, while the
  // second puts "../u" in its place on a copy.
  const json start = {{"userId", ""}, {"velmIdsStr", "a,b"}, {"initialPrompt", "hi"}, {"password", "pw"},
                      {"conversationMode", "discussion"}};
  // Arguments are not converted: the text "true" is no boolean, "12" and 1.5 are no i64. A missing
  // anchor is an error, whereas a missing skipTools has a default. The get_next_speaker case with
  // both ids bad must report the user id, which fixes the order of the checks. The id of 257
  // characters is one over the limit of 256.
  const shell::testing::RefusedCall cases[] = {
      {"start_multi_velm_conversation", start, "user_id cannot be empty"},
      {"start_multi_velm_conversation", [&] { json b = start; b["userId"] = "../u"; return b; }(), "user_id contains invalid characters (path traversal attempt)"},
      {"continue_multi_velm_conversation", with({{"skipTools", "true"}}),
       "invalid args `skipTools` for command `continue_multi_velm_conversation`: invalid type: string \"true\", "
       "expected a boolean"},
      {"lock_in_multi_velm_response", with({{"timestamp", 1.5}}),
       "invalid args `timestamp` for command `lock_in_multi_velm_response`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"lock_in_multi_velm_response", with({{"timestamp", "12"}}),
       "invalid args `timestamp` for command `lock_in_multi_velm_response`: invalid type: string \"12\", expected i64"},
      {"end_multi_velm_conversation", base,
       "invalid args `anchor` for command `end_multi_velm_conversation`: command end_multi_velm_conversation "
       "missing required key anchor"},
      // The user id, then the conversation id.
      {"get_next_speaker", with({{"userId", "a/b"}, {"conversationId", ""}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"get_next_speaker", with({{"conversationId", ""}}), "conversation_id cannot be empty"},
      {"continue_multi_velm_conversation", with({{"conversationId", "../c"}}),
       "conversation_id contains invalid characters (path traversal attempt)"},
      {"inject_multi_velm_user_message", with({{"conversationId", "c\x01"}, {"message", "m"}}),
       "conversation_id contains invalid control characters"},
      {"lock_in_multi_velm_response", with({{"conversationId", std::string(257, 'c')}, {"timestamp", 1}}),
       "conversation_id is too long (max 256 characters)"},
      {"end_multi_velm_conversation", with({{"conversationId", "c\\d"}, {"anchor", true}}),
       "conversation_id contains invalid characters (path traversal attempt)"},
  };
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  // Counted after the start, so that a request sent while the backend comes up is not blamed on
  // the refused calls.
  const std::size_t before = requests().size();
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.body);
    // EXPECT lets the loop go on past a failure, and the body is printed because several cases
    // share a command.
    EXPECT_FALSE(answer.ok) << c.command << " " << c.body.dump();
    EXPECT_EQ(answer.error, c.error) << c.command << " " << c.body.dump();
  }
  // One count after the loop covers all the cases: had any refused call reached the backend, the
  // number would have grown.
  EXPECT_EQ(requests().size(), before);
}

}  // namespace
