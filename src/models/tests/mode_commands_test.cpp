// A velm's model setting through the dispatcher, against the fake backend: preferences, the
// genesis reset, the manual lock, and the revolver and autonomous switches and pools. Request lines
// with their secrets and how pools are written, replies read into their records (object and array
// forms, the length rule of defaulted fields), identifier refusals.

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace {

using nlohmann::json;

// Fixture for the velm model-setting commands. It adds nothing to CommandTest, so the tests rest
// on that class's helpers: answer_with sets the backend's replies by dashed command name, and
// call, expect_line and expect_each_refused take the underscored name with a JSON body. The three
// tests follow a command in order: the line sent, the reply read back, and the bodies that are
// turned down.
class ModeCommands : public shell::testing::CommandTest {};

using shell::testing::kNoSecrets;
// Expected secrets for the rows whose body carries the password "pw". The password is compared
// here, apart from the arguments, so a row fails if it turns up among those.
const json kPw = {{"password", "pw"}};

// Body with a valid user and velm id, merged with extra. A key in extra wins over the one set
// here: a row below passes velmId "a/b" and expects it to be refused.
json ids(json extra = json::object()) { return shell::testing::with({{"userId", "ada"}, {"velmId", "v1"}}, extra); }

// Checks what is sent, not what is read back, so each row compares arguments and secrets as two
// separate lists.
TEST_F(ModeCommands, RequestLines) {
  // One small reply fits all ten commands: the success member is required by
  // reset-model-to-genesis, and members left out of an object reply do not stop the others from
  // being read.
  answer_with({{"get-model-preferences", {{"success", true}}},
               {"clear-model-preferences", {{"success", true}}},
               {"reset-model-to-genesis", {{"success", true}}},
               {"set-model-lock", {{"success", true}}},
               {"set-revolver-mode", {{"success", true}}},
               {"set-autonomous-mode", {{"success", true}}},
               {"set-revolver-mode-pool", {{"success", true}}},
               {"set-autonomous-mode-pool", {{"success", true}}},
               {"get-revolver-mode-pool", {{"success", true}}},
               {"get-autonomous-mode-pool", {{"success", true}}}});
  // One request: the command as the caller names it, the body it sends, and the arguments and
  // secrets that must come out of it. Booleans arrive as JSON and leave as text, so locked true
  // becomes the argument "true".
  struct Case {
    const char* command;
    json body;
    // Arguments after the subcommand, in order. A braced list of plain strings becomes a JSON
    // array, while a list of pairs that each start with a string becomes an object; {"ada", "v1"}
    // is therefore an array of two.
    json args;
    // An object from secret name to value. An empty password still has its entry, which differs
    // from kNoSecrets.
    json secrets;
  } cases[] = {
      // Exactly one secret, the password, also when it is empty.
      {"get_model_preferences", ids({{"password", "pw"}}), {"ada", "v1"}, kPw},
      {"get_model_preferences", ids({{"password", ""}}), {"ada", "v1"}, {{"password", ""}}},
      // The task type only when given; the empty text is given.
      {"clear_model_preferences", ids(), {"ada", "v1"}, kNoSecrets},
      {"clear_model_preferences", ids({{"taskType", nullptr}}), {"ada", "v1"}, kNoSecrets},
      {"clear_model_preferences", ids({{"taskType", "coding"}}), {"ada", "v1", "coding"}, kNoSecrets},
      {"clear_model_preferences", ids({{"taskType", ""}}), {"ada", "v1", ""}, kNoSecrets},
      {"reset_model_to_genesis", ids({{"password", "pw"}}), {"ada", "v1"}, kNoSecrets},
      // Four values always: the model name as given, the empty text when there is none.
      {"set_model_lock", ids({{"locked", true}, {"modelName", "llama3.2"}, {"password", "pw"}}),
       {"ada", "v1", "true", "llama3.2"}, kPw},
      {"set_model_lock", ids({{"locked", false}, {"modelName", nullptr}, {"password", "pw"}}),
       {"ada", "v1", "false", ""}, kPw},
      {"set_model_lock", ids({{"locked", false}, {"modelName", " gpt-5 "}, {"password", "pw"}}),
       {"ada", "v1", "false", " gpt-5 "}, kPw},
      {"set_model_lock", ids({{"locked", true}, {"password", "pw"}}), {"ada", "v1", "true", ""}, kPw},
      {"set_revolver_mode", ids({{"enabled", true}, {"password", "pw"}}), {"ada", "v1", "true"}, kPw},
      {"set_autonomous_mode", ids({{"enabled", false}, {"password", "pw"}}), {"ada", "v1", "false"}, kPw},
      // Pools: compact JSON, order and duplicates kept, quotes, backslashes and control characters
      // escaped, the slash and non-ASCII text unchanged.
      {"set_revolver_mode_pool", ids({{"pool", json::array()}, {"password", "pw"}}), {"ada", "v1", "[]"}, kPw},
      {"set_revolver_mode_pool", ids({{"pool", {"openai:gpt-5", "ollama:llama3.2:3b"}}, {"password", "pw"}}),
       {"ada", "v1", R"(["openai:gpt-5","ollama:llama3.2:3b"])"}, kPw},
      {"set_autonomous_mode_pool",
       ids({{"pool", {"b:x", "a:y", "b:x", "q\"\\/", "t\tn\n\x01", "café:模型"}}, {"password", "pw"}}),
       {"ada", "v1", "[\"b:x\",\"a:y\",\"b:x\",\"q\\\"\\\\/\",\"t\\tn\\n\\u0001\",\"café:模型\"]"}, kPw},
      // The getters send no secret, whatever the body carries.
      {"get_revolver_mode_pool", ids({{"password", "pw"}}), {"ada", "v1"}, kNoSecrets},
      {"get_autonomous_mode_pool", ids(), {"ada", "v1"}, kNoSecrets},
  };
  for (const auto& c : cases) {
    // The backend's name is derived from the caller's, for example set_model_lock to
    // set-model-lock, so a row cannot name two different commands by mistake.
    expect_line(c.command, c.body, line(shell::testing::dashed(c.command), c.args, c.secrets));
  }
}

// One backend reply and the text that must come of it. Success and failure rows share the type,
// and the start of the written text tells them apart.
struct ReplyCase {
  const char* command;
  json reply;
  std::string written;  // or the whole error when it starts with "Failed"
};

// What an empty object reads as: flags false, the map and the pools empty, the remaining members
// null. All twelve members are written even when the reply had none, and their order counts
// because the text is compared as it stands.
const char* kEmptyPreferences =
    R"({"success":false,"preferences":{},"current_model":null,"current_override":null,"genesis_model":null,)"
    R"("model_locked":false,"locked_to":null,"revolver_mode":false,"revolver_mode_pool":[],)"
    R"("autonomous_mode":false,"autonomous_mode_pool":[],"error":null})";

// The length message is cut in two around its number, which is the part that changes between the
// generated rows.
const std::string kPrefsLength = "Failed to parse get-model-preferences response: invalid length ";
const std::string kPrefsExpect = ", expected struct ModelPreferencesResponse with 12 elements";

// Builds the table in two parts: rows written out by hand, then rows generated for arrays that are
// too short, where the expected number follows from the rule and the record's field order.
std::vector<ReplyCase> reply_cases() {
  // A full reply in array form, where position stands for the member name: index 0 is success, 1
  // preferences, 2 current_model, 5 model_locked, 6 locked_to and 11 error. The chat preference
  // inside is an array too, holding model, reason and set_at.
  json twelve = json::array({true, {{"chat", {"gpt-5", "fast", 7}}}, "gpt-5", nullptr, "llama3.2", true, "gpt-5",
                             false, {"a:b"}, false, json::array(), nullptr});
  // The first n elements as a new array. The source is taken by value, so twelve stays whole for
  // later rows. Keep n within its size: indexing a non-const JSON array past its end pads it with
  // nulls instead of failing.
  auto prefix = [](json array, std::size_t n) {
    json out = json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(array[i]);
    return out;
  };
  // Defaults stand in for absent keys only: a null for preferences, a pool or a flag is a type
  // error, though {} is accepted. Arrays are stricter than objects: they must have exactly the
  // record's length, so 12 elements pass, 13 are too many, and a shorter one fails even if the
  // fields it lacks may be absent from an object.
  std::vector<ReplyCase> cases = {
      {"get_model_preferences", json::object(), kEmptyPreferences},
      // Unknown keys, model_mode included, are dropped.
      {"get_model_preferences",
       {{"success", true}, {"model_mode", "revolver"}, {"revolver_mode", true}, {"revolver_mode_pool", {"x:y"}}},
       R"({"success":true,"preferences":{},"current_model":null,"current_override":null,"genesis_model":null,)"
       R"("model_locked":false,"locked_to":null,"revolver_mode":true,"revolver_mode_pool":["x:y"],)"
       R"("autonomous_mode":false,"autonomous_mode_pool":[],"error":null})"},
      {"get_model_preferences", twelve,
       R"({"success":true,"preferences":{"chat":{"model":"gpt-5","reason":"fast","set_at":7}},"current_model":"gpt-5",)"
       R"("current_override":null,"genesis_model":"llama3.2","model_locked":true,"locked_to":"gpt-5",)"
       R"("revolver_mode":false,"revolver_mode_pool":["a:b"],"autonomous_mode":false,"autonomous_mode_pool":[],"error":null})"},
      // A preference in array form; set_at at the u64 edge.
      {"get_model_preferences", {{"preferences", {{"code", {"m", nullptr, 18446744073709551615ull}}}}},
       R"({"success":false,"preferences":{"code":{"model":"m","reason":null,"set_at":18446744073709551615}},)"
       R"("current_model":null,"current_override":null,"genesis_model":null,"model_locked":false,"locked_to":null,)"
       R"("revolver_mode":false,"revolver_mode_pool":[],"autonomous_mode":false,"autonomous_mode_pool":[],"error":null})"},
      {"get_model_preferences", {{"preferences", nullptr}},
       "Failed to parse get-model-preferences response: invalid type: null, expected a map"},
      {"get_model_preferences", {{"revolver_mode_pool", nullptr}},
       "Failed to parse get-model-preferences response: invalid type: null, expected a sequence"},
      {"get_model_preferences", {{"preferences", {{"chat", {{"reason", "r"}}}}}},
       "Failed to parse get-model-preferences response: missing field `model`"},
      {"get_model_preferences", {{"preferences", {{"chat", {"m", nullptr, -1}}}}},
       "Failed to parse get-model-preferences response: invalid value: integer `-1`, expected u64"},
      {"get_model_preferences", {{"preferences", {{"chat", {"m", nullptr, 12.5}}}}},
       "Failed to parse get-model-preferences response: invalid type: floating point `12.5`, expected u64"},
      {"get_model_preferences", {{"preferences", {{"chat", {"m", nullptr}}}}},
       "Failed to parse get-model-preferences response: invalid length 2, expected struct ModelPreferenceData with 3 elements"},
      // Too long an array.
      {"get_model_preferences", [&] { json a = twelve; a.push_back(1); return a; }(),
       "Failed to parse get-model-preferences response: invalid length 13, expected fewer elements in array"},
      {"get_model_preferences", "text",
       R"(Failed to parse get-model-preferences response: invalid type: string "text", expected struct ModelPreferencesResponse)"},

      {"reset_model_to_genesis", {{"success", true}}, R"({"success":true,"genesis_model":null,"error":null})"},
      {"reset_model_to_genesis", json::object(), "Failed to parse reset-model-to-genesis response: missing field `success`"},
      {"reset_model_to_genesis", {true, "m"},
       "Failed to parse reset-model-to-genesis response: invalid length 2, expected struct ResetModelResponse with 3 elements"},
      {"clear_model_preferences", {{"success", true}, {"message", "cleared"}},
       R"({"success":true,"message":"cleared","error":null})"},

      {"set_model_lock", json::object(), R"({"success":false,"locked":false,"locked_to":null,"error":null})"},
      {"set_model_lock", {{"success", true}, {"locked", true}, {"locked_to", "m"}, {"extra", 1}},
       R"({"success":true,"locked":true,"locked_to":"m","error":null})"},
      {"set_model_lock", {true, true, nullptr, nullptr}, R"({"success":true,"locked":true,"locked_to":null,"error":null})"},
      {"set_model_lock", {{"success", nullptr}},
       "Failed to parse set-model-lock response: invalid type: null, expected a boolean"},
      {"set_model_lock", {true, true, "m"},
       "Failed to parse set-model-lock response: invalid length 3, expected struct ModelLockResponse with 4 elements"},

      {"set_revolver_mode", {true, true, nullptr}, R"({"success":true,"revolver_mode":true,"error":null})"},
      {"set_revolver_mode", json::object(), R"({"success":false,"revolver_mode":false,"error":null})"},
      {"set_revolver_mode", {true, true, nullptr, 1},
       "Failed to parse set-revolver-mode response: invalid length 4, expected fewer elements in array"},
      {"set_autonomous_mode", {{"success", true}, {"enabled", true}}, R"({"success":true,"enabled":true,"error":null})"},
      {"set_autonomous_mode", 3, "Failed to parse set-autonomous-mode response: invalid type: integer `3`, expected struct AutonomousModeResponse"},
      {"set_revolver_mode_pool", {{"success", true}, {"pool", {"a:b"}}}, R"({"success":true,"pool":["a:b"],"error":null})"},
      {"get_autonomous_mode_pool", json::object(), R"({"success":false,"pool":[],"error":null})"},
      {"get_revolver_mode_pool", "x",
       R"(Failed to parse get-revolver-mode-pool response: invalid type: string "x", expected struct RevolverModePoolResponse)"},
  };
  // The length rule: a short array is reported at its first missing field without a default.
  for (const auto& [n, at] : std::vector<std::pair<std::size_t, int>>{
           {0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 6}, {7, 11}, {11, 11}}) {
    // With 5 elements the first missing field is model_locked, which has a default, so the error
    // falls on locked_to at index 6. With 7, the flags and pools at 7 to 10 have defaults and the
    // error is at 11. With none, success and preferences are passed over and current_model gives
    // 2.
    cases.push_back({"get_model_preferences", prefix(twelve, n), kPrefsLength + std::to_string(at) + kPrefsExpect});
  }
  // These four replies share one shape: success, a middle value and error. One loop can therefore
  // cover them with the same expected number.
  for (const char* command : {"set_revolver_mode", "set_autonomous_mode", "set_revolver_mode_pool", "get_autonomous_mode_pool"}) {
    const std::string sub = shell::testing::dashed(command);
    // The record's name appears in the message and does not follow from the command by a simple
    // rule. The last branch takes whatever is left, so a command added to the loop needs its own
    // branch or it is checked against the autonomous pool's record.
    const std::string record = std::string(command) == "set_revolver_mode"        ? "RevolverModeResponse"
                               : std::string(command) == "set_autonomous_mode"    ? "AutonomousModeResponse"
                               : std::string(command) == "set_revolver_mode_pool" ? "RevolverModePoolResponse"
                                                                                  : "AutonomousModePoolResponse";
    // The middle element must have the right type, a list for the pool commands and a flag for the
    // switches. Otherwise the reply would fail on that element's type before its length is
    // noticed.
    const json second = sub.find("pool") != std::string::npos ? json::array() : json(false);
    // Lengths 0, 1 and 2 all give "invalid length 2": success and the middle value have defaults,
    // so the first field that cannot be filled in is error at index 2.
    for (json short_array : {json::array(), json::array({true}), json::array({true, second})}) {
      cases.push_back({command, short_array,
                       "Failed to parse " + sub + " response: invalid length 2, expected struct " + record + " with 3 elements"});
    }
  }
  // The lock record has four fields, the first two with defaults. Lengths 0 and 2 thus both stop
  // at locked_to, index 2, while the three-element row above gets as far as error and reports 3.
  for (json short_array : {json::array(), json::array({true, true})}) {
    cases.push_back({"set_model_lock", short_array,
                     "Failed to parse set-model-lock response: invalid length 2, expected struct ModelLockResponse with 4 elements"});
  }
  return cases;
}

// Runs each reply through the whole command, so the parsing and the writing of the record are
// checked together.
TEST_F(ModeCommands, RepliesReadIntoTheirRecords) {
  // A valid body for each command in the reply table, so that a failure can only come from the
  // reply. A row for a command not listed here makes the lookup with at throw.
  const json bodies = {
      {"get_model_preferences", ids({{"password", "pw"}})},
      {"clear_model_preferences", ids()},
      {"reset_model_to_genesis", ids()},
      {"set_model_lock", ids({{"locked", true}, {"password", "pw"}})},
      {"set_revolver_mode", ids({{"enabled", true}, {"password", "pw"}})},
      {"set_autonomous_mode", ids({{"enabled", true}, {"password", "pw"}})},
      {"set_revolver_mode_pool", ids({{"pool", json::array()}, {"password", "pw"}})},
      {"get_revolver_mode_pool", ids()},
      {"get_autonomous_mode_pool", ids()},
  };
  for (const auto& c : reply_cases()) {
    // Many rows share a command, so the trace carries the reply as well to show which row failed.
    SCOPED_TRACE(std::string(c.command) + " " + c.reply.dump());
    // Set again for each row, because rows of the same command need different replies.
    answer_with({{shell::testing::dashed(c.command), c.reply}});
    const auto answer = call(c.command, bodies.at(c.command));
    // True when the text starts with "Failed". A written record starts with a brace, so the two
    // kinds of row cannot be confused.
    if (c.written.rfind("Failed", 0) == 0) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, c.written);
    } else {
      // These two are ASSERT because the next check dereferences raw_json, which would be
      // undefined if the value were absent.
      ASSERT_TRUE(answer.ok) << answer.error;
      ASSERT_TRUE(answer.raw_json.has_value());
      // Compares text, not parsed JSON, so a change in member order, in spacing or in how nulls
      // are written also fails.
      EXPECT_EQ(*answer.raw_json, c.written);
    }
  }
}

