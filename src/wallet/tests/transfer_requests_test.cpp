// The three transfer commands through the dispatcher against the fake backend: their request
// lines, the replies handed back (any JSON for the two steps, the record for the one-step
// transfer), the rows' time limits and never-sent-twice marks, the recipient key refused before
// anything is sent, and identifier order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "table_row.hpp"
#include "wallet/transfer.hpp"

namespace {

using nlohmann::json;
using shell::testing::with;

// Two keys and the addresses of the first one's hash; the second one's address sends.
const std::string kKeyA = "034f355bdcb7cc0af728ef3cceb9615d90684bb5b2ca5f859ab0f0b704075871aa";
const std::string kKeyB = "02466d7fcae563e5cb09a0d1870bb580344804617879a14949cf22285f1bae3f27";
const std::string kP2pkhA = "bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks";
const std::string kTokensA = "bitcoincash:zr78y59zz80dm3cwuk388r097pupwdguaut2gre0fr";
const std::string kScriptA = "bitcoincash:pr78y59zz80dm3cwuk388r097pupwdguaum9xjs2dd";
const std::string kTestnetA = "bchtest:qr78y59zz80dm3cwuk388r097pupwdguaugjl6473v";
const std::string kSender = "bitcoincash:qpf3yc929gveug5v2d7l5skg904zclqlf553j3sdf4";

const std::string kKey = kKeyA;
const json kPrepare = {{"userId", "u1"},
                       {"velmId", "v1"},
                       {"recipientAddress", kP2pkhA},
                       {"recipientPublicKey", kKey},
                       {"senderAddress", kSender},
                       {"masterPassword", "pw"}};
const json kFinalize = {{"userId", "u1"}, {"pendingTransferId", "pt-1"}, {"transferTxid", "ee11"}, {"masterPassword", "pw"}};
const json kOneStep = {{"userId", "u1"},
                       {"velmId", "v1"},
                       {"recipientAddress", kP2pkhA},
                       {"recipientPublicKey", kKey},
                       {"walletWif", "L1wif"},
                       {"password", "pw"}};

class TransferRequests : public shell::testing::CommandTest {};

TEST_F(TransferRequests, RequestLines) {
  answer_with({{"transfer-velm", {{"success", true}, {"transfer_txid", "ab"}}}});
  // A transfer hands the velm over: none of its steps is ever sent twice. The preparation may take
  // 120 s, the finalization 60 s, the one-step transfer the runner's own 60 s.
  expect_lines({
      {"prepare_transfer_wc", kPrepare, {"u1", "v1", kP2pkhA, kKey, kSender}, {{"password", "pw"}},
       {.limit = 120, .resendable = false}},
      {"finalize_transfer_wc", kFinalize, {"u1", "pt-1", "ee11"}, {{"password", "pw"}}, {.limit = 60, .resendable = false}},
      // The transaction id is passed on as given, an empty one included.
      {"finalize_transfer_wc", with(kFinalize, {{"transferTxid", ""}}), {"u1", "pt-1", ""}, {{"password", "pw"}},
       {.limit = 60, .resendable = false}},
      {"transfer_velm", kOneStep, {"u1", "--velm-id", "v1", "--recipient-address", kP2pkhA, "--recipient-public-key", kKey},
       {{"password", "pw"}, {"wallet_wif", "L1wif"}}, {.resendable = false}},
  });
  // The one-step transfer answers its record.
  EXPECT_EQ(call("transfer_velm", kOneStep).result_text(),
            R"({"success":true,"transfer_txid":"ab","recipient_address":null,"ipfs_cid":null,"local_deleted":null,"error":null})");
}

// The two steps hand back the backend's reply exactly as it came, whatever its form and members.
TEST_F(TransferRequests, TheTwoStepsHandBackTheBackendsReplyAsItCame) {
  for (const json& reply : {json{{"no_success", true}}, json{{"success", false}}, json{{"success", true}, {"extra", {1, 2}}},
                            json(nullptr), json::array({1, "x"}), json("done"), json{{"pending_transfer_id", 7}},
                            json{{"success", "true"}}}) {
    SCOPED_TRACE(reply.dump());
    answer_with({{"prepare-transfer-wc", reply}, {"finalize-transfer-wc", reply}});
    const auto prepared = call("prepare_transfer_wc", kPrepare);
    ASSERT_TRUE(prepared.ok) << prepared.error;
    EXPECT_EQ(prepared.value, reply);
    const auto finalized = call("finalize_transfer_wc", kFinalize);
    ASSERT_TRUE(finalized.ok) << finalized.error;
    EXPECT_EQ(finalized.value, reply);
  }
}

TEST_F(TransferRequests, OneStepReplyThatIsNoRecordFails) {
  answer_with({{"transfer-velm", "done"}});
  const auto answer = call("transfer_velm", kOneStep);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, std::string("Not sent again, it may have been carried out. Look at the wallet's "
            "history before trying again: ") +
                             "Failed to parse transfer-velm response: invalid type: string \"done\", expected struct TransferVelmResponse");
}

