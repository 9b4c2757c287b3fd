// The peer-network commands through the dispatcher against the fake backend: their request lines
// and secrets, the never-sent-twice marks, the identifier checks in their order (a refused call
// sends nothing) and untyped replies passed on as they came.

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge_test_support.hpp"
#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::row;
using shell::testing::with;

// The secret expected beside most request lines. Commands that take no password expect an empty
// object instead, even when the caller's body holds one.
const json kPw = {{"password", "pw"}};
using shell::testing::kUvp;
// The arguments that the turn commands share. remoteConnections is JSON text inside a string, not
// a JSON array, and localVelms is a comma-separated string; both must reach the backend character
// for character, the null public_key included.
const json kTurn = {{"userId", "u1"},          {"conversationId", "k1"},   {"sessionId", "s1"},
                    {"localVelms", "v1,v2"},   {"remoteConnections", R"([{"commitment":"c9","name":"Bo","public_key":null}])"},
                    {"password", "pw"}};
// Extends kTurn, so it has to stay below it: constants in one file are initialised in the order
// they are written. blockData is again JSON as text, expected unchanged after --block-data.
const json kBlock = with(kTurn, {{"blockData", R"({"session_id":"s1","creator_commitment":"c9"})"},
                                 {"fromCommitment", "c9"}});
// velmId and localVelms both hold v1 but are separate arguments: one becomes the second plain
// value, the other follows --local-velm-ids. The empty topic is there on purpose, to show that its
// flag is not dropped.
const json kSession = with(kUvp, {{"localVelms", "v1"}, {"remoteCommitments", "c8,c9"}, {"topic", ""}});
// There is no conversationId, since the id comes back in the reply to this command. The prompt has
// leading dashes, a line break and quotes, which would go wrong if values were split or taken for
// flags.
const json kStart = {{"userId", "u1"},    {"localVelms", "v1"},          {"remoteConnections", "[]"},
                     {"sessionId", "s1"}, {"initialPrompt", "--hello\n\"there\""}, {"password", "pw"}};
// The argument called context is sent under another name, --conversation-context. Its value is the
// text of an empty list, not an array.
const json kProcess = with(kUvp, {{"fromName", "Bo"},
                                  {"fromCommitment", "c9"},
                                  {"message", "hi"},
                                  {"context", "[]"}});

using shell::testing::LineCase;

// Turns, introductions and messages are never sent twice; reads, and what may safely be asked again,
// keep the runner's retry. None has a time limit of its own (the runner's 60 s).
constexpr shell::testing::Marks kOnce = {.resendable = false};

// Puts scripted replies in place before each test, so that a typed reply has the success field its
// record needs and the tests can concentrate on requests and refusals.
class PeerCommands : public shell::testing::CommandTest {
 protected:
  // The base version has to be called by hand, because an override replaces it, and it comes first
  // so that the shared fixture is ready before the replies are set.
  void SetUp() override {
    CommandTest::SetUp();
    // Keys are backend command names with hyphens. Most replies hold no more than success, which
    // is enough for a typed record. The reply to start-p2p-conversation carries z and a as extra
    // keys to show later that an untyped reply keeps what it came with.
    answer_with({{"create-p2p-session", {{"success", true}, {"session_id", "s1"}}},
                 {"start-p2p-conversation", {{"success", true}, {"conversation_id", "k1"}, {"z", 1}, {"a", 2}}},
                 {"inject-p2p-block", {{"success", true}}},
                 {"reject-introduction", {{"success", true}, {"relay_id", "r1"}}},
                 {"get-online-velms", {{"success", true}, {"online", {"c9"}}, {"count", 1}}},
                 {"generate-introduction", {{"success", true}}},
                 {"evaluate-introduction", {{"success", true}}},
                 {"send-introduction", {{"success", true}}},
                 {"get-pending-introductions", {{"success", true}}},
                 {"accept-introduction", {{"success", true}}},
                 {"get-connections", {{"success", true}}},
                 {"get-p2p-sessions", {{"success", true}}},
                 {"process-p2p-message", {{"success", true}}}});
  }

  dispatch::Args read(std::string_view name, const json& body) {
    auto args = dispatch::read_args(name, row(name).params, body, std::nullopt);
    if (!args.ok()) throw std::runtime_error(args.error_text());
    return std::move(args).value();
  }
};

