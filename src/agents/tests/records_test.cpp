// The replies of the velm and skill rows: what each record writes back, and the replies it refuses
// with its command's text.

#include <gtest/gtest.h>

#include <string>

#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

using shell::testing::row;

// One backend reply and its outcome. `fails` defaults to false, so only refused replies have to
// set it.
struct ReplyCase {
  const char* command;
  json reply;
  std::string expected;  // the written text, or the error text when `fails`
  bool fails = false;
};

// Reads the reply through the command's real table row without any backend, so a changed reply
// type or error prefix in the row shows up here.
void expect_reply(const ReplyCase& c) {
  const auto r = dispatch::read_reply(row(c.command), c.reply);
  if (c.fails) {
    ASSERT_FALSE(r.ok()) << c.command << " " << c.reply.dump();
    // A write never sent twice says first that it may have been carried out.
    EXPECT_EQ(r.error_text(), dispatch::unreadable_answer(row(c.command), c.expected)) << c.command << " " << c.reply.dump();
  } else {
    ASSERT_TRUE(r.ok()) << c.command << " " << c.reply.dump() << ": " << r.error_text();
    // Null here would mean an untyped reply. The check must end the function, since the next line
    // reads through the pointer.
    ASSERT_NE(r.written(), nullptr);
    // Compared as text and not as parsed JSON, so the order of the keys and the presence of each
    // null count too.
    EXPECT_EQ(r.written()->text, c.expected) << c.command << " " << c.reply.dump();
  }
}

TEST(VelmReplies, RemovalAndResetAnswerEveryKeyTheCleanUpOnlyWhatItHolds) {
  // A record may arrive as an object or as an array of its fields in declared order: [true, null,
  // 2500, null] gives success true, no velm_id, swept_sats 2500 and no error. Unknown keys such as
  // "other" are dropped, and a missing `success` is refused. The removal record writes absent
  // fields as null. The clean-up record leaves them out, whether they were missing or null, but
  // keeps a count of 0 and an empty list because those are values.
  const ReplyCase cases[] = {
      {"delete_velm", {{"success", true}}, R"({"success":true,"velm_id":null,"swept_sats":null,"error":null})"},
      {"reset_velm", {{"success", false}, {"error", "locked"}, {"other", 1}},
       R"({"success":false,"velm_id":null,"swept_sats":null,"error":"locked"})"},
      {"delete_velm", json::array({true, nullptr, 2500, nullptr}),
       R"({"success":true,"velm_id":null,"swept_sats":2500,"error":null})"},
      {"delete_velm", {{"success", true}, {"swept_sats", -3}}, R"({"success":true,"velm_id":null,"swept_sats":-3,"error":null})"},
      // A swept amount that is not a whole number of satoshis is refused.
      {"delete_velm", {{"success", true}, {"swept_sats", 1.5}},
       "Failed to parse delete-velm response: invalid type: floating point `1.5`, expected i64", true},
      {"delete_velm", {{"success", true}, {"swept_sats", "100"}},
       "Failed to parse delete-velm response: invalid type: string \"100\", expected i64", true},
      {"delete_velm", {{"swept_sats", 100}}, "Failed to parse delete-velm response: missing field `success`", true},
      {"reset_velm", json::array({true, nullptr, nullptr}),
       "Failed to parse reset-velm response: invalid length 3, expected struct DeleteResponse with 4 elements", true},

      {"cleanup_incomplete_velms", {{"success", true}}, R"({"success":true})"},
      {"cleanup_incomplete_velms", {{"success", true}, {"deleted_count", 2}, {"deleted_dirs", {"a", "b"}}, {"error", nullptr}},
       R"({"success":true,"deleted_count":2,"deleted_dirs":["a","b"]})"},
      {"cleanup_incomplete_velms", {{"success", false}, {"error", "no"}, {"deleted_dirs", nullptr}},
       R"({"success":false,"error":"no"})"},
      {"cleanup_incomplete_velms", json::array({true, 0, json::array(), nullptr}),
       R"({"success":true,"deleted_count":0,"deleted_dirs":[]})"},
      {"cleanup_incomplete_velms", {{"success", true}, {"deleted_dirs", {"a", 1}}},
       "Failed to parse cleanup response: invalid type: integer `1`, expected a string", true},
      {"cleanup_incomplete_velms", {{"success", "yes"}},
       "Failed to parse cleanup response: invalid type: string \"yes\", expected a boolean", true},
  };
  // A fatal check inside expect_reply ends only that call, so the remaining cases still run after
  // a failure.
  for (const auto& c : cases) expect_reply(c);
}

