// The owner-fact and chain-sync commands through the dispatcher against the fake backend: request
// lines with their defaults and their rows' marks, guards in their order, and fact writes that stay off
// command lines when the persistent backend is down.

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

using shell::testing::kUvp;
const json kFact = with(kUvp, {{"category", "people"}, {"key", "sister"}, {"value", "Ada"}});
const json kPw = {{"password", "pw"}};

using shell::testing::LineCase;

// Fact writes are never sent twice and never run once (the fact would stand on a command line);
// the chain sync is never sent twice; none has a time limit of its own.
constexpr shell::testing::Marks kFactWrite = {.resendable = false, .oneshot = false};

class OwnerCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    answer_with({{"set-owner-info-field", {{"success", true}}},
                 {"delete-owner-info-field", {{"success", true}}},
                 {"update-owner-info-sensitivity", {{"success", false}, {"error", "unknown sensitivity"}}},
                 {"get-owner-info", {{"success", true}, {"owner_info", {{"b", 1}, {"a", 2}}}}},
                 {"sync-to-chain", {{"success", true}, {"chain_length", 12}}}});
  }
};

TEST_F(OwnerCommands, RequestLines) {
  const std::vector<LineCase> cases = {
      // Without the optional parts: eight values, the defaults in place.
      {"set_owner_info_field", kFact, {"u1", "v1", "people", "sister", "Ada", "", "explicit", "100"}, kPw, kFactWrite},
      {"set_owner_info_field",
       with(kFact, {{"sensitivity", nullptr}, {"source", nullptr}, {"confidence", nullptr}, {"blockId", nullptr}}),
       {"u1", "v1", "people", "sister", "Ada", "", "explicit", "100"}, kPw, kFactWrite},
      // The block id as the ninth value only when given; an empty source stays empty.
      {"set_owner_info_field",
       with(kFact, {{"sensitivity", "secret"}, {"source", ""}, {"confidence", 0}, {"blockId", "blk-9"}}),
       {"u1", "v1", "people", "sister", "Ada", "secret", "", "0", "blk-9"}, kPw, kFactWrite},
      {"set_owner_info_field",
       with(kFact, {{"sensitivity", ""}, {"source", "inferred"}, {"confidence", -2147483648LL}, {"blockId", ""}}),
       {"u1", "v1", "people", "sister", "Ada", "", "inferred", "-2147483648", ""}, kPw, kFactWrite},
      // Values beginning with "-" stand as they are.
      {"set_owner_info_field", with(kFact, {{"value", "--velm-id"}, {"sensitivity", "whatever"}}),
       {"u1", "v1", "people", "sister", "--velm-id", "whatever", "explicit", "100"}, kPw, kFactWrite},
      {"delete_owner_info_field", with(kUvp, {{"category", "dates"}, {"key", "birthday"}, {"blockId", "ignored"}}),
       {"u1", "v1", "dates", "birthday"}, kPw, kFactWrite},
      {"update_owner_info_sensitivity",
       with(kUvp, {{"category", "standard"}, {"key", "name"}, {"sensitivity", "public"}, {"value", "ignored"}}),
       {"u1", "v1", "standard", "name", "public"}, kPw, kFactWrite},
      {"get_owner_info", kUvp, {"u1", "v1"}, kPw},
      {"sync_to_chain", kUvp, {"u1", "--velm-id", "v1"}, kPw, {.resendable = false}},
  };
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
  // Typed replies, every field written; success false is an ordinary result.
  EXPECT_EQ(call("set_owner_info_field", kFact).result_text(), R"({"success":true,"message":null,"error":null})");
  EXPECT_EQ(call("update_owner_info_sensitivity",
                 with(kUvp, {{"category", "c"}, {"key", "k"}, {"sensitivity", "top"}}))
                .result_text(),
            R"({"success":false,"message":null,"error":"unknown sensitivity"})");
  EXPECT_EQ(call("get_owner_info", kUvp).result_text(),
            R"({"success":true,"owner_info":{"a":2,"b":1},"summary":null,"error":null})");
  EXPECT_EQ(call("sync_to_chain", kUvp).result_text(),
            R"({"success":true,"ipfs_cid":null,"encrypted_key":null,"merkle_root":null,"chain_length":12,"error":null})");
}

TEST_F(OwnerCommands, WithThePersistentBackendDownAFactWriteFailsWithTheBridgesError) {
  never_ready();
  const auto refused = call("set_owner_info_field", with(kFact, {{"sensitivity", "secret"}, {"value", "PIN 4711"}}));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "[SIDECAR] Timed out waiting for ready signal");
  // No one-shot run: the fact never stood in an argument list.
  for (const auto& line : backend_log()) {
    EXPECT_FALSE(line.starts_with("argv: ")) << line;
    EXPECT_EQ(line.find("PIN 4711"), std::string::npos) << line;
  }
  // A read of the same backend takes the one-shot road as usual.
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", "{\"success\":true}\n");
  EXPECT_TRUE(call("get_owner_info", kUvp).ok);
  const auto log = backend_log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& l) { return l == R"(argv: ["get-owner-info","u1","v1"])"; }));
}

TEST_F(OwnerCommands, GuardsInTheirOrderAndARefusedCallSendsNothing) {
  const shell::testing::RefusedCase cases[] = {
      {"confidence beyond i32", "set_owner_info_field", with(kFact, {{"confidence", 2147483648LL}}),
       "invalid args `confidence` for command `set_owner_info_field`: invalid value: integer `2147483648`, expected i32"},
      {"confidence a fraction", "set_owner_info_field", with(kFact, {{"confidence", 1.5}}),
       "invalid args `confidence` for command `set_owner_info_field`: invalid type: floating point `1.5`, expected i32"},
      {"confidence a text", "set_owner_info_field", with(kFact, {{"confidence", "100"}}),
       "invalid args `confidence` for command `set_owner_info_field`: invalid type: string \"100\", expected i32"},
      {"value missing", "set_owner_info_field", with(kUvp, {{"category", "c"}, {"key", "k"}}),
       "invalid args `value` for command `set_owner_info_field`: command set_owner_info_field missing required key value"},
      {"blockId mistyped", "set_owner_info_field", with(kFact, {{"blockId", 7}}),
       "invalid args `blockId` for command `set_owner_info_field`: invalid type: integer `7`, expected a string"},
      {"user before velm", "set_owner_info_field", with(kFact, {{"userId", ".."}, {"velmId", ""}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"user too long", "delete_owner_info_field",
       with(kUvp, {{"userId", std::string(257, 'u')}, {"velmId", "a/b"}, {"category", "c"}, {"key", "k"}}),
       "user_id is too long (max 256 characters)"},
      {"velm traversal", "update_owner_info_sensitivity",
       with(kUvp, {{"velmId", "../v"}, {"category", "c"}, {"key", "k"}, {"sensitivity", "s"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"velm empty", "get_owner_info", with(kUvp, {{"velmId", ""}}), "velm_id cannot be empty"},
      {"velm slash", "sync_to_chain", with(kUvp, {{"velmId", "a/b"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"sync without password", "sync_to_chain", {{"userId", "u1"}, {"velmId", "v1"}},
       "invalid args `password` for command `sync_to_chain`: command sync_to_chain missing required key password"},
  };
  expect_each_refused(cases);
}

}  // namespace
