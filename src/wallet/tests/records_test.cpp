// The wallet reply records: what each writes back, the replies it refuses, and the scan and
// public-key replies read straight from a run's output text with the position of the failure.

#include <gtest/gtest.h>

#include <string>

#include "dispatch/backend_call.hpp"
#include "model/record.hpp"
#include "table_row.hpp"
#include "wallet/records.hpp"

namespace {

using nlohmann::json;

// Reads a reply text as the record and writes it back, or gives the reader's error text.
template <class R>
std::string from_text(const std::string& text) {
  auto r = model::from_text<R>(text);
  return r.ok() ? model::to_json(*r) : "error: " + r.error_text();
}

template <class R>
std::string from_json(const json& value) {
  auto r = model::from_json<R>(value);
  return r.ok() ? model::to_json(*r) : "error: " + r.error_text();
}

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(WalletRecords, ScanReplyReadFromText) {
  const std::string v1 = R"({"velm_id":"v1","velm_name":"Ada","category_id":"c1","ipfs_cid":"Qm1","chain_length":3,"sync_timestamp":7)";
  const TextCase cases[] = {
      {R"({"success": true})", R"({"success":true,"velms":null,"error":null})"},
      {R"({"success": true, "velms": []})", R"({"success":true,"velms":[],"error":null})"},
      {" \r\n\t" + v1.substr(0, 0) + R"({"success": true, "count": 2, "velms": [)" + v1 + R"(, "extra": {"a": [1]}}]})",
       R"({"success":true,"velms":[{"velm_id":"v1","velm_name":"Ada","category_id":"c1","ipfs_cid":"Qm1","chain_length":3,"sync_timestamp":7,"already_imported":false}],"error":null})"},
      {R"({"success": false, "error": "no node"})", R"({"success":false,"velms":null,"error":"no node"})"},
      // The array form of an element may end after its sixth element.
      {R"({"success": true, "velms": [["v", "n", "c", "q", 0, 4294967296]]})",
       R"({"success":true,"velms":[{"velm_id":"v","velm_name":"n","category_id":"c","ipfs_cid":"q","chain_length":0,"sync_timestamp":4294967296,"already_imported":false}],"error":null})"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", 1, 2, true]]})",
       R"({"success":true,"velms":[{"velm_id":"v","velm_name":"n","category_id":"c","ipfs_cid":"q","chain_length":1,"sync_timestamp":2,"already_imported":true}],"error":null})"},
      {R"({"success": true, "velms": [)" + v1 + R"(, "chain_length": 4294967295, "already_imported": true}]})",
       "error: duplicate field `chain_length` at line 1 column 149"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", 1]]})",
       "error: invalid length 5, expected struct WalletVelmInfo with 7 elements at line 1 column 51"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", 1, 2, false, 9]]})",
       "error: trailing characters at line 1 column 63"},
      {R"({"success": true, "velms": [)" + v1 + R"(, "already_imported": null}]})",
       "error: invalid type: null, expected a boolean at line 1 column 159"},
      {R"({"success": true, "velms": [{"velm_id":"v","velm_name":"n","category_id":"c","ipfs_cid":"q","sync_timestamp":1}]})",
       "error: missing field `chain_length` at line 1 column 111"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", -1, 2]]})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 51"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", 4294967296, 2]]})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
      {R"({"success": true, "velms": [["v", "n", "c", "q", 1.5, 2]]})",
       "error: invalid type: floating point `1.5`, expected u32 at line 1 column 52"},
      // A log line after the value.
      {"{\"success\": true}\n[scan] done", "error: trailing characters at line 2 column 1"},
      {R"([true, null, null, 1])", "error: trailing characters at line 1 column 20"},
      {R"([true, null,])", "error: trailing comma at line 1 column 13"},
      {R"("scan")", "error: invalid type: string \"scan\", expected struct ScanWalletResponse at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_text<wallet::ScanWalletResponse>(c.input), c.expected) << c.input;
}

TEST(WalletRecords, PublicKeyReplyReadFromText) {
  const TextCase cases[] = {
      {R"({"success": true, "found": true, "public_key": "02ab"})",
       R"({"success":true,"public_key":"02ab","found":true,"error":null})"},
      {R"([false, null, false, "none"])", R"({"success":false,"public_key":null,"found":false,"error":"none"})"},
      {R"({"success": false, "error": "x"})", "error: missing field `found` at line 1 column 32"},
      {R"([true, "02ab", true])",
       "error: invalid length 3, expected struct ResolvePublicKeyResponse with 4 elements at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_text<wallet::ResolvePublicKeyResponse>(c.input), c.expected) << c.input;
}

TEST(WalletRecords, TransferAndMintRepliesFromJson) {
  EXPECT_EQ(from_json<wallet::TransferVelmResponse>({{"success", false}, {"error", "x"}}),
            R"({"success":false,"transfer_txid":null,"recipient_address":null,"ipfs_cid":null,"local_deleted":null,"error":"x"})");
  EXPECT_EQ(from_json<wallet::TransferVelmResponse>(json::array({true})),
            "error: invalid length 1, expected struct TransferVelmResponse with 6 elements");
  EXPECT_EQ(from_json<wallet::TransferVelmResponse>(json::array({true, "t", "a", "q", true, nullptr})),
            R"({"success":true,"transfer_txid":"t","recipient_address":"a","ipfs_cid":"q","local_deleted":true,"error":null})");
  EXPECT_EQ(from_json<wallet::PrepareVelmMintResponse>(json::array({"p", "v", "w", "c", "m", "x"})),
            "error: invalid length 6, expected fewer elements in array");
  EXPECT_EQ(from_json<wallet::PrepareVelmMintResponse>(json::array({"p", "v", "w", "c"})),
            "error: invalid length 4, expected struct PrepareVelmMintResponse with 5 elements");
}

// The rows' reading of their replies, with the command's own failure text.
TEST(WalletRecords, PrepareVelmMintRowReadsItsRecord) {
  const auto& r = shell::testing::row("prepare_velm_mint");
  const json full = {{"pending_id", "p1"}, {"velm_id", "v1"}, {"wc_transaction", "{\"transaction\":{}}"},
                     {"category_id", "c1"}, {"commitment", "00"}, {"fee", 500}};
  const auto ok = dispatch::read_reply(r, full);
  ASSERT_TRUE(ok.ok()) << ok.error_text();
  EXPECT_EQ(ok.written()->text,
            R"({"pending_id":"p1","velm_id":"v1","wc_transaction":"{\"transaction\":{}}","category_id":"c1","commitment":"00"})");
  struct Case {
    json reply;
    std::string error;
  };
  const Case cases[] = {
      {[&] { json j = full; j.erase("commitment"); return j; }(), "missing field `commitment`"},
      {[&] { json j = full; j.erase("pending_id"); return j; }(), "missing field `pending_id`"},
      {"text", "invalid type: string \"text\", expected struct PrepareVelmMintResponse"},
      {[&] { json j = full; j["velm_id"] = nullptr; return j; }(), "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const auto failed = dispatch::read_reply(r, c.reply);
    ASSERT_FALSE(failed.ok()) << c.reply.dump();
    // Never sent twice: the failure says first that it may have been carried out.
    EXPECT_EQ(failed.error_text(), std::string("Not sent again, it may have been carried out. Look at the wallet's "
            "history before trying again: ") +
                                       "Failed to parse prepare-velm-mint response: " + c.error);
  }
}

}  // namespace
