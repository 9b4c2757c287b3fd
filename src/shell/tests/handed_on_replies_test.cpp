// Every row of the program's table that hands the backend's reply on (declares no record it reads
// the reply into) gives the page exactly what the fake backend sent, whatever form its members
// take: a fraction, an integer above 2^31, a text where a number or a boolean is declared, null,
// an array, and a reply that is no object at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/commands.hpp"
#include "command_fixture.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using Kind = dispatch::Kind;

// Texts that name a thing of their own form: an address, a public key.
const json kNamedThings = {{"toAddress", "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks"},
                           {"sweepAddress", "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks"},
                           {"recipientAddress", "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks"},
                           {"senderAddress", "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks"},
                           {"ownerAddress", "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks"},
                           {"recipientPublicKey", "034f355bdcb7cc0af728ef3cceb9615d90684bb5b2ca5f859ab0f0b704075871aa"},
                           {"offeringPlayer", "white"},
                           {"resigningPlayer", "white"},
                           {"respondingPlayer", "white"},
                           {"oldDataDir", "/old data"}};

// A body the row's argument readers and guards take: each text a plain word (a valid identifier,
// the first allowed text where the row checks one, a thing in its own form), each optional
// argument absent, the others the smallest value of their kind.
json body_for(const dispatch::CommandSpec& spec) {
  json body = json::object();
  for (const auto& p : spec.params) {
    const std::string key(p.key);
    switch (p.kind) {
      case Kind::text: body[key] = kNamedThings.contains(key) ? kNamedThings[key] : json("u1"); break;
      case Kind::boolean: body[key] = false; break;
      case Kind::i32:
      case Kind::i64:
      case Kind::u64: body[key] = 1; break;
      case Kind::text_list: body[key] = json::array({"u1"}); break;
      case Kind::byte_list: body[key] = json::array({1, 2}); break;
      default: break;  // optional, or supplied by the calling window
    }
  }
  for (const auto& g : spec.guards) {
    if (g.kind == dispatch::Guard::Kind::one_of && !g.allowed.empty()) body[std::string(g.key)] = std::string(g.allowed[0]);
    // A user's file is named only after the shell has seen it: the empty text names none.
    if ((g.kind == dispatch::Guard::Kind::written_file || g.kind == dispatch::Guard::Kind::picked_path) &&
        body.contains(std::string(g.key))) {
      body[std::string(g.key)] = "";
    }
  }
  return body;
}

// The rows that ask the persistent backend and hand its reply on.
std::vector<const dispatch::CommandSpec*> handed_on_rows() {
  std::vector<const dispatch::CommandSpec*> rows;
  for (const auto& spec : shell::testing::program_table()) {
    if (spec.backend == dispatch::Backend::runner && !spec.reply.read_record) rows.push_back(&spec);
  }
  return rows;
}

class HandedOnReplies : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    calls_far_apart = true;
    accounts::forget_legacy_folders();
  }
  void TearDown() override {
    accounts::forget_legacy_folders();
    CommandTest::TearDown();
  }
};

TEST_F(HandedOnReplies, ReachThePageAsTheBackendSentThem) {
  const json replies[] = {
      {{"success", true},
       {"swept_sats", 1500.0},
       {"blocks_anchored", 2147483648LL},
       {"timestamp", 1765000000.25},
       {"first_response", {{"speaker_id", "v1"}, {"timestamp", 1765000000.25}, {"turn_number", 4294967296LL}}},
       {"balance_sats", "12"},
       {"has_session", "yes"},
       {"error", nullptr},
       {"transactions", json::array({1, "x", nullptr})}},
      {{"success", "true"}, {"wc_transaction", json::array({1, "x"})}},
      json::array({1, "x"}),
      json(nullptr),
      json("done"),
  };
  const auto rows = handed_on_rows();
  ASSERT_FALSE(rows.empty());
  // The old data folder a migration reads is the one the first-run check reported.
  answer_with({{"check-first-run", {{"is_first_run", true}, {"users", json::array()}, {"legacy_data_dir", "/old data"},
                                    {"legacy_users", {"u1"}}}}});
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const auto first_run = call("check_first_run");
  ASSERT_TRUE(first_run.ok) << first_run.error;
  for (const json& reply : replies) {
    json results = json::object();
    for (const auto* spec : rows) results[spec->subcommand] = reply;
    answer_with(results);
    for (const auto* spec : rows) {
      SCOPED_TRACE(std::string(spec->name) + " " + reply.dump());
      const auto answer = call(std::string(spec->name), body_for(*spec));
      EXPECT_TRUE(answer.ok) << answer.error;
      if (answer.ok) {
        EXPECT_EQ(answer.value, reply);
      }
    }
  }
}

// The rows the group and peer conversations and the sweep and anchoring go through are among them.
TEST_F(HandedOnReplies, TheConversationAndMoneyRowsAreAmongThem) {
  std::vector<std::string> names;
  for (const auto* spec : handed_on_rows()) names.emplace_back(spec->name);
  for (const char* name : {"start_multi_velm_conversation", "continue_multi_velm_conversation", "continue_p2p_conversation",
                           "start_p2p_conversation", "send_p2p_user_message", "sweep_velm_wallet", "anchor_session",
                           "prepare_transfer_wc", "finalize_transfer_wc", "get_wallet_info", "get_velm_blocks"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
