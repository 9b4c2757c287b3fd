// The velm record: its 48 fields plus evaluation_model, its readers and its writer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/velm.hpp"

namespace {

using model::json;

// Every field set, in declaration order, written the way the writer writes it.
const std::string kFullVelm =
    R"({"velm_id":"v-1","name":"Ada","ai_provider":"ollama","ai_model":"deepseek-r1:8b",)"
    R"("genesis_prompt":"A \"careful\" helper.\nLine two","favorite_color":"#00ff88",)"
    R"("voice_model":"kokoro:af_heart","tts_enabled":true,"creator":"owner","birth_timestamp":18446744073709551615,)"
    R"("home_blockchain":"bitcoincash","created_at":"2026-01-02T03:04:05Z","trust_score":0.85,)"
    R"("memory_blocks_count":4294967295,"friends_count":1,"total_relationships":2,"best_friend":"Bob",)"
    R"("close_friends":3,"acquaintances":4,"strangers":5,"highest_trust":0.9,"lowest_trust":0.1,)"
    R"("total_messages_sent":6,"total_messages_received":7,"total_collaborations":8,"successful_joint_tasks":9,)"
    R"("failed_joint_tasks":10,"avg_reliability":0.5,"avg_honesty":0.25,"avg_responsiveness":1.0,)"
    R"("avg_compatibility":0.7,"status":"active","nft_category_id":"cat","mint_txid":"tx","recipient_address":"z-addr",)"
    R"("public_key":"pk","genesis_block_hash":"gh","commitment":"cm","bcmr_uri":"ipfs://bcmr","avatar_ipfs_cid":"cid",)"
    R"("avatar_url":"https://example.org/a.png","avatar_local_path":"/home/u/a.png","network":"mainnet",)"
    R"("block_breakdown":{"anchored":3,"pending":[1,2],"types":{"chat":1.5}},"wallet_address":"p-addr",)"
    R"("wallet_owner_pubkey":"opk","wallet_velm_pubkey":"vpk","wallet_owner_q_address":"q-addr",)"
    R"("evaluation_model":"gpt-5.4"})";

const std::string kRequiredOnly =
    R"({"velm_id":"v","name":"n","ai_provider":"p","ai_model":"m","genesis_prompt":"g","favorite_color":"c",)"
    R"("created_at":"t","status":"active"})";

// Parses afresh on each call, so a caller can change the result without affecting other cases.
json required_only() { return json::parse(kRequiredOnly); }

TEST(Velm, FullRecordRoundTripsThroughEveryReaderAndTheWriter) {
  auto v = model::velm_from_json(json::parse(kFullVelm));
  ASSERT_TRUE(v) << v.error_text();
  // Comparing text rather than values also pins the key order and the number format: 0.85 held in
  // a float must come back as 0.85, and 1.0 must keep its fraction. The integers
  // 18446744073709551615 and 4294967295 are the upper limits of their 64-bit and 32-bit fields.
  EXPECT_EQ(model::serialize_velm(*v), kFullVelm);
  auto t = model::from_text<model::Velm>(kFullVelm);
  ASSERT_TRUE(t) << t.error_text();
  EXPECT_EQ(model::serialize_velm(*t), kFullVelm);
  // The same record in array form, built from the object's values in declaration order.
  json object = json::parse(kFullVelm);
  // Array elements have no keys and are matched by position, so the order is taken from field_keys
  // instead of from the parsed object.
  json array = json::array();
  for (auto key : model::detail::field_keys<model::Velm>()) array.push_back(object[std::string(key)]);
  ASSERT_EQ(array.size(), 49u);
  auto a = model::velm_from_json(array);
  ASSERT_TRUE(a) << a.error_text();
  EXPECT_EQ(model::serialize_velm(*a), kFullVelm);
  EXPECT_EQ(*a, *v);
}