TEST(VelmReplies, ExportAndImportRecordsByTheirOwnOrderAndLength) {
  // One array for two records whose fields stand in different orders. Import reads it as success,
  // velm_id "v", velm_name "Ada", block_count 3 and no error. Export has block_count in third
  // place, so "Ada" meets a u32 and is refused for its type before the missing sixth element is
  // noticed.
  const json five = json::array({true, "v", "Ada", 3, nullptr});
  // block_count is an unsigned 32-bit number: 4294967295 is the largest accepted, while 4294967296
  // and -1 are whole numbers out of range and get "invalid value". 1.5 is the wrong kind of number
  // and gets "invalid type". An array that is too short is refused with its length and the
  // record's name; one element too many gives a different text, "expected fewer elements in
  // array".
  const ReplyCase cases[] = {
      {"export_velm", {{"success", false}, {"error", "bad password"}, {"extra", true}},
       R"({"success":false,"file_path":null,"block_count":null,"velm_name":null,"velm_id":null,"error":"bad password"})"},
      {"export_velm", json::array({true, nullptr, nullptr, nullptr, nullptr, nullptr}),
       R"({"success":true,"file_path":null,"block_count":null,"velm_name":null,"velm_id":null,"error":null})"},
      {"export_velm", five, "Failed to parse export-velm response: invalid type: string \"Ada\", expected u32", true},
      {"export_velm", json::array({true, "/x.velm", 3, "Ada", "v"}),
       "Failed to parse export-velm response: invalid length 5, expected struct ExportVelmResponse with 6 elements", true},
      {"export_velm", {{"success", true}, {"block_count", 4294967295u}},
       R"({"success":true,"file_path":null,"block_count":4294967295,"velm_name":null,"velm_id":null,"error":null})"},
      {"export_velm", {{"success", true}, {"block_count", -1}},
       "Failed to parse export-velm response: invalid value: integer `-1`, expected u32", true},
      {"export_velm", {{"success", true}, {"block_count", 4294967296u}},
       "Failed to parse export-velm response: invalid value: integer `4294967296`, expected u32", true},
      {"export_velm", {{"success", true}, {"block_count", 1.5}},
       "Failed to parse export-velm response: invalid type: floating point `1.5`, expected u32", true},
      {"export_velm", "done", "Failed to parse export-velm response: invalid type: string \"done\", expected struct ExportVelmResponse", true},
      {"import_velm", five, R"({"success":true,"velm_id":"v","velm_name":"Ada","block_count":3,"error":null})"},
      {"import_velm", json::array({true, "v", "Ada", 3}),
       "Failed to parse import-velm response: invalid length 4, expected struct ImportVelmResponse with 5 elements", true},
      {"import_velm", json::array({true, "v", "Ada", 3, nullptr, nullptr}),
       "Failed to parse import-velm response: invalid length 6, expected fewer elements in array", true},
      {"import_from_wallet", json::array({true, "v", "Ada", "/data/v", nullptr}),
       R"({"success":true,"velm_id":"v","velm_name":"Ada","velm_dir":"/data/v","error":null})"},
      {"import_from_wallet", nullptr,
       "Failed to parse import-from-wallet response: invalid type: null, expected struct ImportFromWalletResponse", true},
      {"import_from_wallet", {{"success", 1}},
       "Failed to parse import-from-wallet response: invalid type: integer `1`, expected a boolean", true},
  };
  for (const auto& c : cases) expect_reply(c);
}

TEST(VelmReplies, AvatarUploadAndSkillLists) {
  // Reading and saving skills share one record, yet each error names its own command. `skills`
  // must be a list, though its elements may be anything; `summary` may be any JSON value at all.
  // In the refused case the braces {{"id", "a"}} build an object and not a list of one, which is
  // why the error speaks of a map.
  const ReplyCase cases[] = {
      {"upload_avatar_to_ipfs", {{"success", true}},
       R"({"success":true,"velm_id":null,"velm_name":null,"avatar_ipfs_cid":null,"ipfs_gateway_url":null,"message":null,"error":null})"},
      {"upload_avatar_to_ipfs", json::array({true, "v", "Ada", "bafy", "https://g/ipfs/bafy", "ok", nullptr}),
       R"({"success":true,"velm_id":"v","velm_name":"Ada","avatar_ipfs_cid":"bafy","ipfs_gateway_url":"https://g/ipfs/bafy","message":"ok","error":null})"},
      {"upload_avatar_to_ipfs", json::array({true, "v", "Ada", "bafy", "https://g", "ok"}),
       "Failed to parse upload-avatar-to-ipfs response: invalid length 6, expected struct UploadAvatarToIpfsResponse with 7 elements",
       true},
      {"get_velm_skills", {{"success", true}},
       R"({"success":true,"velm_id":null,"skills":null,"last_updated":null,"summary":null,"error":null})"},
      // Skill records and the summary pass through whatever they hold.
      {"save_velm_skills",
       {{"success", true}, {"velm_id", "v"}, {"skills", {{{"id", "a"}, {"xp", 1.5}}, "odd", nullptr}},
        {"summary", {1, "two"}}},
       R"({"success":true,"velm_id":"v","skills":[{"id":"a","xp":1.5},"odd",null],"last_updated":null,"summary":[1,"two"],"error":null})"},
      {"get_velm_skills", {{"success", true}, {"summary", 7}},
       R"({"success":true,"velm_id":null,"skills":null,"last_updated":null,"summary":7,"error":null})"},
      {"get_velm_skills", json::array({true}),
       "Failed to parse get-velm-skills response: invalid length 1, expected struct SkillsResponse with 6 elements", true},
      {"get_velm_skills", {{"success", true}, {"skills", {{"id", "a"}}}},
       "Failed to parse get-velm-skills response: invalid type: map, expected a sequence", true},
      {"save_velm_skills", {{"success", "true"}},
       "Failed to parse save-velm-skills response: invalid type: string \"true\", expected a boolean", true},
  };
  for (const auto& c : cases) expect_reply(c);
}

TEST(VelmReplies, UntypedRepliesPassThroughUnchanged) {
  // success is false on purpose: for an untyped row that is still a readable reply, and the page
  // receives it as it is.
  const json odd = {{"success", false}, {"error", "locked"}, {"n", {1, 2}}};
  // These rows use .answers<>() instead of .reply<>(). Moving one to a typed reply would give it a
  // written text and fail the null check below.
  for (const char* name : {"unlock_skill", "add_skill_xp", "update_velm_avatar", "update_velm_config"}) {
    const auto r = dispatch::read_reply(row(name), odd);
    ASSERT_TRUE(r.ok()) << name;
    // No record was read, so there is no rewritten text; the answer is the backend's own JSON
    // value, compared whole on the next line.
    EXPECT_EQ(r.written(), nullptr) << name;
    EXPECT_EQ(r.value(), odd) << name;
  }
}

}  // namespace
