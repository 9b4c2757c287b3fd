// The provider-key, GPU and account-creation commands through the dispatcher, against the fake
// backend: request lines with their secrets, replies read into their records, guard order.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"

namespace {

using nlohmann::json;

class KeyCommands : public shell::testing::CommandTest {};

using shell::testing::kNoSecrets;

// Each case gives a command, its body, the positional values and secrets expected in the request
// line, and any marks that differ from the default. Secrets appear under the backend's names, so
// the caller's apiKey is expected as api_key.
TEST_F(KeyCommands, RequestLines) {
  answer_with({{"get-configured-api-keys", {{"providers", {"openai"}}}},
               {"save-api-key", {{"success", true}}},
               {"delete-api-key", {{"success", true}}},
               {"validate-api-key", {{"valid", true}, {"message", "ok"}}},
               {"create-user-account", {{"success", true}}}});
  // save_api_key is rate limited and occurs twice in the list. Without spacing between the calls,
  // the second would be turned away with a wait message and send no line.
  calls_far_apart = true;
  // The rate key must match the name that the command's row gives to its limit.
  const shell::testing::Marks paced = {.rate_key = "save_api_key"};
  // The two validate_api_key cases fix how an optional secret behaves: a password that wasn't
  // given is absent from the secrets, while an empty one is sent as the empty text.
  const std::vector<shell::testing::LineCase> cases = {
      {"get_configured_api_keys", {{"userId", "ada"}, {"password", "pw"}}, {"ada"}, {{"password", "pw"}}},
      // Keys and providers go out as they came: blanks kept, an empty or slashed provider too.
      {"save_api_key", {{"userId", "ada"}, {"provider", "openai"}, {"apiKey", " sk-1 "}, {"password", "pw"}},
       {"ada", "openai"}, {{"password", "pw"}, {"api_key", " sk-1 "}}, paced},
      {"save_api_key", {{"userId", "ada"}, {"provider", "a/b"}, {"apiKey", "k"}, {"password", "pw"}}, {"ada", "a/b"},
       {{"password", "pw"}, {"api_key", "k"}}, paced},
      {"validate_api_key", {{"userId", "ada"}, {"provider", "openai"}, {"apiKey", "sk-typed"}}, {"ada", "openai"},
       {{"api_key", "sk-typed"}}},
      {"validate_api_key", {{"userId", "ada"}, {"provider", "openai"}, {"apiKey", "__SAVED__"}, {"password", ""}},
       {"ada", "openai"}, {{"api_key", "__SAVED__"}, {"password", ""}}},
      {"delete_api_key", {{"userId", "ada"}, {"provider", ""}, {"password", "pw"}}, {"ada", ""}, {{"password", "pw"}}},
      {"check_gpu_acceleration", {{"userId", "ada"}}, {"ada"}, kNoSecrets},
      {"install_gpu_acceleration", {{"userId", "ada"}}, {"ada"}, kNoSecrets},
      {"get_gpu_install_progress", {{"userId", "ada"}, {"installId", "inst-1"}}, {"ada", "inst-1"}, kNoSecrets},
      {"uninstall_gpu_acceleration", {{"userId", "ada"}}, {"ada"}, kNoSecrets},
      // Creating an account is never sent twice.
      {"create_user_account", {{"userId", "new_user-1"}, {"password", "Secret 123"}}, {"new_user-1"},
       {{"password", "Secret 123"}}, {.resendable = false}},
  };
  expect_lines(cases);
  // No key or password among the positional values of any line.
  for (const auto& l : requests()) {
    // Keys are searched for as a substring, so one embedded in a longer value is caught too; the
    // password is compared as a whole value. Reading each argument as a string would throw on any
    // other JSON type.
    for (const auto& a : l.at("args")) {
      EXPECT_EQ(a.get<std::string>().find("sk-"), std::string::npos);
      EXPECT_NE(a, "pw");
    }
  }
}

// Scripts one reply per case and compares the raw result text, which also fixes key order and the
// nulls written for absent fields. APIKeyResponse is read from a positional list as well:
// [false,null] gives success and error, while [true] is refused for having 1 of 2 elements.
TEST_F(KeyCommands, RepliesReadIntoTheirRecords) {
  struct Case {
    const char* command;
    json body;
    const char* sub;
    json reply;
    // The two meanings can't be confused, since a written record starts with a brace.
    std::string written;  // or the error when it starts with "Failed"
  } cases[] = {
      {"save_api_key", {}, "save-api-key", {{"success", true}}, R"({"success":true,"error":null})"},
      {"save_api_key", {}, "save-api-key", {false, nullptr}, R"({"success":false,"error":null})"},
      {"save_api_key", {}, "save-api-key", {true},
       "Failed to parse save-api-key response: invalid length 1, expected struct APIKeyResponse with 2 elements"},
      {"delete_api_key", {}, "delete-api-key", {{"success", false}, {"error", "no key"}}, R"({"success":false,"error":"no key"})"},
      {"validate_api_key", {}, "validate-api-key", {{"valid", true}, {"message", "Key works"}},
       R"({"valid":true,"message":"Key works","details":null})"},
      {"validate_api_key", {}, "validate-api-key", {{"valid", false}, {"message", "bad"}, {"details", {{"code", 401}}}},
       R"({"valid":false,"message":"bad","details":{"code":401}})"},
      {"validate_api_key", {}, "validate-api-key", {{"valid", true}},
       "Failed to parse validate-api-key response: missing field `message`"},
      {"get_configured_api_keys", {}, "get-configured-api-keys", {{"providers", json::array()}}, R"({"providers":[]})"},
      {"get_configured_api_keys", {}, "get-configured-api-keys", json::array({{"openai"}}), R"({"providers":["openai"]})"},
      {"get_configured_api_keys", {}, "get-configured-api-keys", json::object(),
       "Failed to parse get-configured-api-keys response: missing field `providers`"},
      {"create_user_account", {}, "create-user-account", {{"success", true}, {"user_id", "ada"}},
       R"({"success":true,"user_id":"ada","data_dir":null,"error":null})"},
  };
  // One valid body per command, looked up by name. A case for another command needs an entry here
  // as well, because at() throws on a missing key.
  const json bodies = {
      {"save_api_key", {{"userId", "u"}, {"provider", "p"}, {"apiKey", "k"}, {"password", "pw"}}},
      {"delete_api_key", {{"userId", "u"}, {"provider", "p"}, {"password", "pw"}}},
      {"validate_api_key", {{"userId", "u"}, {"provider", "p"}, {"apiKey", "k"}}},
      {"get_configured_api_keys", {{"userId", "u"}, {"password", "pw"}}},
      {"create_user_account", {{"userId", "u"}, {"password", "pw"}}},
  };
  // Three cases in a row call save_api_key, which its rate limit would otherwise refuse after the
  // first.
  calls_far_apart = true;
  for (const auto& c : cases) {
    // Set again before each call, because several cases script different replies for the same
    // subcommand.
    answer_with({{c.sub, c.reply}});
    const auto answer = call(c.command, bodies.at(c.command));
    // rfind with position 0 can match only at the start, so this is a prefix test and an error
    // text inside a record doesn't count.
    if (c.written.rfind("Failed", 0) == 0) {
      EXPECT_FALSE(answer.ok) << c.command;
      EXPECT_EQ(answer.error, c.written);
    } else {
      ASSERT_TRUE(answer.ok) << c.command << ": " << answer.error;
      // Checked before the dereference below, as a command that succeeds without raw JSON would
      // leave the optional empty.
      ASSERT_TRUE(answer.raw_json.has_value()) << c.command;
      EXPECT_EQ(*answer.raw_json, c.written);
    }
  }
}

// Account creation reports a backend error inside its normal record, so the caller sees a
// successful command with success set to false. Code that looks only at the command's outcome
// would take this for a created account.
TEST_F(KeyCommands, AFailedRunnerIsACreationReplyNotAFailure) {
  const auto path = dir.path() / "errors.json";
  std::ofstream(path) << json{{"create-user-account", "User already exists"}}.dump();
  set_env("FAKE_BACKEND_ERRORS", path.string());
  const auto answer = call("create_user_account", {{"userId", "ada"}, {"password", "pw"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  // The backend's "User already exists" lands in the error field behind "Failed to create account:
  // ", and the fields that have no value are written as null.
  EXPECT_EQ(*answer.raw_json,
            R"({"success":false,"user_id":null,"data_dir":null,"error":"Failed to create account: User already exists"})");
  // The identifier check's refusal stays an error of the command, and nothing is sent.
  const auto refused = call("create_user_account", {{"userId", "a/b"}, {"password", "pw"}});
  // The scripted backend error is still in place, so a call that got through would have come back
  // as a record. This bare text shows that the identifier check answered first.
  EXPECT_EQ(refused.error, "user_id contains invalid characters (path traversal attempt)");
}

// Leaves the calls close together on purpose. The first is refused for its empty identifier but
// still uses up the rate limit; the second has a bad identifier too, and getting the wait message
// instead proves which guard runs first.
TEST_F(KeyCommands, TheRateLimitComesBeforeTheIdentifierAndCountsARefusedCall) {
  const auto first = call("save_api_key", {{"userId", ""}, {"provider", "p"}, {"apiKey", "k"}, {"password", "pw"}});
  EXPECT_EQ(first.error, "user_id cannot be empty");
  const auto second = call("save_api_key", {{"userId", "a/b"}, {"provider", "p"}, {"apiKey", "k"}, {"password", "pw"}});
  // Only the fixed parts of the message are compared, because the number of milliseconds between
  // them depends on how fast the test runs.
  EXPECT_EQ(second.error.rfind("Please wait ", 0), 0u) << second.error;
  EXPECT_NE(second.error.find(" ms before retrying this action"), std::string::npos);
  // Neither refusal may reach the backend, whichever guard gave it.
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(KeyCommands, IdentifierRefusals) {
  // The "user first" case breaks both identifiers and expects the error for user_id, which fixes
  // the order of the checks. The 257 letters are one more than the 256 allowed, and the backslash
  // is refused with the same text as a slash.
  const std::vector<shell::testing::RefusedCase> cases = {
      {"install id with slash", "get_gpu_install_progress", {{"userId", "ada"}, {"installId", "../x"}},
       "install_id contains invalid characters (path traversal attempt)"},
      {"empty install id", "get_gpu_install_progress", {{"userId", "ada"}, {"installId", ""}}, "install_id cannot be empty"},
      {"user first", "get_gpu_install_progress", {{"userId", ".."}, {"installId", "../x"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"gpu user", "check_gpu_acceleration", {{"userId", std::string(257, 'a')}}, "user_id is too long (max 256 characters)"},
      {"keys user", "get_configured_api_keys", {{"userId", "a\\b"}, {"password", "pw"}},
       "user_id contains invalid characters (path traversal attempt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.command, c.body, c.error);
  }
}

}  // namespace
