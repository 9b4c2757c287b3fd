// list_velms and create_velm through the dispatcher, against the fake backend.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "shell/commands/table.hpp"

namespace {

using nlohmann::json;

// Leaves many fields out, voice_model and evaluation_model among them, and carries one key the
// record does not know. The listing and the creation tests both answer with it.
const json kVelm = json::parse(
    R"({"velm_id":"v1","name":"Ada","ai_provider":"ollama","ai_model":"llama3.2","genesis_prompt":"g",)"
    R"("favorite_color":"#00ff88","created_at":"2026-01-02T03:04:05Z","status":"active","unknown_key":1,)"
    R"("trust_score":0.85})");

using VelmCommands = shell::testing::CommandTest;

TEST_F(VelmCommands, ListVelmsSendsTheUserAndAnswersEveryFieldInDeclaredOrder) {
  answer_with({{"list-velms", json::array({kVelm})}});
  // "extra" is no argument of the command and does not appear in the expected line, so it must be
  // dropped before sending.
  const json body = {{"userId", "u1"}, {"password", "s3cret"}, {"extra", true}};
  const auto answer = expect_line("list_velms", body, line("list-velms", {"u1"}, {{"password", "s3cret"}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  ASSERT_EQ(backend_log().size(), 1u);
  EXPECT_EQ(backend_log()[0].find("s3cret"), backend_log()[0].rfind("s3cret"));  // only once: in the secrets
  shell::testing::expect_marks("list_velms", body, {});

  // Every field of the record, in its declared order, empty ones as null, unknown keys dropped.
  EXPECT_EQ(answer.raw_json->rfind(R"([{"velm_id":"v1","name":"Ada","ai_provider":"ollama","ai_model":"llama3.2",)", 0),
            0u)
      << *answer.raw_json;
  const json written = json::parse(*answer.raw_json);
  ASSERT_EQ(written.size(), 1u);
  // Counts the fields of the written record, including the null ones. Adding or removing a field
  // of the record changes this number.
  EXPECT_EQ(written[0].size(), 49u);
  EXPECT_FALSE(written[0].contains("unknown_key"));
  EXPECT_TRUE(written[0].at("voice_model").is_null());
  EXPECT_TRUE(written[0].at("evaluation_model").is_null());
  // Compared as float with a small tolerance, since 0.85 has no exact binary form.
  EXPECT_FLOAT_EQ(written[0].at("trust_score").get<float>(), 0.85f);
}

TEST_F(VelmCommands, ListVelmsReportsTheFirstBadElement) {
  // The first velm is whole and the second lacks a required field. One bad element refuses the
  // whole list; no shortened list is returned.
  json bad = kVelm;
  bad.erase("status");
  answer_with({{"list-velms", json::array({kVelm, bad})}});
  const auto answer = call("list_velms", {{"userId", "u1"}, {"password", "pw"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Failed to parse list-velms response: missing field `status`");
}

TEST_F(VelmCommands, ABackendErrorReachesThePageWithoutItsPrefix) {
  answer_with(json::object());
  // The fake answers "error <text>" with that text as the reply's error; list-velms itself is
  // answered by its echo, which is no list.
  const auto answer = call("list_velms", {{"userId", "u1"}, {"password", "pw"}});
  ASSERT_FALSE(answer.ok);
  // The echo is an object, which the error calls a map. Only the start of the text is compared, so
  // what follows may vary.
  EXPECT_EQ(answer.error.rfind("Failed to parse list-velms response: invalid type: map", 0), 0u) << answer.error;
}

TEST_F(VelmCommands, GuardsRefuseBeforeAnythingIsSent) {
  // The guards speak of user_id, while a missing argument is reported under the page's own name
  // for it, here password.
  const shell::testing::RefusedCase cases[] = {
      {"user traversal", "list_velms", {{"userId", "../other"}, {"password", "pw"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"empty user", "list_velms", {{"userId", ""}, {"password", "pw"}}, "user_id cannot be empty"},
      {"no password", "list_velms", {{"userId", "u1"}},
       "invalid args `password` for command `list_velms`: command list_velms missing required key password"},
  };
  expect_each_refused(cases);
}

TEST_F(VelmCommands, CreateVelmSendsItsFlagsInOrderAndIsRateLimited) {
  answer_with({{"create-velm", kVelm}});
  // A null avatarFile counts as not given, so no --avatar-file is sent and the generation flags
  // stay in. Given a path instead, both of them would drop out.
  const json body = {{"userId", "u1"}, {"name", "Ada"}, {"genesisPrompt", "Be kind"}, {"aiProvider", "ollama"},
                     {"aiModel", "llama3.2"}, {"voiceModel", "kokoro:af"}, {"ownerPubkey", "02ab"},
                     {"password", "pw"}, {"encryptGenesis", true}, {"favoriteColor", "#00ff88"},
                     {"avatarFile", nullptr}, {"generateAvatar", true}, {"avatarStyle", "pixel"}};
  // create_velm passes no extra values, so --encrypt-genesis comes straight after the public key.
  // The password appears among the secrets and nowhere in the argument list.
  const auto answer = expect_line(
      "create_velm", body,
      line("create-velm",
           {"u1", "--name", "Ada", "--genesis-prompt", "Be kind", "--ai-provider", "ollama", "--ai-model", "llama3.2",
            "--voice-model", "kokoro:af", "--owner-pubkey", "02ab", "--encrypt-genesis", "true", "--favorite-color",
            "#00ff88", "--generate-avatar", "--avatar-style", "pixel"},
           {{"password", "pw"}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  EXPECT_EQ(json::parse(*answer.raw_json).at("velm_id"), "v1");
  // A creation is never sent twice, and paced by its own key.
  shell::testing::expect_marks("create_velm", body, {.resendable = false, .rate_key = "create_velm"});

  // A second creation right away is refused by the rate limiter and never sent.
  const auto again = call("create_velm", body);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error.rfind("Please wait ", 0), 0u) << again.error;
  // Still one request in total, the first creation's, so the refusal came before anything went
  // out.
  EXPECT_EQ(requests().size(), 1u);
}

}  // namespace