// Request lines are checked first, then the replies, all against one running backend. The replies
// set in SetUp hold until the last step replaces one of them.
TEST_F(PeerCommands, RequestLinesAndMarks) {
  // Taken from the shared constant, so the expected line follows if the constant changes. On a
  // const json, operator[] must be given a key that exists; it cannot add one.
  const std::string rc = kTurn["remoteConnections"];
  const std::string block = kBlock["blockData"];
  // In the value lists flags are ordinary elements, each followed by its value, and the user id
  // comes first without a flag. Empty texts keep their place: a topic of "" still follows --topic,
  // and an empty description is still the fifth value. An empty password is sent as a secret,
  // while get_online_velms and get_connections send none although their bodies hold one. Sending
  // or accepting an introduction carries kOnce; composing, evaluating or rejecting one does not.
  const std::vector<LineCase> cases = {
      {"create_p2p_session", kSession,
       {"u1", "v1", "--local-velm-ids", "v1", "--remote-commitments", "c8,c9", "--topic", ""}, kPw},
      // Nobody invited and no topic: both flags still stand, each with the empty text.
      {"create_p2p_session", with(kSession, {{"remoteCommitments", ""}}),
       {"u1", "v1", "--local-velm-ids", "v1", "--remote-commitments", "", "--topic", ""}, kPw},
      // A prompt with line breaks, quotes and leading dashes is one value, unchanged.
      {"start_p2p_conversation", kStart,
       {"u1", "--local-velm-ids", "v1", "--remote-connections", "[]", "--session-id", "s1", "--initial-prompt",
        "--hello\n\"there\""},
       kPw, kOnce},
      {"inject_p2p_block", kBlock,
       {"u1", "--conversation-id", "k1", "--session-id", "s1", "--block-data", block, "--from-commitment", "c9",
        "--local-velm-ids", "v1,v2", "--remote-connections", rc},
       kPw, kOnce},
      {"send_p2p_user_message", with(kTurn, {{"message", "me too"}}),
       {"u1", "--conversation-id", "k1", "--session-id", "s1", "--message", "me too", "--local-velm-ids", "v1,v2",
        "--remote-connections", rc},
       kPw, kOnce},
      // A connection list that holds no commitment text, or is no JSON list, goes on as it is.
      {"send_p2p_user_message", with(kTurn, {{"message", "m"}, {"remoteConnections", R"([1,{"name":"x"}])"}, {"localVelms", ""}}),
       {"u1", "--conversation-id", "k1", "--session-id", "s1", "--message", "m", "--local-velm-ids", "",
        "--remote-connections", R"([1,{"name":"x"}])"},
       kPw, kOnce},
      {"send_p2p_user_message", with(kTurn, {{"message", "m"}, {"remoteConnections", "not json"}}),
       {"u1", "--conversation-id", "k1", "--session-id", "s1", "--message", "m", "--local-velm-ids", "v1,v2",
        "--remote-connections", "not json"},
       kPw, kOnce},
      {"continue_p2p_conversation", kTurn,
       {"u1", "--conversation-id", "k1", "--session-id", "s1", "--local-velm-ids", "v1,v2", "--remote-connections", rc},
       kPw, kOnce},
      // An empty password is still sent.
      {"run_background_turns",
       {{"userId", "u1"}, {"conversationId", "k1"}, {"excludeVelmIds", "v2,v3"}, {"password", ""}},
       {"u1", "k1", "v2,v3"}, {{"password", ""}}, kOnce},
      {"generate_introduction", with(kUvp, {{"toCommitment", "c9"}, {"toName", "Bo"}, {"toDescription", ""}}),
       {"u1", "v1", "c9", "Bo", ""}, kPw},
      {"evaluate_introduction",
       with(kUvp, {{"fromName", "Bo"}, {"introMessage", "Introduction request from Bo"}}),
       {"u1", "v1", "Bo", "Introduction request from Bo"}, kPw},
      {"send_introduction", with(kUvp, {{"toCommitment", "c9"}, {"message", ""}}), {"u1", "v1", "c9", ""}, kPw, kOnce},
      {"get_pending_introductions", kUvp, {"u1", "v1"}, kPw},
      {"accept_introduction", with(kUvp, {{"relayId", "r1"}}), {"u1", "v1", "r1"}, kPw, kOnce},
      {"reject_introduction", with(kUvp, {{"relayId", "r1"}}), {"u1", "v1", "r1"}, kPw},
      {"get_online_velms", {{"userId", "u1"}, {"password", "ignored"}}, {"u1"}, json::object()},
      {"get_connections", kUvp, {"u1", "v1"}, json::object()},
      {"get_p2p_sessions", with(kUvp, {{"password", ""}}), {"u1", "v1"}, {{"password", ""}}},
      {"process_p2p_message", kProcess,
       {"u1", "v1", "--from-name", "Bo", "--from-commitment", "c9", "--message", "hi", "--conversation-context", "[]"},
       kPw, kOnce},
  };
  // Stops the test if the backend is not up, since both the request lines and the replies below
  // depend on it.
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
  // Typed replies with every field; untyped ones as the backend gave them.
  EXPECT_EQ(call("create_p2p_session", kSession).result_text(),
            R"({"success":true,"session_id":"s1","participants":null,"error":null})");
  // The scripted reply has no error field, yet the typed result shows it as null after the fields
  // that were given. The call also shows that the user id alone is enough for this command.
  EXPECT_EQ(call("get_online_velms", {{"userId", "u1"}}).result_text(),
            R"({"success":true,"online":["c9"],"count":1,"error":null})");
  // Compared as JSON values, so the order of keys plays no part here; what counts is that z and a
  // are still present and that no null fields were added.
  EXPECT_EQ(call("start_p2p_conversation", kStart).value,
            (json{{"success", true}, {"conversation_id", "k1"}, {"z", 1}, {"a", 2}}));
  // Holds just the two fields the backend gave. A typed row would have written out its absent
  // fields as null.
  EXPECT_EQ(call("reject_introduction", with(kUvp, {{"relayId", "r1"}})).value, (json{{"success", true}, {"relay_id", "r1"}}));
  // One in any other form is handed on as it came too.
  answer_with({{"reject-introduction", "done"}});
  // The replies are swapped while the backend is running, and the next call already gets the new
  // one. A bare string would be refused by a row that expects a record, so this fails if the row
  // becomes typed.
  EXPECT_EQ(call("reject_introduction", with(kUvp, {{"relayId", "r1"}})).value, json("done"));
}