TEST(Velm, RequiredOnlyIsWrittenWithEveryOtherFieldNull) {
  auto v = model::velm_from_json(required_only());
  ASSERT_TRUE(v) << v.error_text();
  auto out = model::serialize_velm(*v);
  json written = json::parse(out);
  // 8 required fields with values plus 41 nulls make 49: absent fields are written as null instead
  // of being left out.
  EXPECT_EQ(written.size(), 49u);
  int nulls = 0;
  for (auto& [key, value] : written.items()) nulls += value.is_null() ? 1 : 0;
  EXPECT_EQ(nulls, 41);  // 40 optional fields and evaluation_model
  EXPECT_TRUE(out.starts_with(R"({"velm_id":"v","name":"n","ai_provider":"p","ai_model":"m","genesis_prompt":"g",)"
                              R"("favorite_color":"c","voice_model":null,"tts_enabled":null,)"))
      << out;
  // created_at and status stand among optional fields, so these two checks show that the writer
  // keeps declaration order and does not group the required fields.
  EXPECT_NE(out.find(R"("created_at":"t","trust_score":null,)"), std::string::npos);
  EXPECT_NE(out.find(R"("status":"active","nft_category_id":null,)"), std::string::npos);
  EXPECT_TRUE(out.ends_with(R"("wallet_owner_q_address":null,"evaluation_model":null})")) << out;
}

struct ReadCase {
  std::string name;
  json value;
  std::string error;  // "" when it reads
};

// Adds the member or replaces the one already there. Passing nullptr stores a JSON null, which
// differs from a missing key: a null name gives a type error, a missing one "missing field".
json with(const std::string& key, json value) {
  json v = required_only();
  v[key] = std::move(value);
  return v;
}

json without(std::initializer_list<const char*> keys) {
  json v = required_only();
  for (auto k : keys) v.erase(k);
  return v;
}

// Takes the first n values of the full record in declaration order and pads with null beyond its
// 49 fields. array_of(47) stops before wallet_owner_q_address, array_of(49) ends with
// evaluation_model, and array_of(50) has one null after it.
json array_of(std::size_t n) {
  json values = json::parse(kFullVelm);
  json a = json::array();
  std::size_t i = 0;
  for (auto key : model::detail::field_keys<model::Velm>()) {
    // The comparison uses the count before the increment, so the loop ends after exactly n pushes;
    // with n = 0 nothing is pushed.
    if (i++ == n) break;
    a.push_back(values[std::string(key)]);
  }
  while (a.size() < n) a.push_back(nullptr);
  return a;
}

// Overwrites each of the 48 slots: a required key gets its value, the others null. This shows that
// an optional field accepts null by position as well as by key. The loop stops before the 49th
// key, evaluation_model, so the length stays 48.
json array_with_null_optionals() {
  json a = array_of(48);
  json req = required_only();
  std::size_t i = 0;
  for (auto key : model::detail::field_keys<model::Velm>()) {
    if (i >= 48) break;
    a[i] = req.contains(std::string(key)) ? req[std::string(key)] : json(nullptr);
    ++i;
  }
  return a;
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class VelmReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VelmReadTable, Reads) {
  auto r = model::velm_from_json(GetParam().value);
  // An empty error marks a case that must read. Otherwise the ASSERT ends the test before
  // error_text is asked of a successful result.
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r) << r.error_text();
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error_text(), GetParam().error);
  }
}

