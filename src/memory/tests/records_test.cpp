// The memory records: reading by the record rules and writing every field in declared order. The
// sync and owner replies go through their rows; the block preferences through the reader the
// preference rows use.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "memory/records.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;

using Case = shell::testing::ReplyCase;

// One reply per test, in a suite shared by the sync and owner tables below; the command named in
// the case picks the row that reads it.
class MemoryReplies : public ::testing::TestWithParam<Case> {};

// Both sides are text made from the same case, so a successful read and a refusal go through this
// one comparison. Because text is compared, the order of the written fields counts as well.
TEST_P(MemoryReplies, ReadThroughTheRow) {
  EXPECT_EQ(shell::testing::read_through_row(GetParam()), shell::testing::page_outcome(GetParam()));
}

// The sync record when only "success" is known. The first two cases share it, since an absent
// optional field and an explicit null are both written as null.
const std::string kBareSync =
    R"({"success":true,"ipfs_cid":null,"encrypted_key":null,"merkle_root":null,"chain_length":null,"error":null})";

// chain_length is a u32: 0 and 4294967295 are accepted, while -1 and 4294967296, one step outside
// either end, are invalid values and 5.5 is an invalid type. Keys match by exact case, so
// "Success" leaves the required field missing. An array is read by position: in
// [true,"Qm",null,null,3,null] the fifth element is chain_length, and five elements are refused
// because even null fields need their place.
INSTANTIATE_TEST_SUITE_P(
    Sync, MemoryReplies,
    ::testing::Values(
        Case{"sync_to_chain", R"({"success":true})", kBareSync},
        Case{"sync_to_chain", R"({"success":true,"chain_length":null,"ipfs_cid":null,"extra":[1,2]})", kBareSync},
        Case{"sync_to_chain",
             R"({"error":"e","chain_length":4294967295,"merkle_root":"m","encrypted_key":"k","ipfs_cid":"Qm","success":false})",
             R"({"success":false,"ipfs_cid":"Qm","encrypted_key":"k","merkle_root":"m","chain_length":4294967295,"error":"e"})"},
        Case{"sync_to_chain", R"({"success":true,"chain_length":0})",
             R"({"success":true,"ipfs_cid":null,"encrypted_key":null,"merkle_root":null,"chain_length":0,"error":null})"},
        Case{"sync_to_chain", R"({"success":true,"chain_length":-1})",
             "Failed to parse sync-to-chain response: invalid value: integer `-1`, expected u32"},
        Case{"sync_to_chain", R"({"success":true,"chain_length":4294967296})",
             "Failed to parse sync-to-chain response: invalid value: integer `4294967296`, expected u32"},
        Case{"sync_to_chain", R"({"success":true,"chain_length":5.5})",
             "Failed to parse sync-to-chain response: invalid type: floating point `5.5`, expected u32"},
        Case{"sync_to_chain", R"({"Success":true})", "Failed to parse sync-to-chain response: missing field `success`"},
        Case{"sync_to_chain", R"({"success":true,"ipfs_cid":7})",
             "Failed to parse sync-to-chain response: invalid type: integer `7`, expected a string"},
        Case{"sync_to_chain", R"([true,"Qm",null,null,3,null])",
             R"({"success":true,"ipfs_cid":"Qm","encrypted_key":null,"merkle_root":null,"chain_length":3,"error":null})"},
        Case{"sync_to_chain", R"([true,null,null,null,null])",
             "Failed to parse sync-to-chain response: invalid length 5, expected struct SyncToChainResponse with 6 "
             "elements"},
        Case{"sync_to_chain", R"(7)",
             "Failed to parse sync-to-chain response: invalid type: integer `7`, expected struct SyncToChainResponse"}));

// owner_info and summary take whatever JSON they are given, here null, an array, an object, a
// string or false, so only "success" and "error" have a type to fail. In array form the length
// must be exactly four, and the two ways to miss it read differently: three elements name the
// expected struct, five ask for fewer elements. A reply with success false is still a full record
// and is not a read error.
INSTANTIATE_TEST_SUITE_P(
    Owner, MemoryReplies,
    ::testing::Values(
        Case{"get_owner_info", R"({"success":true,"owner_info":null,"summary":[]})",
             R"({"success":true,"owner_info":null,"summary":[],"error":null})"},
        // Inner objects pass through whole, their keys in ascending order.
        Case{"get_owner_info",
             R"({"summary":{"z":1,"a":{"y":2,"b":3}},"owner_info":{"people":[{"key":"sister","value":"Ada"}]},"success":true})",
             R"({"success":true,"owner_info":{"people":[{"key":"sister","value":"Ada"}]},"summary":{"a":{"b":3,"y":2},"z":1},"error":null})"},
        Case{"get_owner_info", R"({"success":true,"owner_info":"text","summary":false})",
             R"({"success":true,"owner_info":"text","summary":false,"error":null})"},
        Case{"get_owner_info", R"({"success":false,"error":"Wrong password"})",
             R"({"success":false,"owner_info":null,"summary":null,"error":"Wrong password"})"},
        Case{"get_owner_info", R"([true,null,null,null])",
             R"({"success":true,"owner_info":null,"summary":null,"error":null})"},
        Case{"get_owner_info", R"([true,null,null])",
             "Failed to parse get-owner-info response: invalid length 3, expected struct OwnerInfoResponse with 4 "
             "elements"},
        Case{"get_owner_info", R"([true,null,null,null,null])",
             "Failed to parse get-owner-info response: invalid length 5, expected fewer elements in array"},
        Case{"get_owner_info", R"({"owner_info":{}})", "Failed to parse get-owner-info response: missing field `success`"},
        Case{"get_owner_info", R"("ok")",
             R"(Failed to parse get-owner-info response: invalid type: string "ok", expected struct OwnerInfoResponse)"}));