// Covers both kinds of refusal: identifiers that break the rules, and arguments that are missing
// or of the wrong type. The latter name the caller's key, such as `taskType`, while the identifier
// messages say user_id and velm_id.
TEST_F(ModeCommands, RefusedBeforeAnythingIsSent) {
  // Two rows carry a bad user id and a bad velm id at once and expect the user's message, which
  // fixes the order of the checks. A null inside a pool is refused as an element, with "expected a
  // string", whereas a pool that is no list at all gets "expected a sequence".
  const std::vector<shell::testing::RefusedCase> cases = {
      {"velm id with ..", "get_model_preferences", {{"userId", "ada"}, {"velmId", "a..b"}, {"password", "pw"}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"user first", "clear_model_preferences", {{"userId", ""}, {"velmId", "a/b"}},
       "user_id cannot be empty"},
      {"velm id with slash", "set_model_lock", ids({{"velmId", "a/b"}, {"locked", true}, {"password", "pw"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"empty velm id", "reset_model_to_genesis", {{"userId", "ada"}, {"velmId", ""}}, "velm_id cannot be empty"},
      {"user first on a setter", "set_revolver_mode", {{"userId", ""}, {"velmId", ".."}, {"enabled", true}, {"password", "pw"}},
       "user_id cannot be empty"},
      {"lock missing", "set_model_lock", ids({{"password", "pw"}}),
       "invalid args `locked` for command `set_model_lock`: command set_model_lock missing required key locked"},
      {"task type a number", "clear_model_preferences", ids({{"taskType", 3}}),
       "invalid args `taskType` for command `clear_model_preferences`: invalid type: integer `3`, expected a string"},
      {"pool not a list", "set_revolver_mode_pool", ids({{"pool", "a:b"}, {"password", "pw"}}),
       "invalid args `pool` for command `set_revolver_mode_pool`: invalid type: string \"a:b\", expected a sequence"},
      {"pool with null", "set_autonomous_mode_pool", ids({{"pool", {"a:b", nullptr}}, {"password", "pw"}}),
       "invalid args `pool` for command `set_autonomous_mode_pool`: invalid type: null, expected a string"},
      {"no password", "get_model_preferences", ids(),
       "invalid args `password` for command `get_model_preferences`: command get_model_preferences missing required key password"},
  };
  expect_each_refused(cases);
}

}  // namespace