// Array lengths 48 and 49 both read, since evaluation_model may be absent; 47 is too short and 50
// leaves an element over, each with its own message. With several fields missing, the first in
// declaration order is named: name before status. A wrong kind is an invalid type, whereas -5 is
// an integer outside the u64 range and so an invalid value. Optional fields accept null, required
// ones do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, VelmReadTable,
    ::testing::Values(
        ReadCase{"Null", json(nullptr), "invalid type: null, expected struct Velm"},
        ReadCase{"Integer", json(5), "invalid type: integer `5`, expected struct Velm"},
        ReadCase{"String", json("ok"), R"(invalid type: string "ok", expected struct Velm)"},
        ReadCase{"EmptyArray", json::array(), "invalid length 0, expected struct Velm with 48 elements"},
        ReadCase{"Array47", array_of(47), "invalid length 47, expected struct Velm with 48 elements"},
        ReadCase{"Array48", array_of(48), ""},
        ReadCase{"Array48NullOptionals", array_with_null_optionals(), ""},
        ReadCase{"Array49", array_of(49), ""},
        ReadCase{"Array50", array_of(50), "invalid length 50, expected fewer elements in array"},
        ReadCase{"NoStatus", without({"status"}), "missing field `status`"},
        ReadCase{"NoNameNoStatus", without({"name", "status"}), "missing field `name`"},
        ReadCase{"NullName", with("name", nullptr), "invalid type: null, expected a string"},
        ReadCase{"BlocksCountFloat", with("memory_blocks_count", 12.0),
                 "invalid type: floating point `12.0`, expected u32"},
        ReadCase{"BirthNegative", with("birth_timestamp", -5), "invalid value: integer `-5`, expected u64"},
        ReadCase{"TtsString", with("tts_enabled", "yes"), R"(invalid type: string "yes", expected a boolean)"},
        ReadCase{"TtsNull", with("tts_enabled", nullptr), ""},
        ReadCase{"BreakdownAnything", with("block_breakdown", json::array({1, "x"})), ""},
        ReadCase{"EvaluationModelNumber", with("evaluation_model", 3), "invalid type: integer `3`, expected a string"},
        // Two bad members: the smaller key in byte order is reported.
        ReadCase{"TwoBadMembers", [] {
                   // name is declared before ai_model and is set first here, yet the 2 in ai_model
                   // is reported: wrong values do not follow the declaration order that missing
                   // fields do.
                   json v = with("name", 1);
                   v["ai_model"] = 2;
                   return v;
                 }(),
                 "invalid type: integer `2`, expected a string"}),
    [](const auto& info) { return info.param.name; });

TEST(Velm, ExtraKeysAreDroppedAndEvaluationModelIsKept) {
  json v = required_only();
  v["extra"] = {{"x", 1}};
  // Contains the name of a real field, tts_enabled, but a key must match whole, so this one is
  // dropped as unknown.
  v["streaming_tts_enabled"] = true;
  v["evaluation_model"] = "gpt-5.4";
  v["trust_score"] = 0.85;
  auto r = model::velm_from_json(v);
  ASSERT_TRUE(r);
  auto out = model::serialize_velm(*r);
  EXPECT_EQ(out.find("extra"), std::string::npos);
  EXPECT_EQ(out.find("streaming_tts_enabled"), std::string::npos);
  EXPECT_NE(out.find(R"("trust_score":0.85,)"), std::string::npos);
  // The closing brace in the searched text shows that evaluation_model is written last.
  EXPECT_NE(out.find(R"("evaluation_model":"gpt-5.4"})"), std::string::npos);
}

TEST(Velm, ListReadsInOrderAndFailsWholeAtTheFirstBadElement) {
  auto empty = model::velm_list_from_json(json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ(model::serialize_velm_list(*empty), "[]");

  json list = json::array({with("velm_id", "a"), with("velm_id", "b")});
  auto two = model::velm_list_from_json(list);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].velm_id, "a");
  EXPECT_EQ((*two)[1].velm_id, "b");
  json back = json::parse(model::serialize_velm_list(*two));
  EXPECT_EQ(back[1]["velm_id"], "b");

  auto object = model::velm_list_from_json(json{{"success", false}, {"error", "x"}});
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error_text(), "invalid type: map, expected a sequence");

  // Two elements are bad: the second lacks status and the third is not an object. The earlier one
  // decides the error, and the good first element is not returned.
  auto bad = model::velm_list_from_json(json::array({required_only(), without({"status"}), 5}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error_text(), "missing field `status`");
}

}  // namespace
