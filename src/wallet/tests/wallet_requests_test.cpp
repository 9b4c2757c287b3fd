// The wallet's balance, owner-key, whitelist, sweep, spend, withdrawal and history commands through
// the dispatcher against the fake backend: their request lines (amounts at the edges of 64 bits,
// the history's optional page flags), the marks that keep money moves from being sent twice,
// refused calls that send nothing, and the owner's key and seed phrase that stay off every
// process's arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::with;

const json kU = {{"userId", "u1"}, {"password", "pw"}};
const json kUv = with(kU, {{"velmId", "v1"}});
const json kPw = {{"password", "pw"}};
// Addresses that decode: money goes nowhere else.
const std::string kDest = "bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn";
const std::string kOwner = "bitcoincash:qzuk73du5yh8qt83mg8pzwcm6ywg6233guz8k7p89h";
const json kPropose = with(kUv, {{"toAddress", kDest}, {"amount", 0}, {"memo", "coffee"}});
const json kWithdraw = with(kUv, {{"toAddress", kDest}, {"amount", 50000000}});
const json kRecord = with(kWithdraw, {{"txid", "ab12"}, {"memo", "WalletConnect withdrawal"}});

// Money moves are never sent twice, the key and phrase savings are paced; none of the rows has a
// time limit of its own (the runner's 60 s).
using shell::testing::LineCase;

constexpr shell::testing::Marks kOnce = {.resendable = false};

class WalletRequests : public shell::testing::CommandTest {};

