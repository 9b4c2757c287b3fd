// The chess commands through the dispatcher against the fake backend: each request line, the
// untouched replies, the never-sent-twice marks, and the checks in their order (arguments, then
// user id, velm id, then the colour) with nothing sent when one fails.

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge_test_support.hpp"
#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "games/commands.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::row;
using shell::testing::with;

using shell::testing::kUvp;
// As the expected lines below show, kUvp supplies userId u1, velmId v1 and password pw, and with()
// adds the further keys. There is no opponentId, so a plain kStart sends no --opponent-id.
const json kStart = with(kUvp, {{"gameType", "chess"}, {"opponentType", "human"}, {"velmColor", "black"}});

using shell::testing::LineCase;

// What changes a game is never sent twice; none has a time limit of its own (the runner's 60 s), and
// the password travels as a secret, never as a value, so a one-shot run may take the call.
constexpr shell::testing::Marks kOnce = {.resendable = false};

// GoogleTest builds a new object and runs SetUp for each TEST_F, so the canned answers are set
// anew every time and a test must not rely on what an earlier one did.
class GameCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, which GoogleTest then does not run by itself. The
    // call comes first so that answer_with works on a fixture that is already set up.
    CommandTest::SetUp();
    // The keys are the backend's hyphenated names, make-move for make_move. In these initializer
    // lists {1, 2} becomes the array [1, 2], while a list of pairs that each begin with a string
    // becomes an object.
    answer_with({{"make-move", {{"success", false}, {"error", "Illegal move: e2e5"}, {"extra", {1, 2}}}},
                 {"get-game-state", {{"success", true}, {"has_active_game", false}}}});
  }
};