// Which error wins matters as much as the refusal itself. Bodies with two bad values are there for
// that reason, and each expected text names the argument that must be checked first; swapping two
// checks in a row breaks these cases even though the calls would still be refused.
TEST_F(PeerCommands, IdentifiersInTheirOrderAndARefusedCallSendsNothing) {
  const shell::testing::RefusedCase cases[] = {
      {"session user empty", "create_p2p_session", with(kSession, {{"userId", ""}, {"velmId", "a/b"}}),
       "user_id cannot be empty"},
      {"session velm slash", "create_p2p_session", with(kSession, {{"velmId", "a/b"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"start session traversal", "start_p2p_conversation", with(kStart, {{"sessionId", "../s"}}),
       "session_id contains invalid characters (path traversal attempt)"},
      {"start user before session", "start_p2p_conversation", with(kStart, {{"userId", "a\\b"}, {"sessionId", ".."}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"inject conversation traversal", "inject_p2p_block", with(kBlock, {{"conversationId", "k/../k"}}),
       "conversation_id contains invalid characters (path traversal attempt)"},
      {"inject session empty", "inject_p2p_block", with(kBlock, {{"sessionId", ""}}), "session_id cannot be empty"},
      {"inject creator traversal", "inject_p2p_block", with(kBlock, {{"fromCommitment", ".."}}),
       "from_commitment contains invalid characters (path traversal attempt)"},
      {"inject creator control", "inject_p2p_block", with(kBlock, {{"fromCommitment", "c\n9"}}),
       "from_commitment contains invalid control characters"},
      {"send conversation before session", "send_p2p_user_message",
       with(kTurn, {{"message", "m"}, {"conversationId", ".."}, {"sessionId", ".."}}),
       "conversation_id contains invalid characters (path traversal attempt)"},
      {"send session slash", "send_p2p_user_message", with(kTurn, {{"message", "m"}, {"sessionId", "s/1"}}),
       "session_id contains invalid characters (path traversal attempt)"},
      {"continue session too long", "continue_p2p_conversation", with(kTurn, {{"sessionId", std::string(257, 's')}}),
       "session_id is too long (max 256 characters)"},
      {"continue user traversal", "continue_p2p_conversation", with(kTurn, {{"userId", "u/.."}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"background conversation traversal", "run_background_turns",
       {{"userId", "u1"}, {"conversationId", ".."}, {"excludeVelmIds", ""}, {"password", ""}},
       "conversation_id contains invalid characters (path traversal attempt)"},
      // The ids inside the list arguments.
      {"local velm traversal", "create_p2p_session", with(kSession, {{"localVelms", "v1,../v2"}}),
       "local_velms contains invalid characters (path traversal attempt)"},
      {"remote commitment empty between commas", "create_p2p_session", with(kSession, {{"remoteCommitments", "c1,,c2"}}),
       "remote_commitments cannot be empty"},
      {"remote commitment slash", "create_p2p_session", with(kSession, {{"remoteCommitments", "c1,c/2"}}),
       "remote_commitments contains invalid characters (path traversal attempt)"},
      {"local velms before remote", "create_p2p_session",
       with(kSession, {{"localVelms", "v\\1"}, {"remoteCommitments", ".."}}),
       "local_velms contains invalid characters (path traversal attempt)"},
      {"local velm trailing comma", "continue_p2p_conversation", with(kTurn, {{"localVelms", "v1,"}}),
       "local_velms cannot be empty"},
      {"local velm control", "start_p2p_conversation", with(kStart, {{"localVelms", "v1,v\x07"}}),
       "local_velms contains invalid control characters"},
      {"connection commitment traversal", "inject_p2p_block",
       with(kBlock, {{"remoteConnections", R"([{"commitment":"c9","name":"Bo"},{"commitment":"../c","name":"X"}])"}}),
       "remote_connections contains invalid characters (path traversal attempt)"},
      {"connection commitment control", "send_p2p_user_message",
       with(kTurn, {{"message", "m"}, {"remoteConnections", R"([{"commitment":"c\u0001"}])"}}),
       "remote_connections contains invalid control characters"},
      {"accept relay traversal", "accept_introduction", with(kUvp, {{"relayId", "../r"}}),
       "relay_id contains invalid characters (path traversal attempt)"},
      {"reject relay slash", "reject_introduction", with(kUvp, {{"relayId", "r/1"}}),
       "relay_id contains invalid characters (path traversal attempt)"},
      {"velm checked before relay", "reject_introduction", with(kUvp, {{"velmId", "../r"}, {"relayId", "../r"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"introduce to traversal", "send_introduction", with(kUvp, {{"toCommitment", ".."}, {"message", "m"}}),
       "to_commitment contains invalid characters (path traversal attempt)"},
      {"compose for traversal", "generate_introduction",
       with(kUvp, {{"toCommitment", "c/.."}, {"toName", "n"}, {"toDescription", "d"}}),
       "to_commitment contains invalid characters (path traversal attempt)"},
      {"answer to traversal", "process_p2p_message", with(kProcess, {{"fromCommitment", "../c"}}),
       "from_commitment contains invalid characters (path traversal attempt)"},
      {"velm too long", "get_pending_introductions", with(kUvp, {{"velmId", std::string(257, 'v')}}),
       "velm_id is too long (max 256 characters)"},
      {"connections user before velm", "get_connections", {{"userId", ".."}, {"velmId", ".."}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"online user empty", "get_online_velms", {{"userId", ""}}, "user_id cannot be empty"},
      {"sessions velm empty", "get_p2p_sessions", with(kUvp, {{"velmId", ""}}), "velm_id cannot be empty"},
      {"description missing", "generate_introduction", with(kUvp, {{"velmId", ".."}, {"toCommitment", "c"}, {"toName", "n"}}),
       "invalid args `toDescription` for command `generate_introduction`: command generate_introduction missing "
       "required key toDescription"},
      {"password null", "accept_introduction", with(kUvp, {{"relayId", "r"}, {"password", nullptr}}),
       "invalid args `password` for command `accept_introduction`: invalid type: null, expected a string"},
  };
  // The whole table goes to the shared helper. The label at the head of each case tells apart rows
  // that use the same command and expect the same text, as several traversal cases do.
  expect_each_refused(cases);
}

}  // namespace