// The preferences have a case type of their own, since they are read by calling the reader
// directly and need no command name.
struct PrefCase {
  // Raw JSON text, which has to parse: a malformed reply would throw in the test before the reader
  // saw it.
  std::string reply;
  // Either the record as written or the full error text.
  std::string outcome;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as PrefCase. Without it, a failing case would be shown as the raw bytes of its two
// strings.
void PrintTo(const PrefCase& c, std::ostream* os) { *os << c.reply; }

// Kept apart from MemoryReplies because its parameter is a PrefCase.
class BlockPreferences : public ::testing::TestWithParam<PrefCase> {};

// Reads the reply and writes it back, so one comparison covers both the accepted input forms and
// the order of the output fields.
TEST_P(BlockPreferences, ReadAndWritten) {
  // The command name passed here has no part in choosing the record type, which the template
  // argument fixes; it appears in the error text, as in "Failed to parse get-block-preferences
  // response".
  auto r = model::reply_from_json<memory::BlockPreferencesResponse>("get-block-preferences", json::parse(GetParam().reply));
  // The value is taken only when the read succeeded; otherwise the error text stands in its place.
  EXPECT_EQ(r ? model::to_json(r.value()) : r.error_text(), GetParam().outcome);
}

// The seven fields in declared order, shared by the object and the array case. The values include
// a negative threshold and the i32 maximum, so both are shown to pass through unclamped.
const std::string kPrefs =
    R"({"individual_auto_anchor":true,"individual_anchor_threshold":20,"group_auto_anchor":false,)"
    R"("group_anchor_threshold":-3,"auto_sync_ipfs_on_anchor":true,"auto_sync_ipfs_periodic":false,)"
    R"("auto_sync_ipfs_interval":2147483647})";

// The first reply lists the keys backwards and adds "success"; the output is still in declared
// order without it. Fields are checked in that order too, and the first problem is the one
// reported: {"individual_auto_anchor":"true"} lacks six fields, yet the error is the text where a
// boolean belongs. 10.0 is refused although it is a whole number, because JSON parsing makes it a
// floating point value. Unlike the optional fields of the sync reply, a preference that is left
// out is an error.
INSTANTIATE_TEST_SUITE_P(
    Preferences, BlockPreferences,
    ::testing::Values(
        PrefCase{R"({"auto_sync_ipfs_interval":2147483647,"auto_sync_ipfs_periodic":false,"auto_sync_ipfs_on_anchor":true,)"
                 R"("group_anchor_threshold":-3,"group_auto_anchor":false,"individual_anchor_threshold":20,)"
                 R"("individual_auto_anchor":true,"success":true})",
                 kPrefs},
        PrefCase{R"([true,20,false,-3,true,false,2147483647])", kPrefs},
        // The common failure shape is no preferences record: its first field is missing.
        PrefCase{R"({"success":false,"error":"locked"})",
                 "Failed to parse get-block-preferences response: missing field `individual_auto_anchor`"},
        PrefCase{R"({"individual_auto_anchor":true,"individual_anchor_threshold":20,"group_auto_anchor":false,)"
                 R"("auto_sync_ipfs_on_anchor":true,"auto_sync_ipfs_periodic":false,"auto_sync_ipfs_interval":1})",
                 "Failed to parse get-block-preferences response: missing field `group_anchor_threshold`"},
        PrefCase{R"({"individual_auto_anchor":"true"})",
                 R"(Failed to parse get-block-preferences response: invalid type: string "true", expected a boolean)"},
        PrefCase{R"({"individual_auto_anchor":true,"individual_anchor_threshold":10.0})",
                 "Failed to parse get-block-preferences response: invalid type: floating point `10.0`, expected i32"},
        PrefCase{R"([true,20,false,-3,true,false])",
                 "Failed to parse get-block-preferences response: invalid length 6, expected struct "
                 "BlockPreferencesResponse with 7 elements"}));

}  // namespace