// Each case gives the command, the caller's arguments, the values expected on the request line,
// the secrets and the marks. The start_game cases keep two kinds of "nothing" apart: an opponentId
// of null is left out like a missing one, but an empty text is sent as --opponent-id followed by
// an empty value, which is the work of flag_if_given in the row.
TEST_F(GameCommands, RequestLinesInTheirOrder) {
  const json pw = {{"password", "pw"}};
  // The cases that leave out the marks are get_game_state, get_game_stats and abandon_game, whose
  // rows lack never_resent(); the rest end in kOnce. respond_to_draw shows that a boolean goes out
  // as the text true or false.
  const std::vector<LineCase> cases = {
      {"start_game", kStart,
       {"u1", "--velm-id", "v1", "--game-type", "chess", "--opponent-type", "human", "--velm-color", "black"}, pw,
       kOnce},
      {"start_game", with(kStart, {{"opponentId", ""}}),
       {"u1", "--velm-id", "v1", "--game-type", "chess", "--opponent-type", "human", "--velm-color", "black",
        "--opponent-id", ""}, pw, kOnce},
      {"start_game", with(kStart, {{"opponentId", nullptr}}),
       {"u1", "--velm-id", "v1", "--game-type", "chess", "--opponent-type", "human", "--velm-color", "black"}, pw,
       kOnce},
      // The opponent comes last, when given.
      {"start_game", with(kStart, {{"opponentType", "velm"}, {"opponentId", "v2"}, {"velmColor", "white"}}),
       {"u1", "--velm-id", "v1", "--game-type", "chess", "--opponent-type", "velm", "--velm-color", "white",
        "--opponent-id", "v2"}, pw, kOnce},
      // Free values go as they came: not trimmed, not checked, also when they begin with "-".
      {"start_game", with(kStart, {{"gameType", " go "}, {"velmColor", "--purple"}}),
       {"u1", "--velm-id", "v1", "--game-type", " go ", "--opponent-type", "human", "--velm-color", "--purple"}, pw,
       kOnce},
      {"get_game_state", kUvp, {"u1", "--velm-id", "v1"}, pw},
      {"make_move", with(kUvp, {{"chessMove", "e7e8q"}, {"playerType", "human"}}),
       {"u1", "--velm-id", "v1", "--move", "e7e8q", "--player-type", "human"}, pw, kOnce},
      {"request_velm_move", kUvp, {"u1", "--velm-id", "v1"}, pw, kOnce},
      {"get_game_stats", kUvp, {"u1", "--velm-id", "v1"}, pw},
      {"get_game_stats", with(kUvp, {{"gameType", nullptr}}), {"u1", "--velm-id", "v1"}, pw},
      {"get_game_stats", with(kUvp, {{"gameType", "chess"}}), {"u1", "--velm-id", "v1", "--game-type", "chess"}, pw},
      {"add_game_chat", with(kUvp, {{"message", ""}, {"senderType", "human"}}),
       {"u1", "--velm-id", "v1", "--message", "", "--sender-type", "human"}, pw, kOnce},
      {"add_game_chat", with(kUvp, {{"message", "-- gg  "}, {"senderType", "human"}}),
       {"u1", "--velm-id", "v1", "--message", "-- gg  ", "--sender-type", "human"}, pw, kOnce},
      {"end_game", with(kUvp, {{"result", "0-1"}, {"termination", "checkmate"}}),
       {"u1", "--velm-id", "v1", "--result", "0-1", "--termination", "checkmate"}, pw, kOnce},
      {"abandon_game", kUvp, {"u1", "--velm-id", "v1"}, pw},
      {"resign_game", with(kUvp, {{"resigningPlayer", "white"}}), {"u1", "--velm-id", "v1", "--resigning-player", "white"},
       pw, kOnce},
      {"offer_draw", with(kUvp, {{"offeringPlayer", "black"}}), {"u1", "--velm-id", "v1", "--offering-player", "black"},
       pw, kOnce},
      {"respond_to_draw", with(kUvp, {{"accepting", false}, {"respondingPlayer", "white"}}),
       {"u1", "--velm-id", "v1", "--accepting", "false", "--responding-player", "white"}, pw, kOnce},
      {"respond_to_draw", with(kUvp, {{"accepting", true}, {"respondingPlayer", "black"}}),
       {"u1", "--velm-id", "v1", "--accepting", "true", "--responding-player", "black"}, pw, kOnce},
  };
  // ASSERT leaves the test at once on failure, so no case runs against a sidecar that did not
  // start. Mind the two forms: ok() is a method here, while ok is a plain member of what call
  // returns.
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
  // The password is sent even when it is empty.
  ASSERT_TRUE(call("request_velm_move", with(kUvp, {{"password", ""}})).ok);
  // back() is the newest request, so this has to follow the call directly. The extra parentheses
  // keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(requests().back()["secrets"], (json{{"password", ""}}));
}

TEST_F(GameCommands, RepliesPassThroughUntouched) {
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  // A refusal inside a well-formed reply is a successful result, fields the shell does not know kept.
  const auto refused = call("make_move", with(kUvp, {{"chessMove", "e2e5"}, {"playerType", "human"}}));
  ASSERT_TRUE(refused.ok) << refused.error;
  // Both sides are compared as parsed JSON, so key order and white space do not count, but the
  // unknown member extra must still be there and nothing may have been added.
  EXPECT_EQ(json::parse(refused.result_text()),
            (json{{"success", false}, {"error", "Illegal move: e2e5"}, {"extra", {1, 2}}}));
  const auto state = call("get_game_state", kUvp);
  ASSERT_TRUE(state.ok);
  // Equality also shows that no empty game member was filled in, although GameStateResponse names
  // one.
  EXPECT_EQ(json::parse(state.result_text()), (json{{"success", true}, {"has_active_game", false}}));
}

// The shell reads no game reply; each names for the interface what the arena reads of it.
TEST_F(GameCommands, EveryReplyIsPassedThroughUnreadWithItsInterfaceType) {
  // The eleven names are those of the rows in games/rows.cpp, written out by hand, so a new row is
  // covered only once it is added here.
  for (const char* command : {"start_game", "make_move", "request_velm_move", "add_game_chat", "end_game", "resign_game",
                              "offer_draw", "respond_to_draw", "get_game_state", "get_game_stats", "abandon_game"}) {
    EXPECT_TRUE(row(command).reply.read_record == nullptr) << command;
    // EXPECT lets the loop go on after a failure, and the streamed name tells which command it
    // was.
    EXPECT_TRUE(row(command).reply.typescript != nullptr) << command;
  }
}