TEST_F(WalletRequests, RequestLines) {
  const std::vector<LineCase> cases = {
      {"get_wallet_info", kUv, {"u1", "--velm-id", "v1"}, kPw},
      {"get_wallet_security", kU, {"u1"}, kPw},
      {"save_owner_key", with(kU, {{"nftAddress", "bitcoincash:qowner"}, {"ownerWif", "L1wif "}}),
       {"u1", "--nft-address", "bitcoincash:qowner"}, {{"password", "pw"}, {"owner_wif", "L1wif "}},
       {.rate_key = "save_owner_key"}},
      {"import_seed_phrase", with(kU, {{"nftAddress", ""}, {"seedPhrase", "abandon ability able"}}),
       {"u1", "--nft-address", ""}, {{"password", "pw"}, {"seed_phrase", "abandon ability able"}},
       {.rate_key = "import_seed_phrase"}},
      {"delete_owner_key", with(kU, {{"nftAddress", "bitcoincash:qowner"}}),
       {"u1", "--nft-address", "bitcoincash:qowner"}, kPw},
      // The whitelist as one compact JSON array, in its order, doubles kept; empty as "[]".
      {"update_whitelist", with(kUv, {{"whitelist", {"bitcoincash:qa", "bitcoincash:qb", "bitcoincash:qa"}}}),
       {"u1", "--velm-id", "v1", "--whitelist", R"(["bitcoincash:qa","bitcoincash:qb","bitcoincash:qa"])"}, kPw},
      {"update_whitelist", with(kUv, {{"whitelist", json::array()}}),
       {"u1", "--velm-id", "v1", "--whitelist", "[]"}, kPw},
      // Three positional values, no flags.
      {"sweep_velm_wallet", with(kUv, {{"sweepAddress", kOwner}}), {"u1", "v1", kOwner}, kPw, kOnce},
      // Amounts at both edges of 64 bits, as plain digits; an empty memo stays a value.
      {"propose_wallet_transaction", kPropose,
       {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "0", "--memo", "coffee"},
       kPw, kOnce, "propose-wallet-tx"},
      {"propose_wallet_transaction", with(kPropose, {{"amount", 18446744073709551615ULL}, {"memo", ""}}),
       {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "18446744073709551615", "--memo", ""}, kPw,
       kOnce, "propose-wallet-tx"},
      {"prepare_approve_tx_wc", with(kUv, {{"txId", "tx-7"}, {"ownerAddress", kOwner}}),
       {"u1", "--velm-id", "v1", "--tx-id", "tx-7", "--owner-address", kOwner},
       kPw},
      {"approve_wallet_tx_stored_key", with(kUv, {{"txId", "tx-7"}}),
       {"u1", "--velm-id", "v1", "--tx-id", "tx-7"}, kPw, kOnce},
      {"approve_wallet_transaction", with(kUv, {{"txId", "tx-7"}, {"ownerWif", ""}}),
       {"u1", "--velm-id", "v1", "--tx-id", "tx-7"}, {{"password", "pw"}, {"owner_wif", ""}}, kOnce,
       "approve-wallet-tx"},
      {"reject_wallet_transaction", with(kUv, {{"txId", "tx-7"}}),
       {"u1", "--velm-id", "v1", "--tx-id", "tx-7"}, kPw, {}, "reject-wallet-tx"},
      // The withdrawal with a given key: seven values always; the key an empty secret when absent or null.
      {"owner_withdraw_from_wallet", with(kWithdraw, {{"ownerWif", "L1wif"}}),
       {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "50000000"},
       {{"password", "pw"}, {"owner_wif", "L1wif"}}, kOnce, "owner-withdraw"},
      // An address as a user may write it goes out in its normal form.
      {"owner_withdraw_from_wallet", with(kWithdraw, {{"ownerWif", nullptr}, {"amount", 1}, {"toAddress", " BitcoinCash:QP5HUQM8QE5LFHUVVTW8GQKXLS33ZJ6NSQJV5JHRCN\n"}}),
       {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "1"},
       {{"password", "pw"}, {"owner_wif", ""}}, kOnce, "owner-withdraw"},
      {"prepare_owner_withdraw_wc", with(kWithdraw, {{"ownerAddress", kOwner.substr(12)}, {"amount", 18446744073709551615ULL}}),
       {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "18446744073709551615",
        "--owner-address", kOwner},
       kPw},
      {"record_wallet_broadcast", kRecord,
       {"u1", "--velm-id", "v1", "--txid", "ab12", "--to-address", kDest, "--amount-satoshis", "50000000",
        "--memo", "WalletConnect withdrawal"},
       kPw, kOnce},
      // An empty memo and address are still values after their flags.
      {"record_wallet_broadcast", with(kRecord, {{"memo", ""}, {"toAddress", ""}}),
       {"u1", "--velm-id", "v1", "--txid", "ab12", "--to-address", "", "--amount-satoshis", "50000000", "--memo", ""},
       kPw, kOnce},
      // The history's page flags: each only when given, the limit pair before the offset pair.
      {"get_wallet_transactions", kUv, {"u1", "--velm-id", "v1"}, kPw},
      {"get_wallet_transactions", with(kUv, {{"limit", nullptr}, {"offset", 40}}),
       {"u1", "--velm-id", "v1", "--offset", "40"}, kPw},
      {"get_wallet_transactions", with(kUv, {{"offset", 0}, {"limit", 20}}),
       {"u1", "--velm-id", "v1", "--limit", "20", "--offset", "0"}, kPw},
      {"get_wallet_transactions", with(kUv, {{"limit", 4294967295U}}),
       {"u1", "--velm-id", "v1", "--limit", "4294967295"}, kPw},
  };
  // Every reply is handed back as the backend wrote it, success false included.
  const json page = {{"success", true}, {"transactions", json::array()}, {"total_count", 3}};
  answer_with({{"sweep-velm-wallet", {{"success", false}}},
               {"get-wallet-info", {{"balance_sats", 5}}},
               {"get-wallet-transactions", page},
               {"prepare-owner-withdraw-wc", {{"success", false}, {"error", "Insufficient funds"}}}});
  expect_lines(cases);
  EXPECT_EQ(call("sweep_velm_wallet", with(kUv, {{"sweepAddress", kOwner}})).result_text(), R"({"success":false})");
  EXPECT_EQ(call("get_wallet_info", kUv).result_text(), R"({"balance_sats":5})");
  // An empty page with a count is handed on as it came.
  EXPECT_EQ(call("get_wallet_transactions", kUv).result_text(), page.dump());
  EXPECT_EQ(call("prepare_owner_withdraw_wc", with(kWithdraw, {{"ownerAddress", kOwner}})).result_text(),
            R"({"error":"Insufficient funds","success":false})");
}

