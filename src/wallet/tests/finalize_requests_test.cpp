// The mint's finalization and the pending registrations through the dispatcher, against the fake
// backend: their request lines, the record the finalization returns, and refused calls.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/sidecar.hpp"
#include "command_fixture.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

const json kVelm = {{"velm_id", "v1"},       {"name", "Ada"},          {"ai_provider", "ollama"},
                    {"ai_model", "llama3.2"}, {"genesis_prompt", "Hi"}, {"favorite_color", "#00ff88"},
                    {"created_at", "2026-01-01"}, {"status", "active"}};

class FinalizeRequests : public shell::testing::CommandTest {};

TEST_F(FinalizeRequests, FinalizeSendsTheIdsAsFlagsAndReturnsTheVelm) {
  answer_with({{"finalize-velm-mint", kVelm}});
  const json body = {{"userId", "u"}, {"pendingId", "p-1"}, {"mintTxid", "ab12"}, {"password", "pw"}};
  // Waits up to three minutes and is never sent twice.
  shell::testing::expect_marks("finalize_velm_mint", body,
                               {.limit = 180, .resendable = false, .rate_key = "finalize_velm_mint"});
  const json line = {{"command", "finalize-velm-mint"},
                     {"args", {"u", "--pending-id", "p-1", "--mint-txid", "ab12"}},
                     {"secrets", {{"password", "pw"}}}};
  // Two finalizations in a row are both carried out: the limiter's key has no interval.
  for (int i = 0; i < 2; ++i) {
    const auto answer = expect_line("finalize_velm_mint", body, line);
    ASSERT_TRUE(answer.raw_json.has_value());
    EXPECT_EQ(json::parse(*answer.raw_json)["velm_id"], "v1");
    // Every field is written, the empty ones as null.
    const json written = json::parse(*answer.raw_json);
    ASSERT_TRUE(written.contains("wallet_address"));
    EXPECT_TRUE(written["wallet_address"].is_null());
  }
}

TEST_F(FinalizeRequests, AReplyWithoutTheVelmIdFailsWithTheParseText) {
  json partial = kVelm;
  partial.erase("velm_id");
  answer_with({{"finalize-velm-mint", partial}});
  const auto answer = call("finalize_velm_mint", {{"userId", "u"}, {"pendingId", "p"}, {"mintTxid", "t"}, {"password", "pw"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, std::string("Not sent again, it may have been carried out. Look at the wallet's "
            "history before trying again: ") + "Failed to parse finalize-velm-mint response: missing field `velm_id`");
}

TEST_F(FinalizeRequests, IdentifiersAreCheckedBeforeAnythingIsSent) {
  const json good = {{"userId", "u"}, {"pendingId", "p"}, {"mintTxid", ""}, {"password", "pw"}};
  struct Case {
    const char* key;
    json value;
  };
  for (const auto& c : std::vector<Case>{{"userId", "../x"}, {"pendingId", ""}, {"pendingId", "a/b"}}) {
    json body = good;
    body[c.key] = c.value;
    const auto answer = call("finalize_velm_mint", body);
    ASSERT_FALSE(answer.ok) << c.key << " " << c.value;
    EXPECT_NE(answer.error.find(std::string(c.key) == "userId" ? "user_id" : "pending_id"), std::string::npos) << answer.error;
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(FinalizeRequests, PendingRegistrationsSendOnlyTheUserAndPassTheReplyThrough) {
  answer_with({{"list-pending-registrations", {{"pending", json::array({{{"id", "p-1"}}})}}}});
  const auto answer = expect_line("list_pending_registrations", {{"userId", "u"}},
                                  line("list-pending-registrations", {"u"}, json::object()));
  EXPECT_EQ(answer.result_text(), R"({"pending":[{"id":"p-1"}]})");
  shell::testing::expect_marks("list_pending_registrations", {{"userId", "u"}}, {});
}

// On the test's clock for request time limits, the backend answers the finalization after 90 s
// (counted from when it received the line): within its own 180 s limit, where the runner's default
// 60 s would have failed it.
TEST_F(FinalizeRequests, AnAnswerAfterNinetySecondsStillFinalizes) {
  set_env("FAKE_BACKEND_HOLD", "finalize-velm-mint");
  answer_with({{"finalize-velm-mint", kVelm}});
  const bridge::testing::RequestTimerInstalled installed(request_timer);
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  auto finalizing =
      call_in_flight("finalize_velm_mint", {{"userId", "u"}, {"pendingId", "p"}, {"mintTxid", "t"}, {"password", "pw"}});
  EXPECT_TRUE(wait_for_line("finalize-velm-mint"));
  request_timer->advance(std::chrono::seconds(90));
  EXPECT_FALSE(finalizing->answered_within(std::chrono::milliseconds(50)));
  EXPECT_TRUE(request("release").outcome.ok());
  const platform::Answer answer = finalizing->get();
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(json::parse(*answer.raw_json)["velm_id"], "v1");
  std::size_t finalizations = 0;
  for (const auto& line : requests()) finalizations += line["command"] == "finalize-velm-mint" ? 1 : 0;
  EXPECT_EQ(finalizations, 1u);  // not sent a second time
}

}  // namespace