TEST_F(GameCommands, ChecksInReadingOrderAndNothingSent) {
  // Builds the message for a missing key, in which command and key each appear twice: for
  // get_game_state and password it ends in "command get_game_state missing required key password".
  // The first operand is made a std::string because + cannot join two character pointers.
  auto arg_error = [](const char* command, const char* key) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
  };
  // To prove an order, a case breaks two things and expects the earlier complaint: a velmId with a
  // line break beside the opponentId a/b must name the velm, and accepting given as text beside a
  // bad colour must name the type. A case with one fault, such as the capital in White, proves the
  // check itself.
  const shell::testing::RefusedCase cases[] = {
      // A missing argument comes before any identifier check.
      {"password missing, ids bad", "get_game_state", {{"userId", ".."}, {"velmId", ""}},
       arg_error("get_game_state", "password")},
      {"password missing, ids fine", "request_velm_move", {{"userId", "u1"}, {"velmId", "v1"}},
       arg_error("request_velm_move", "password")},
      {"velmColor missing after the optional opponent", "start_game",
       {{"userId", "u1"}, {"velmId", "v1"}, {"gameType", "chess"}, {"opponentType", "human"}, {"password", "pw"}},
       arg_error("start_game", "velmColor")},
      {"accepting missing", "respond_to_draw", with(kUvp, {{"respondingPlayer", "white"}}),
       arg_error("respond_to_draw", "accepting")},
      {"accepting as text", "respond_to_draw", with(kUvp, {{"accepting", "true"}, {"respondingPlayer", "bad"}}),
       "invalid args `accepting` for command `respond_to_draw`: invalid type: string \"true\", expected a boolean"},
      {"move mistyped", "make_move", with(kUvp, {{"chessMove", 42}, {"playerType", "human"}}),
       "invalid args `chessMove` for command `make_move`: invalid type: integer `42`, expected a string"},
      // The user id before the velm id, both before the colour.
      {"both ids bad", "abandon_game", with(kUvp, {{"userId", "a..b"}, {"velmId", ""}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"opponent traversal", "start_game", with(kStart, {{"opponentType", "velm"}, {"opponentId", "../v2"}}),
       "opponent_id contains invalid characters (path traversal attempt)"},
      {"velm before opponent", "start_game", with(kStart, {{"velmId", "v\n1"}, {"opponentId", "a/b"}}),
       "velm_id contains invalid control characters"},
      {"empty velm", "start_game", with(kStart, {{"velmId", ""}}), "velm_id cannot be empty"},
      {"empty user, bad colour", "resign_game", with(kUvp, {{"userId", ""}, {"resigningPlayer", "red"}}),
       "user_id cannot be empty"},
      {"velm traversal, good colour", "offer_draw", with(kUvp, {{"velmId", "../v"}, {"offeringPlayer", "white"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"velm with a slash", "end_game", with(kUvp, {{"velmId", "a/b"}, {"result", "1-0"}, {"termination", "x"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      // Colours byte for byte.
      {"capital", "resign_game", with(kUvp, {{"resigningPlayer", "White"}}),
       "resigning_player must be 'white' or 'black'"},
      {"upper case", "resign_game", with(kUvp, {{"resigningPlayer", "BLACK"}}),
       "resigning_player must be 'white' or 'black'"},
      {"leading blank", "offer_draw", with(kUvp, {{"offeringPlayer", " white"}}),
       "offering_player must be 'white' or 'black'"},
      {"trailing letter", "offer_draw", with(kUvp, {{"offeringPlayer", "blackx"}}),
       "offering_player must be 'white' or 'black'"},
      {"empty", "respond_to_draw", with(kUvp, {{"accepting", true}, {"respondingPlayer", ""}}),
       "responding_player must be 'white' or 'black'"},
      {"random is no side", "respond_to_draw", with(kUvp, {{"accepting", false}, {"respondingPlayer", "random"}}),
       "responding_player must be 'white' or 'black'"},
  };
  expect_each_refused(cases);
}

}  // namespace