// A key that is not 02 or 03 and 64 hex digits would hand the velm to nobody: refused, nothing sent.
TEST_F(TransferRequests, RecipientKeyRefusedBeforeAnythingIsSent) {
  const std::string refusal = "Invalid recipient public key: it must be 02 or 03 followed by 64 hex characters.";
  const std::string bad_keys[] = {
      "",
      "04" + std::string(64, 'a'),
      "02" + std::string(63, 'a'),
      "03" + std::string(65, 'a'),
      "02" + std::string(63, 'a') + "g",
      " 02" + std::string(64, 'a'),
      "0x" + std::string(64, 'a'),
  };
  std::vector<shell::testing::RefusedCase> cases;
  for (const auto& key : bad_keys) {
    cases.push_back({"prepare " + key, "prepare_transfer_wc", with(kPrepare, {{"recipientPublicKey", key}}), refusal});
    cases.push_back({"one step " + key, "transfer_velm", with(kOneStep, {{"recipientPublicKey", key}}), refusal});
  }
  // The identifiers come first, the user's before the velm's.
  cases.push_back({"user id first", "prepare_transfer_wc",
                   with(kPrepare, {{"userId", "a/b"}, {"velmId", ""}, {"recipientPublicKey", ""}}),
                   "user_id contains invalid characters (path traversal attempt)"});
  cases.push_back({"velm id of 257 bytes", "transfer_velm", with(kOneStep, {{"velmId", std::string(257, 'v')}}),
                   "velm_id is too long (max 256 characters)"});
  cases.push_back({"empty pending transfer", "finalize_transfer_wc", with(kFinalize, {{"pendingTransferId", ""}}),
                   "pending_transfer_id cannot be empty"});
  expect_each_refused(cases);

  // A velm id of 256 bytes passes.
  answer_with({{"prepare-transfer-wc", {{"success", true}}}});
  EXPECT_TRUE(call("prepare_transfer_wc", with(kPrepare, {{"velmId", std::string(256, 'v')}})).ok);
}


// The key is compared with the hash of the address however the address is spelt: every spelling
// of the same address is refused with another key before anything is sent, and sent in its normal
// form with the address's own key; a text that is no address of the network is refused with any key.
TEST_F(TransferRequests, RecipientKeyIsCheckedForEverySpellingOfTheAddress) {
  const std::string mismatch =
      "The recipient public key does not belong to the recipient address. Please check both with the recipient before "
      "transferring.";
  const std::string not_an_address = "recipient_address is not a valid Bitcoin Cash address";
  struct Case {
    std::string spelling;
    std::string normal;  // empty: no address
  } cases[] = {
      {kP2pkhA, kP2pkhA},
      {" " + kP2pkhA + " ", kP2pkhA},
      {"\t" + kP2pkhA + "\r\n", kP2pkhA},
      {kP2pkhA + "\n", kP2pkhA},
      {"BitcoinCash:" + kP2pkhA.substr(12), kP2pkhA},
      {"BITCOINCASH:QR78Y59ZZ80DM3CWUK388R097PUPWDGUAUVQMAHFKS", kP2pkhA},
      {kP2pkhA.substr(12), kP2pkhA},  // without its prefix
      {"1Q1pE5vPGEEMqRcVRMbtBK842Y6Pzo6nK9", kP2pkhA},  // the legacy form of the same hash
      {" 1Q1pE5vPGEEMqRcVRMbtBK842Y6Pzo6nK9\n", kP2pkhA},
      {kTokensA, kTokensA},
      {kTestnetA, kTestnetA},
      {"n4XmX91N5FfccY678vaG1ELNtXh6skVES7", kTestnetA},  // legacy, test network
      {"bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfkq", ""},  // bad checksum
      {"1Q1pE5vPGEEMqRcVRMbtBK842Y6Pzo6nK2", ""},                     // legacy, bad checksum
      {"bitcoincash:Qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks", ""},  // mixed case
      {"bchtest:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks", ""},      // another network's prefix
      {"bitcoincash: qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks", ""}, // a blank inside
      {"3Qhq9dQpp8YjvbJvYTGUbwUzB4P7Yimwur" + std::string("\x01"), ""},
      {"", ""},
      {"-h", ""},
      {"not an address", ""},
  };
  answer_with({{"prepare-transfer-wc", {{"success", true}}}, {"transfer-velm", {{"success", true}}}});
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.spelling + "]");
    for (const char* command : {"prepare_transfer_wc", "transfer_velm"}) {
      const bool one_step = std::string(command) == "transfer_velm";
      const json base = one_step ? kOneStep : kPrepare;
      const std::size_t before = requests().size();
      const auto refused = call(command, with(base, {{"recipientAddress", c.spelling}, {"recipientPublicKey", kKeyB}}));
      EXPECT_FALSE(refused.ok) << command;
      EXPECT_EQ(refused.error, c.normal.empty() ? not_an_address : mismatch) << command;
      EXPECT_EQ(requests().size(), before) << command;
      if (c.normal.empty()) continue;
      const json body = with(base, {{"recipientAddress", c.spelling}, {"recipientPublicKey", kKeyA}});
      expect_line(command, body,
                  one_step ? line("transfer-velm",
                                  {"u1", "--velm-id", "v1", "--recipient-address", c.normal, "--recipient-public-key", kKeyA},
                                  {{"password", "pw"}, {"wallet_wif", "L1wif"}})
                           : line("prepare-transfer-wc", {"u1", "v1", c.normal, kKeyA, kSender}, {{"password", "pw"}}));
    }
  }
  // A script address has no key hash to compare: any well-formed key goes.
  expect_line("prepare_transfer_wc", with(kPrepare, {{"recipientAddress", kScriptA}, {"recipientPublicKey", kKeyB}}),
              line("prepare-transfer-wc", {"u1", "v1", kScriptA, kKeyB, kSender}, {{"password", "pw"}}));
  // The key's hexadecimal digits in either case.
  EXPECT_EQ(wallet::recipient_key_problem(kP2pkhA, "03" + std::string(64, 'F')), mismatch);
  EXPECT_EQ(wallet::recipient_key_problem(kP2pkhA, "034F355BDCB7CC0AF728EF3CCEB9615D90684BB5B2CA5F859AB0F0B704075871AA"),
            std::nullopt);
}

}  // namespace