// The wallet's details are handed on as the backend wrote them: the interface's one reader takes
// a member that does not read (a balance that is no whole number of satoshis, or below zero) as
// unknown, and still shows the rest of the record.
TEST_F(WalletRequests, WalletDetailsAreHandedOnForTheInterfacesOneReader) {
  const json cases[] = {
      {{"success", true}, {"balance_sats", "lots"}},
      {{"success", true}, {"balance_sats", -5}},
      {{"success", true}, {"balance_sats", 1.5}},
      {{"success", true}, {"pending_transactions", {{{"tx_id", "t"}, {"total_amount", -1}}}}},
      {{"success", "yes"}},
      {{"success", true}, {"balance_sats", 0}, {"balance_bch", 0.0}, {"pending_transactions", json::array()}},
      {{"success", false}, {"error", "Wallet not found"}},
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.dump());
    answer_with({{"get-wallet-info", reply}});
    const auto answer = call("get_wallet_info", kUv);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.result_text(), reply.dump());
  }
}

TEST_F(WalletRequests, RefusedCallsSendNothing) {
  const shell::testing::RefusedCase cases[] = {
      {"negative amount", "propose_wallet_transaction", with(kPropose, {{"amount", -1}}), ""},
      {"fraction", "propose_wallet_transaction", with(kPropose, {{"amount", 1.5}}), ""},
      {"text amount", "propose_wallet_transaction", with(kPropose, {{"amount", "5"}}), ""},
      {"above 64 bits", "propose_wallet_transaction", with(kPropose, {{"amount", 18446744073709551616.0}}), ""},
      {"no memo", "propose_wallet_transaction", json{}, ""},
      {"no password", "reject_wallet_transaction", json{}, ""},
      {"user id traversal", "save_owner_key", with(kU, {{"userId", "../x"}, {"nftAddress", "a"}, {"ownerWif", "K"}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"empty user id", "import_seed_phrase", with(kU, {{"userId", ""}, {"nftAddress", "a"}, {"seedPhrase", "s"}}),
       "user_id cannot be empty"},
      {"velm id backslash", "reject_wallet_transaction", with(kUv, {{"velmId", "a\\b"}, {"txId", "t"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"user id tab before velm id", "approve_wallet_tx_stored_key",
       with(kUv, {{"userId", "a\tb"}, {"velmId", ""}, {"txId", "t"}}), "user_id contains invalid control characters"},
      {"sweep velm id", "sweep_velm_wallet", with(kUv, {{"velmId", "../v"}, {"sweepAddress", "a"}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"empty tx id", "approve_wallet_transaction", with(kUv, {{"txId", ""}, {"ownerWif", "K"}}), "tx_id cannot be empty"},
      {"tx id traversal", "prepare_approve_tx_wc", with(kUv, {{"txId", "../t"}, {"ownerAddress", "a"}}),
       "tx_id contains invalid characters (path traversal attempt)"},
      {"whitelist not a list", "update_whitelist", with(kUv, {{"whitelist", "bitcoincash:qa"}}), ""},
      {"withdrawal of a negative amount", "owner_withdraw_from_wallet", with(kWithdraw, {{"amount", -1}}), ""},
      {"withdrawal of a fraction", "prepare_owner_withdraw_wc", with(kWithdraw, {{"amount", 1.5}, {"ownerAddress", "a"}}), ""},
      {"record without memo", "record_wallet_broadcast", json{}, ""},
      {"record of an empty txid", "record_wallet_broadcast", with(kRecord, {{"txid", ""}}), "txid cannot be empty"},
      {"record of a txid path", "record_wallet_broadcast", with(kRecord, {{"txid", "../t"}}),
       "txid contains invalid characters (path traversal attempt)"},
      {"withdrawal velm id traversal", "owner_withdraw_from_wallet", with(kWithdraw, {{"velmId", ".."}}),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"user id checked first", "prepare_owner_withdraw_wc",
       with(kWithdraw, {{"userId", ""}, {"velmId", ""}, {"ownerAddress", "a"}}), "user_id cannot be empty"},
      {"negative limit", "get_wallet_transactions", with(kUv, {{"limit", -1}}), ""},
      {"fractional limit", "get_wallet_transactions", with(kUv, {{"limit", 1.5}}), ""},
      {"limit above 32 bits", "get_wallet_transactions", with(kUv, {{"limit", 4294967296LL}}), ""},
      {"offset as text", "get_wallet_transactions", with(kUv, {{"offset", "20"}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = c.body;
    if (c.name == "no memo") body = kPropose, body.erase("memo");
    if (c.name == "no password") body = with(kUv, {{"txId", "t"}}), body.erase("password");
    if (c.name == "record without memo") body = kRecord, body.erase("memo");
    const auto answer = call(c.command, body);
    ASSERT_FALSE(answer.ok);
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error, c.error);
    }
  }
  EXPECT_TRUE(backend_log().empty());
}

// Values that name a thing travel as values of their own: one that could pass for a flag, holds a
// control character, or (for an address money goes to) does not decode is refused, and so is a
// withdrawal of nothing; none of these calls sends anything.
TEST_F(WalletRequests, HostileValuesThatNameAThingAreRefusedBeforeAnythingIsSent) {
  const std::string not_dest = "to_address is not a valid Bitcoin Cash address";
  const json transfer = {{"userId", "u1"},   {"velmId", "v1"},         {"recipientAddress", kDest},
                         {"recipientPublicKey", "02" + std::string(64, 'a')}, {"senderAddress", kOwner},
                         {"masterPassword", "pw"}};
  const json finalize = {{"userId", "u1"}, {"pendingTransferId", "pt-1"}, {"transferTxid", "ab"}, {"masterPassword", "pw"}};
  const json restore = {{"userId", "u1"}, {"ipfsCid", "bafy"}, {"importPassword", "ip"}, {"masterPassword", "pw"}};
  const shell::testing::RefusedCase cases[] = {
      {"empty destination", "owner_withdraw_from_wallet", with(kWithdraw, {{"toAddress", ""}}), not_dest},
      {"destination as a flag", "owner_withdraw_from_wallet", with(kWithdraw, {{"toAddress", "--velm-id=v2"}}), not_dest},
      {"destination with a second flag", "owner_withdraw_from_wallet",
       with(kWithdraw, {{"toAddress", kDest + "\n--amount-satoshis 99"}}), not_dest},
      {"destination of a mebibyte", "owner_withdraw_from_wallet",
       with(kWithdraw, {{"toAddress", "bitcoincash:" + std::string(1 << 20, 'q')}}), not_dest},
      {"destination with a bad checksum", "owner_withdraw_from_wallet",
       with(kWithdraw, {{"toAddress", kDest.substr(0, kDest.size() - 1) + "q"}}), not_dest},
      {"withdrawal of nothing", "owner_withdraw_from_wallet", with(kWithdraw, {{"amount", 0}}),
       "amount must be greater than 0"},
      {"signed withdrawal of nothing", "prepare_owner_withdraw_wc", with(kWithdraw, {{"amount", 0}, {"ownerAddress", kOwner}}),
       "amount must be greater than 0"},
      {"signed withdrawal to no address", "prepare_owner_withdraw_wc",
       with(kWithdraw, {{"toAddress", "-h"}, {"ownerAddress", kOwner}}), not_dest},
      {"owner address as a flag", "prepare_owner_withdraw_wc", with(kWithdraw, {{"ownerAddress", "--help"}}),
       "owner_address is not a valid Bitcoin Cash address"},
      {"proposal to no address", "propose_wallet_transaction", with(kPropose, {{"toAddress", "--memo"}}), not_dest},
      {"sweep to a flag", "sweep_velm_wallet", with(kUv, {{"sweepAddress", "--help"}}),
       "sweep_address is not a valid Bitcoin Cash address"},
      {"transfer recipient as a flag", "prepare_transfer_wc", with(transfer, {{"recipientAddress", "-h"}}),
       "recipient_address is not a valid Bitcoin Cash address"},
      {"transfer sender as a flag", "prepare_transfer_wc", with(transfer, {{"senderAddress", "-h"}}),
       "sender_address is not a valid Bitcoin Cash address"},
      {"finalized txid as a flag", "finalize_transfer_wc", with(finalize, {{"transferTxid", "--x"}}),
       "transfer_txid cannot begin with \"-\""},
      {"finalized txid with an escape", "finalize_transfer_wc", with(finalize, {{"transferTxid", "ab\x1b[2J"}}),
       "transfer_txid contains invalid control characters"},
      {"pending transfer as a flag", "finalize_transfer_wc", with(finalize, {{"pendingTransferId", "-p"}}),
       "pending_transfer_id cannot begin with \"-\""},
      {"approval of a flag", "approve_wallet_transaction", with(kUv, {{"txId", "--tx-id --force"}, {"ownerWif", "K"}}),
       "tx_id cannot begin with \"-\""},
      {"stored-key approval of a flag", "approve_wallet_tx_stored_key", with(kUv, {{"txId", "-f"}}),
       "tx_id cannot begin with \"-\""},
      {"rejection of a flag", "reject_wallet_transaction", with(kUv, {{"txId", "--all"}}), "tx_id cannot begin with \"-\""},
      {"record of a flag", "record_wallet_broadcast", with(kRecord, {{"txid", "--memo"}}), "txid cannot begin with \"-\""},
      {"record to a flag", "record_wallet_broadcast", with(kRecord, {{"toAddress", "--txid"}}),
       "to_address cannot begin with \"-\""},
      {"mint finalized with a flag", "finalize_velm_mint",
       {{"userId", "u1"}, {"pendingId", "p1"}, {"mintTxid", "-x"}, {"password", "pw"}}, "mint_txid cannot begin with \"-\""},
      {"owner key of a flag", "save_owner_key", with(kU, {{"nftAddress", "--nft-address"}, {"ownerWif", "K"}}),
       "nft_address cannot begin with \"-\""},
      {"restore of a flag", "import_account_backup_ipfs", with(restore, {{"ipfsCid", "--help"}}),
       "ipfs_cid cannot begin with \"-\""},
      {"wallet import of a flag", "import_from_wallet",
       {{"userId", "u1"}, {"walletWif", ""}, {"categoryId", "--all"}, {"password", "pw"}}, "category_id cannot begin with \"-\""},
      {"scan of a flag", "scan_wallet", {{"userId", "u1"}, {"walletAddress", "--help"}},
       "wallet_address cannot begin with \"-\""},
      {"lookup of a flag", "resolve_public_key", {{"userId", "u1"}, {"address", "-h"}}, "address cannot begin with \"-\""},
  };
  expect_each_refused(cases);
}

// Free texts are sent as they are, a leading "-" and control characters included.
TEST_F(WalletRequests, FreeTextsAreSentAsTheyAre) {
  expect_line("propose_wallet_transaction", with(kPropose, {{"memo", "--help\tme\n"}}),
              line("propose-wallet-tx",
                   {"u1", "--velm-id", "v1", "--to-address", kDest, "--amount-satoshis", "0", "--memo", "--help\tme\n"}, kPw));
  expect_line("record_wallet_broadcast", with(kRecord, {{"memo", "-m"}}),
              line("record-wallet-broadcast",
                   {"u1", "--velm-id", "v1", "--txid", "ab12", "--to-address", kDest, "--amount-satoshis", "50000000",
                    "--memo", "-m"},
                   kPw));
}

// With the persistent backend down the calls end in one-shot runs: the key and the phrase reach
// the child only on its standard input, never among its arguments.
TEST_F(WalletRequests, KeyAndSeedPhraseStayOffEveryCommandLine) {
  never_ready();  // every call falls back to a one-shot run
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", "{\"success\":true}\n");
  const json bodies[] = {
      with(kU, {{"nftAddress", "bitcoincash:qowner"}, {"ownerWif", "L5SECRETWIF"}}),
      with(kU, {{"nftAddress", "bitcoincash:qowner"}, {"seedPhrase", "zebra SECRETSEED words"}}),
      with(kUv, {{"txId", "t"}, {"ownerWif", "L5SECRETWIF"}}),
  };
  const char* commands[] = {"save_owner_key", "import_seed_phrase", "approve_wallet_transaction"};
  for (int i = 0; i < 3; ++i) call(commands[i], bodies[i]);
  const auto log = backend_log();
  std::size_t runs = 0, secret_lines = 0;
  for (const auto& line : log) {
    if (line.starts_with("argv: ")) {
      ++runs;
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
      EXPECT_EQ(line.find("pw"), std::string::npos) << line;
    }
    if (line.starts_with("secrets: ") && line.find("SECRET") != std::string::npos) ++secret_lines;
  }
  // Both key-saving calls ran once, the approval (never resent) may have failed without a run.
  EXPECT_GE(runs, 2u);
  EXPECT_EQ(secret_lines, runs);
}

}  // namespace
