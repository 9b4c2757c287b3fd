// The clearance profile, setting, suggestion, request and audit records: maps and lists in both
// forms, what null and empty become, and the first failure that decides the error.

#include <gtest/gtest.h>

#include "record_table.hpp"

#include <functional>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "relationships/clearance.hpp"

namespace {

using model::json;

using Case = model::testing::RecordCase;
using model::testing::reader;

// Each table row puts one JSON text through one of these readers and states the outcome: the
// record as written back when the row's last member is true, the error text when it is false. A
// reader takes an object or an array; in an array the members go by position and the length must
// match exactly. This record has four, success, profiles, auto_suggest_enabled and error, so one
// element and five both fail, while an object needs only success.
const auto profiles = reader(model::from_json<relationships::ClearanceProfilesResponse>);
// Five members in array form, in the order success, clearance_profile, field_grants,
// field_denials, error. An empty grant list stays [] while an absent denial list becomes null, so
// an empty list and a missing one remain distinct in the output.
const auto set = reader(model::from_json<relationships::SetClearanceResponse>);
// Without success the reply fails even though it carries a suggestion and an error. A sixth array
// element is refused even when it is null.
const auto suggestion = reader(model::from_json<relationships::ClearanceSuggestionResponse>);
// Here requests is as mandatory as success and may not be null, so
// {"success":false,"error":"locked"} does not read: the outcome is "missing field `requests`" and
// not the text "locked". An empty list is accepted.
const auto requests = reader(model::from_json<relationships::ClearanceRequestsResponse>);
// The single request may be null or absent, unlike the list above, so the same failure reply reads
// here, with request written as null and the error text kept.
const auto request = reader(model::from_json<relationships::ClearanceRequestResponse>);
// Entries have no record type of their own: a number, a text, a null and an object may stand side
// by side. Only the member order inside an object changes, {"b":1,"a":[null]} being written as
// {"a":[null],"b":1}. The count is a signed 32-bit number that is not compared with the entries: 9
// stands beside five of them.
const auto audit = reader(model::from_json<relationships::AuditLogResponse>);

// Holds no state; it ties the rows to a suite name, so a row shows up as
// Records/ClearanceRecordTable.ReadsAndWrites/ProfilesNone and can be picked out with a filter.
class ClearanceRecordTable : public ::testing::TestWithParam<Case> {};

TEST_P(ClearanceRecordTable, ReadsAndWrites) { model::testing::check_record_case(GetParam()); }

// Serves as input and as expected output, so its members must stay in the order the record writes
// them, with no blanks between. ProfilesBothForms inserts own_flag at index 1, right after the
// opening brace, and expects this text back without it.
const char* const kPublic =
    R"({"name":"public","level":1,"description":"Name and occupation only","categories":["standard"],)"
    R"("fields":["name","nickname","occupation"],"excluded_fields":[],"icon":"🌐","color":"#888888"})";
// The same profile as kFamily by position: name, level, description, categories, fields,
// excluded_fields, icon, color. All eight have to be present; seven give "expected struct
// ClearanceProfileData with 8 elements" and nine "expected fewer elements in array".
const char* const kFamilyArray = R"(["family",6,"Complete access to all information",["*"],["*"],[],"❤️","#e91e63"])";
// What kFamilyArray becomes when written, since output uses the object form whichever form came
// in. The two have to be changed together.
const char* const kFamily =
    R"({"name":"family","level":6,"description":"Complete access to all information","categories":["*"],)"
    R"("fields":["*"],"excluded_fields":[],"icon":"❤️","color":"#e91e63"})";

// Leaves out reason, resolved_at, resolved_by and denial_reason to show that they come back as
// null. The expiry 18446744073709551615 is 2^64 - 1, the largest u64, and would not survive a trip
// through a signed or floating point number. A created_at of 0 is an ordinary value, not an absent
// one. The camel-case requestId is an unknown key, so it does not replace "r1".
const char* const kRequest =
    R"({"request_id":"r1","requester_id":"velm-9","requester_name":"Cy","requested_level":"social",)"
    R"("requested_categories":["social","standard"],"status":"pending","created_at":0,)"
    R"("expires_at":18446744073709551615,"requestId":"ignored"})";
// kRequest with the gaps filled: reason lands between requested_categories and status, the other
// three at the end, because each member has a fixed place in the output, null or not.
const char* const kRequestWritten =
    R"({"request_id":"r1","requester_id":"velm-9","requester_name":"Cy","requested_level":"social",)"
    R"("requested_categories":["social","standard"],"reason":null,"status":"pending","created_at":0,)"
    R"("expires_at":18446744073709551615,"resolved_at":null,"resolved_by":null,"denial_reason":null})";
// Fills all twelve positions, so the optional members are seen with values too. Positions eight to
// ten hold 5, 6 and 7, all different, so a swap of created_at, expires_at and resolved_at would
// show.
const char* const kRequestArray =
    R"(["r2","p-1","Dee","trusted",[],"asked",  "denied",5,6,7,"owner","too soon"])";
const char* const kRequestArrayWritten =
    R"({"request_id":"r2","requester_id":"p-1","requester_name":"Dee","requested_level":"trusted",)"
    R"("requested_categories":[],"reason":"asked","status":"denied","created_at":5,"expires_at":6,)"
    R"("resolved_at":7,"resolved_by":"owner","denial_reason":"too soon"})";

// Which failure wins depends on its kind. Bad values are met in sorted key order: profile "b"
// stands first in the text, but the error is that of "a", length 7. Missing members are named in
// the record's order: with icon and color both absent the message names icon, though color sorts
// first. A level of 2.5 is an "invalid type", while 2147483648, one past the i32 maximum, is an
// "invalid value". The fmt formats double each literal brace. Row names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, ClearanceRecordTable,
    ::testing::Values(
        // ---- profiles: a map of records ----
        Case{"ProfilesNone", profiles, R"({"success":true})",
             R"({"success":true,"profiles":null,"auto_suggest_enabled":null,"error":null})", true},
        Case{"ProfilesNull", profiles, R"({"success":true,"profiles":null,"auto_suggest_enabled":false})",
             R"({"success":true,"profiles":null,"auto_suggest_enabled":false,"error":null})", true},
        Case{"ProfilesEmptyMap", profiles, R"({"success":true,"profiles":{}})",
             R"({"success":true,"profiles":{},"auto_suggest_enabled":null,"error":null})", true},
        // Both forms of a profile; an extra key is dropped; the key is not compared with the name.
        Case{"ProfilesBothForms", profiles,
             fmt::format(R"({{"success":true,"profiles":{{"public":{},"family":{}}},"auto_suggest_enabled":true}})",
                         std::string(kPublic).insert(1, R"("own_flag":true,)"), kFamilyArray),
             fmt::format(R"({{"success":true,"profiles":{{"family":{},"public":{}}},"auto_suggest_enabled":true,"error":null}})",
                         kFamily, kPublic),
             true},
        Case{"ProfileKeyAndNameIndependent", profiles,
             R"({"success":true,"profiles":{"public":["trusted",-1,"d",[],[],[],"i","#000000"]}})",
             R"({"success":true,"profiles":{"public":{"name":"trusted","level":-1,"description":"d","categories":[],)"
             R"("fields":[],"excluded_fields":[],"icon":"i","color":"#000000"}},"auto_suggest_enabled":null,"error":null})",
             true},
        Case{"ProfilesFailureReply", profiles, R"({"success":false,"error":"no velm"})",
             R"({"success":false,"profiles":null,"auto_suggest_enabled":null,"error":"no velm"})", true},
        Case{"ProfilesArray4", profiles, "[true,null,null,null]",
             R"({"success":true,"profiles":null,"auto_suggest_enabled":null,"error":null})", true},
        Case{"ProfilesArray1", profiles, "[true]",
             "invalid length 1, expected struct ClearanceProfilesResponse with 4 elements", false},
        Case{"ProfilesArray5", profiles, "[true,null,null,null,1]",
             "invalid length 5, expected fewer elements in array", false},
        Case{"ProfilesAList", profiles, R"({"success":true,"profiles":[]})", "invalid type: sequence, expected a map",
             false},
        Case{"ProfileEntryNull", profiles, R"({"success":true,"profiles":{"none":null}})",
             "invalid type: null, expected struct ClearanceProfileData", false},
        Case{"ProfileEntryText", profiles, R"({"success":true,"profiles":{"none":"none"}})",
             R"(invalid type: string "none", expected struct ClearanceProfileData)", false},
        Case{"ProfileWithoutIconAndColor", profiles,
             R"({"success":true,"profiles":{"x":{"name":"x","level":0,"description":"d","categories":[],"fields":[],"excluded_fields":[]}}})",
             "missing field `icon`", false},
        Case{"ProfileArray7", profiles, R"({"success":true,"profiles":{"x":["x",0,"d",[],[],[],"i"]}})",
             "invalid length 7, expected struct ClearanceProfileData with 8 elements", false},
        Case{"ProfileArray9", profiles, R"({"success":true,"profiles":{"x":["x",0,"d",[],[],[],"i","c",1]}})",
             "invalid length 9, expected fewer elements in array", false},
        Case{"ProfileLevelTooLarge", profiles, R"({"success":true,"profiles":{"x":["x",2147483648,"d",[],[],[],"i","c"]}})",
             "invalid value: integer `2147483648`, expected i32", false},
        Case{"ProfileLevelFraction", profiles, R"({"success":true,"profiles":{"x":["x",2.5,"d",[],[],[],"i","c"]}})",
             "invalid type: floating point `2.5`, expected i32", false},
        // The first bad profile in key order fails the whole reply.
        Case{"FirstBadProfileInKeyOrder", profiles,
             R"({"success":true,"profiles":{"b":["b",0,"d",[],[5],[],"i","c"],"a":["a",0,"d",[],[],[],"i"]}})",
             "invalid length 7, expected struct ClearanceProfileData with 8 elements", false},
        Case{"ProfilesSuccessMissing", profiles, R"({"profiles":{}})", "missing field `success`", false},
        // ---- setting clearance ----
        Case{"SetEmptyGrantsKept", set, R"({"success":true,"field_grants":[],"clearance_profile":"social"})",
             R"({"success":true,"clearance_profile":"social","field_grants":[],"field_denials":null,"error":null})", true},
        Case{"SetArray5", set, R"([false,null,["email"],["medical"],"locked"])",
             R"({"success":false,"clearance_profile":null,"field_grants":["email"],"field_denials":["medical"],"error":"locked"})",
             true},
        Case{"SetArray4", set, "[true,null,null,null]",
             "invalid length 4, expected struct SetClearanceResponse with 5 elements", false},
        Case{"SetGrantNotText", set, R"({"success":true,"field_grants":["email",3]})",
             "invalid type: integer `3`, expected a string", false},
        // ---- suggestion ----
        Case{"Suggestion", suggestion,
             R"({"success":true,"current_profile":"public","suggested_profile":"social","reason":"met often"})",
             R"({"success":true,"current_profile":"public","suggested_profile":"social","reason":"met often","error":null})",
             true},
        Case{"SuggestionWithoutSuccess", suggestion, R"({"suggested_profile":"social","error":"x"})",
             "missing field `success`", false},
        Case{"SuggestionArray6", suggestion, "[true,null,null,null,null,null]",
             "invalid length 6, expected fewer elements in array", false},
        // ---- pending requests: a list of records ----
        Case{"RequestsBothForms", requests, fmt::format(R"({{"success":true,"requests":[{},{}]}})", kRequest, kRequestArray),
             fmt::format(R"({{"success":true,"requests":[{},{}],"error":null}})", kRequestWritten, kRequestArrayWritten),
             true},
        Case{"RequestsEmpty", requests, R"({"success":true,"requests":[]})",
             R"({"success":true,"requests":[],"error":null})", true},
        Case{"RequestsFailureShape", requests, R"({"success":false,"error":"locked"})", "missing field `requests`", false},
        Case{"RequestsNull", requests, R"({"success":true,"requests":null})", "invalid type: null, expected a sequence",
             false},
        Case{"RequestsElementNull", requests, R"({"success":true,"requests":[null]})",
             "invalid type: null, expected struct ClearanceRequestData", false},
        Case{"RequestElementArray11", requests, R"({"success":true,"requests":[["r","i","n","l",[],null,"s",1,2,null,null]]})",
             "invalid length 11, expected struct ClearanceRequestData with 12 elements", false},
        Case{"RequestElementArray13", requests,
             R"({"success":true,"requests":[["r","i","n","l",[],null,"s",1,2,null,null,null,0]]})",
             "invalid length 13, expected fewer elements in array", false},
        Case{"RequestLacksIdAndStatus", requests,
             R"({"success":true,"requests":[{"requester_id":"i","requester_name":"n","requested_level":"l","requested_categories":[],"created_at":1,"expires_at":2}]})",
             "missing field `request_id`", false},
        Case{"RequestCreatedNegative", requests, R"({"success":true,"requests":[["r","i","n","l",[],null,"s",-1,2,null,null,null]]})",
             "invalid value: integer `-1`, expected u64", false},
        Case{"RequestCreatedFraction", requests, R"({"success":true,"requests":[["r","i","n","l",[],null,"s",1.5,2,null,null,null]]})",
             "invalid type: floating point `1.5`, expected u64", false},
        Case{"RequestsArray2", requests, R"([true,[]])",
             "invalid length 2, expected struct ClearanceRequestsResponse with 3 elements", false},
        // ---- one request ----
        Case{"RequestNull", request, R"({"success":true,"request":null})",
             R"({"success":true,"request":null,"error":null})", true},
        Case{"RequestFromArray", request, fmt::format(R"([true,{},null])", kRequestArray),
             fmt::format(R"({{"success":true,"request":{},"error":null}})", kRequestArrayWritten), true},
        Case{"RequestFailureShape", request, R"({"success":false,"error":"locked"})",
             R"({"success":false,"request":null,"error":"locked"})", true},
        Case{"RequestNotARecord", request, R"({"success":true,"request":"r1"})",
             R"(invalid type: string "r1", expected struct ClearanceRequestData)", false},
        Case{"RequestResponseNotARecord", request, "5", "invalid type: integer `5`, expected struct ClearanceRequestResponse",
             false},
        // ---- audit log: entries held as received ----
        Case{"AuditEntriesUnchanged", audit,
             R"({"success":true,"entries":[{"b":1,"a":[null]},3,"x",null,true],"count":9})",
             R"({"success":true,"entries":[{"a":[null],"b":1},3,"x",null,true],"count":9,"error":null})", true},
        Case{"AuditFailureShape", audit, R"({"success":false,"error":"locked"})",
             R"({"success":false,"entries":null,"count":null,"error":"locked"})", true},
        Case{"AuditNegativeCount", audit, R"({"success":true,"entries":[],"count":-2147483648})",
             R"({"success":true,"entries":[],"count":-2147483648,"error":null})", true},
        Case{"AuditCountTooLarge", audit, R"({"success":true,"count":2147483648})",
             "invalid value: integer `2147483648`, expected i32", false},
        Case{"AuditEntriesAnObject", audit, R"({"success":true,"entries":{}})", "invalid type: map, expected a sequence",
             false},
        // Of two bad members, the one whose key sorts first.
        Case{"AuditErrorBeforeSuccess", audit, R"({"success":"yes","error":5})",
             "invalid type: integer `5`, expected a string", false},
        Case{"AuditArray3", audit, "[true,[],1]", "invalid length 3, expected struct AuditLogResponse with 4 elements",
             false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
