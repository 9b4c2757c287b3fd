// The clearance, clearance request, tag and trait commands through the dispatcher, against the fake
// backend: the request lines they send, the checks that refuse a call before anything is sent, and
// the parse-failure text of each command.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::CallProbe;
using shell::testing::ManualRunner;

// A profile in array form, its eight values in the order of the record's fields. The empty list is
// spelled json::array() because bare braces would make a null. The Profiles case expects it back
// as an object with named fields, so it also covers the change from one form to the other.
const json kPublicProfile = {"public", 1, "Name and occupation only", {"standard"}, {"name"}, json::array(), "🌐", "#888888"};
// A request in object form that leaves out reason, resolved_at, resolved_by and denial_reason, so
// that the cases using it show what becomes of absent optional fields.
const json kPendingRequest = {{"request_id", "r1"},   {"requester_id", "velm-9"}, {"requester_name", "Cy"},
                       {"requested_level", "social"}, {"requested_categories", {"social"}}, {"status", "pending"},
                       {"created_at", 1},     {"expires_at", 2}};
// The same request as the page receives it: the four absent fields are written as null, and the
// keys stand in the record's order. The cases compare text, not parsed JSON, so a change in the
// order of the fields breaks them.
const std::string kPendingRequestWritten =
    R"({"request_id":"r1","requester_id":"velm-9","requester_name":"Cy","requested_level":"social",)"
    R"("requested_categories":["social"],"reason":null,"status":"pending","created_at":1,"expires_at":2,)"
    R"("resolved_at":null,"resolved_by":null,"denial_reason":null})";

// Prepares one readable reply for each of the eleven commands tested here, so a case that only
// looks at the request line still gets a result. The suites below derive from it, and the
// unreadable-reply suite puts its own reply in place of one of these.
class ClearanceCommands : public shell::testing::CommandTest {
 protected:
  // The base class sets up first, since the replies are handed to the backend it provides.
  void SetUp() override {
    CommandTest::SetUp();
    // The replies are keyed by the dashed request name, not by the command's name. They mix both
    // forms on purpose of coverage: remove-relationship-tag answers with a bare array of four
    // values (success, tags, removed, error), and the trait "warm" is an array of six, one short
    // of its seven fields, so is_warning has to come out false. The audit entries hold an object
    // with its keys out of order and a plain 7, which shows that an entry need not be a record.
    answer_with({
        {"get-clearance-profiles", {{"success", true}, {"profiles", {{"public", kPublicProfile}}}}},
        {"set-relationship-clearance", {{"success", true}, {"clearance_profile", "social"}, {"field_grants", json::array()}}},
        {"suggest-clearance", {{"success", true}, {"suggested_profile", "trusted"}, {"reason", "met often"}}},
        {"get-clearance-audit-log", {{"success", true}, {"entries", {{{"b", 1}, {"a", 2}}, 7}}, {"count", 5}}},
        {"get-pending-clearance-requests", {{"success", true}, {"requests", {kPendingRequest}}}},
        {"approve-clearance-request", {{"success", true}, {"request", kPendingRequest}}},
        {"deny-clearance-request", {{"success", false}, {"error", "already resolved"}}},
        {"add-relationship-tag", {{"success", true}, {"tags", {"close"}}}},
        {"remove-relationship-tag", {true, json::array(), true, nullptr}},
        {"get-available-tags", {{"success", true}, {"tags", json::object()}}},
        {"get-trait-definitions",
         {{"success", true}, {"traits", {{"warm", {"Warm", "social", "Kind", "🔥", "#f00", "positive"}}}}}},
    });
  }
};

using shell::testing::with;

using shell::testing::kUV;
// The smallest body set_relationship_clearance accepts; the two lists and the days are left for
// the cases to add.
const json kSet = with(kUV, {{"entityId", "velm-2"}, {"profile", "social"}, {"password", "pw"}});
// The password is required for the audit log, so it belongs to the base body, while limit and
// entityFilter are added by the cases.
const json kAudit = with(kUV, {{"password", "pw"}});
// Serves both approve and deny. It has no password, so a case using it as it stands expects the
// empty password among the secrets.
const json kApprove = with(kUV, {{"requestId", "r1"}});
// Serves both adding and removing a tag, which take the same arguments.
const json kTag = with(kUV, {{"entityId", "velm-2"}, {"tag", "close"}, {"password", "pw"}});
// Used in two roles: as the secrets map a request should carry, and as an extra argument merged
// into a body.
const json kPw = {{"password", "pw"}};
using shell::testing::kNoSecrets;
// What a command with an optional password sends when none is given: the key is there with the
// empty text, which differs from kNoSecrets, where no password is sent.
const json kEmptyPw = {{"password", ""}};

// One accepted call: what the page passes in, the request line that must come out, and optionally
// the result. Since args is compared as a whole, it pins the number of values as well as their
// order, including the empty texts that hold a place.
struct ClearanceLineCase {
  std::string name;
  std::string command;
  json body;
  json args;     // the request line's positional values
  json secrets;  // and its secrets map
  std::string result;  // the command's result as the page receives it; empty: not compared
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case is printed as raw bytes instead of its name.
void PrintTo(const ClearanceLineCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter through WithParamInterface, because TestWithParam would
// bring a second ::testing::Test base beside the one the fixture already has.
class ClearanceRequestLines : public ClearanceCommands, public ::testing::WithParamInterface<ClearanceLineCase> {};

// Runs the call once for its request line and result, then hands the same body to expect_marks for
// the way the request is to be run. The subcommand is derived from the command's name, as
// get_clearance_profiles gives get-clearance-profiles, so a row sent under another name fails
// here.
TEST_P(ClearanceRequestLines, SendsItsLine) {
  const auto& c = GetParam();
  const auto answer = expect_line(c.command, c.body, line(shell::testing::dashed(c.command), c.args, c.secrets));
  // Reads and settings writes: sent again after a lost connection, the runner's own 60 s, no rate
  // limit.
  shell::testing::expect_marks(c.command, c.body, {});
  // These two stop the case on failure: the result is dereferenced below, which needs a value to
  // be there. The error is printed so that a refused call tells why.
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  // Cases that vary only the request leave the result empty, as the prepared reply is the same and
  // another case already compares its text.
  if (!c.result.empty()) {
    EXPECT_EQ(*answer.raw_json, c.result);
  }
}

// For set_relationship_clearance the line always has seven values. With grants email and phone, no
// denials in an empty list and -3 days, the last three are ["email","phone"] as text, "[]" and
// "-3"; with none given they are three empty texts. An empty list and an absent one therefore
// differ on the line. The audit log drops what is not given instead: a filter alone becomes the
// third value, where a limit would otherwise stand. Zero days is a given value and is sent as "0".
// The largest i32 and u32 values mark the upper ends that are still accepted.
INSTANTIATE_TEST_SUITE_P(
    Clearance, ClearanceRequestLines,
    ::testing::Values(
        // A password among the arguments of a command without secrets is not sent.
        ClearanceLineCase{"Profiles", "get_clearance_profiles", with(kUV, kPw), {"u1", "v1"}, kNoSecrets,
                    R"({"success":true,"profiles":{"public":{"name":"public","level":1,"description":"Name and )"
                    R"(occupation only","categories":["standard"],"fields":["name"],"excluded_fields":[],"icon":"🌐",)"
                    R"("color":"#888888"}},"auto_suggest_enabled":null,"error":null})"},
        ClearanceLineCase{"SetRequiredOnly", "set_relationship_clearance", kSet,
                    {"u1", "v1", "velm-2", "social", "", "", ""}, kPw,
                    R"({"success":true,"clearance_profile":"social","field_grants":[],"field_denials":null,"error":null})"},
        ClearanceLineCase{"SetNullsAreNotGiven", "set_relationship_clearance",
                    with(kSet, {{"fieldGrants", nullptr}, {"fieldDenials", nullptr}, {"expiresInDays", nullptr}}),
                    {"u1", "v1", "velm-2", "social", "", "", ""}, kPw, ""},
        ClearanceLineCase{"SetListsAndDays", "set_relationship_clearance",
                    with(kSet, {{"fieldGrants", {"email", "phone"}}, {"fieldDenials", json::array()}, {"expiresInDays", -3}}),
                    {"u1", "v1", "velm-2", "social", R"(["email","phone"])", "[]", "-3"}, kPw, ""},
        ClearanceLineCase{"SetEscapedGrantAndZeroDays", "set_relationship_clearance",
                    with(kSet, {{"fieldGrants", {"a\"b\\c", "é"}}, {"expiresInDays", 0}}),
                    {"u1", "v1", "velm-2", "social", R"(["a\"b\\c","é"])", "", "0"}, kPw, ""},
        // Only the days given: the lists keep their places.
        ClearanceLineCase{"SetDaysOnly", "set_relationship_clearance", with(kSet, {{"expiresInDays", 2147483647}}),
                    {"u1", "v1", "velm-2", "social", "", "", "2147483647"}, kPw, ""},
        ClearanceLineCase{"Suggest", "suggest_clearance", with(kUV, {{"entityId", "-person"}, {"password", "x"}}),
                    {"u1", "v1", "-person"}, kNoSecrets,
                    R"({"success":true,"current_profile":null,"suggested_profile":"trusted","reason":"met often","error":null})"},
        ClearanceLineCase{"AuditNoOptions", "get_clearance_audit_log", kAudit, {"u1", "v1"}, kPw,
                    R"({"success":true,"entries":[{"a":2,"b":1},7],"count":5,"error":null})"},
        ClearanceLineCase{"AuditLimitOnly", "get_clearance_audit_log", with(kAudit, {{"limit", 20}}), {"u1", "v1", "20"}, kPw, ""},
        ClearanceLineCase{"AuditFilterOnly", "get_clearance_audit_log", with(kAudit, {{"entityFilter", "velm-2"}}),
                    {"u1", "v1", "velm-2"}, kPw, ""},
        ClearanceLineCase{"AuditBoth", "get_clearance_audit_log",
                    with(kAudit, {{"limit", -1}, {"entityFilter", "velm-2"}}), {"u1", "v1", "-1", "velm-2"}, kPw, ""},
        // An empty filter is given: sent as it is, and not refused as an identifier.
        ClearanceLineCase{"AuditEmptyFilter", "get_clearance_audit_log", with(kAudit, {{"entityFilter", ""}, {"limit", nullptr}}),
                    {"u1", "v1", ""}, kPw, ""},
        // ---- requests ----
        ClearanceLineCase{"PendingWithoutPassword", "get_pending_clearance_requests", kUV, {"u1", "v1"}, kEmptyPw,
                    R"({"success":true,"requests":[)" + kPendingRequestWritten + R"(],"error":null})"},
        ClearanceLineCase{"PendingWithPassword", "get_pending_clearance_requests", with(kUV, kPw), {"u1", "v1"}, kPw, ""},
        ClearanceLineCase{"ApproveWithoutDays", "approve_clearance_request", kApprove, {"u1", "v1", "r1", ""}, kEmptyPw,
                    R"({"success":true,"request":)" + kPendingRequestWritten + R"(,"error":null})"},
        ClearanceLineCase{"ApproveNullDays", "approve_clearance_request",
                    with(kApprove, {{"expiresInDays", nullptr}, {"password", nullptr}}), {"u1", "v1", "r1", ""}, kEmptyPw, ""},
        ClearanceLineCase{"ApproveZeroDays", "approve_clearance_request", with(kApprove, {{"expiresInDays", 0}, {"password", "pw"}}),
                    {"u1", "v1", "r1", "0"}, kPw, ""},
        ClearanceLineCase{"ApproveMostDays", "approve_clearance_request", with(kApprove, {{"expiresInDays", 4294967295u}}),
                    {"u1", "v1", "r1", "4294967295"}, kEmptyPw, ""},
        // A reply with success false is a result.
        ClearanceLineCase{"DenyWithoutReason", "deny_clearance_request", kApprove, {"u1", "v1", "r1", ""}, kEmptyPw,
                    R"({"success":false,"request":null,"error":"already resolved"})"},
        ClearanceLineCase{"DenyEmptyReason", "deny_clearance_request", with(kApprove, {{"reason", ""}}), {"u1", "v1", "r1", ""},
                    kEmptyPw, ""},
        ClearanceLineCase{"DenyWithReason", "deny_clearance_request", with(kApprove, {{"reason", "-too soon"}, {"password", "pw"}}),
                    {"u1", "v1", "r1", "-too soon"}, kPw, ""},
        // ---- tags and traits ----
        ClearanceLineCase{"AddTag", "add_relationship_tag", kTag, {"u1", "v1", "velm-2", "close"}, kPw,
                    R"({"success":true,"tags":["close"],"removed":null,"error":null})"},
        // The tag is a label, not an identifier; an empty password is still sent.
        ClearanceLineCase{"AddTagAnyText", "add_relationship_tag", with(kTag, {{"tag", "../x y"}, {"password", ""}}),
                    {"u1", "v1", "velm-2", "../x y"}, kEmptyPw, ""},
        ClearanceLineCase{"RemoveTag", "remove_relationship_tag", kTag, {"u1", "v1", "velm-2", "close"}, kPw,
                    R"({"success":true,"tags":[],"removed":true,"error":null})"},
        ClearanceLineCase{"AvailableTags", "get_available_tags", kUV, {"u1", "v1"}, kNoSecrets,
                    R"({"success":true,"tags":{},"error":null})"},
        ClearanceLineCase{"TraitDefinitions", "get_trait_definitions", with(kUV, kPw), {"u1", "v1"}, kNoSecrets,
                    R"({"success":true,"traits":{"warm":{"name":"Warm","category":"social","description":"Kind",)"
                    R"("icon":"🔥","color":"#f00","polarity":"positive","is_warning":false}},"error":null})"}),
    [](const auto& info) { return info.param.name; });

using shell::testing::RefusedCase;

// Keeps the prepared replies of the fixture, so a call that wrongly got through would be answered
// normally and be noticed as not refused.
class ClearanceRefused : public ClearanceCommands, public ::testing::WithParamInterface<RefusedCase> {};

// The whole error text is compared, because it is what the page receives. The body of each case is
// valid apart from the arguments it is about, so the text can only come from the check under test.
TEST_P(ClearanceRefused, FailsWithItsTextAndSendsNothing) { expect_refused(GetParam().command, GetParam().body, GetParam().error); }

// One text covers a slash, a backslash and a leading "/", so the cases for entity ids share it. It
// names the argument as entity_id, although the page passes entityId.
const std::string kEntitySlash = "entity_id contains invalid characters (path traversal attempt)";

// Builds the text for an argument that is missing or of the wrong kind. With limit,
// get_clearance_audit_log and a reason it gives "invalid args `limit` for command
// `get_clearance_audit_log`: " followed by the reason. The key keeps the page's spelling here,
// unlike in the identifier checks, which write entity_id.
std::string arg_error(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// Several cases sit one step past a limit: 257 characters where 256 are allowed, 2147483648 for an
// i32 and 4294967296 for a u32. The two day counts differ in type: -1 is refused for an approval,
// which takes a u32, while the suite above sends -3 for set_relationship_clearance, which takes an
// i32. A case with more than one bad identifier shows the order, since just the first is reported:
// with userId "..", an empty velmId and an empty entityId, the text is about user_id. Numbers are
// not read from text, so "7" and "20" are refused.
INSTANTIATE_TEST_SUITE_P(
    Checks, ClearanceRefused,
    ::testing::Values(
        // Entity ids are identifiers in every command that names one.
        RefusedCase{"SetEntitySlash", "set_relationship_clearance", with(kSet, {{"entityId", "velm/2"}}), kEntitySlash},
        RefusedCase{"SetEntityEmpty", "set_relationship_clearance", with(kSet, {{"entityId", ""}}),
                    "entity_id cannot be empty"},
        RefusedCase{"SuggestEntitySlash", "suggest_clearance", with(kUV, {{"entityId", "a/b"}}), kEntitySlash},
        RefusedCase{"AddTagEntitySlash", "add_relationship_tag", with(kTag, {{"entityId", "/etc"}}), kEntitySlash},
        RefusedCase{"RemoveTagEntityBackslash", "remove_relationship_tag", with(kTag, {{"entityId", "a\\b"}}),
                    kEntitySlash},
        RefusedCase{"AuditFilterSlash", "get_clearance_audit_log", with(kAudit, {{"entityFilter", "velm/2"}}),
                    "entity_filter contains invalid characters (path traversal attempt)"},
        RefusedCase{"AuditFilterControl", "get_clearance_audit_log", with(kAudit, {{"entityFilter", "v\n"}}),
                    "entity_filter contains invalid control characters"},
        RefusedCase{"ApproveRequestEmpty", "approve_clearance_request", with(kApprove, {{"requestId", ""}}),
                    "request_id cannot be empty"},
        RefusedCase{"DenyRequestDots", "deny_clearance_request", with(kApprove, {{"requestId", "..r1"}}),
                    "request_id contains invalid characters (path traversal attempt)"},
        // A request id is never taken for a flag.
        RefusedCase{"ApproveRequestFlag", "approve_clearance_request", with(kApprove, {{"requestId", "--all"}}),
                    "request_id cannot begin with \"-\""},
        RefusedCase{"DenyRequestFlag", "deny_clearance_request", with(kApprove, {{"requestId", "-h"}}),
                    "request_id cannot begin with \"-\""},
        RefusedCase{"RequestTooLong", "approve_clearance_request", with(kApprove, {{"requestId", std::string(257, 'r')}}),
                    "request_id is too long (max 256 characters)"},
        // The order: user, velm, then the record's own id.
        RefusedCase{"UserFirst", "set_relationship_clearance", with(kSet, {{"userId", ".."}, {"velmId", ""}, {"entityId", ""}}),
                    "user_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"VelmBeforeEntity", "suggest_clearance", with(kUV, {{"velmId", ""}, {"entityId", "a/b"}}),
                    "velm_id cannot be empty"},
        RefusedCase{"VelmBeforeRequest", "deny_clearance_request", with(kApprove, {{"velmId", "v\x7f"}, {"requestId", ""}}),
                    "velm_id contains invalid control characters"},
        RefusedCase{"UserTooLong", "get_pending_clearance_requests", with(kUV, {{"userId", std::string(257, 'u')}}),
                    "user_id is too long (max 256 characters)"},
        RefusedCase{"ProfilesEmptyVelm", "get_clearance_profiles", with(kUV, {{"velmId", ""}}), "velm_id cannot be empty"},
        RefusedCase{"TraitsBadUser", "get_trait_definitions", with(kUV, {{"userId", "a/b"}}),
                    "user_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"TagsEmptyUser", "get_available_tags", with(kUV, {{"userId", ""}}), "user_id cannot be empty"},
        // Arguments of the wrong kind.
        RefusedCase{"DenialsAText", "set_relationship_clearance", with(kSet, {{"fieldDenials", "email"}}),
                    arg_error("fieldDenials", "set_relationship_clearance",
                              "invalid type: string \"email\", expected a sequence")},
        RefusedCase{"GrantsHoldANumber", "set_relationship_clearance", with(kSet, {{"fieldGrants", {"email", 3}}}),
                    arg_error("fieldGrants", "set_relationship_clearance", "invalid type: integer `3`, expected a string")},
        RefusedCase{"SetDaysTooLarge", "set_relationship_clearance", with(kSet, {{"expiresInDays", 2147483648}}),
                    arg_error("expiresInDays", "set_relationship_clearance",
                              "invalid value: integer `2147483648`, expected i32")},
        RefusedCase{"SetDaysFraction", "set_relationship_clearance", with(kSet, {{"expiresInDays", 1.5}}),
                    arg_error("expiresInDays", "set_relationship_clearance",
                              "invalid type: floating point `1.5`, expected i32")},
        RefusedCase{"SetNeedsPassword", "set_relationship_clearance", with(kUV, {{"entityId", "e"}, {"profile", "p"}}),
                    arg_error("password", "set_relationship_clearance",
                              "command set_relationship_clearance missing required key password")},
        RefusedCase{"ApproveNegativeDays", "approve_clearance_request", with(kApprove, {{"expiresInDays", -1}}),
                    arg_error("expiresInDays", "approve_clearance_request", "invalid value: integer `-1`, expected u32")},
        RefusedCase{"ApproveDaysTooLarge", "approve_clearance_request", with(kApprove, {{"expiresInDays", 4294967296}}),
                    arg_error("expiresInDays", "approve_clearance_request",
                              "invalid value: integer `4294967296`, expected u32")},
        RefusedCase{"ApproveDaysFraction", "approve_clearance_request", with(kApprove, {{"expiresInDays", 2.5}}),
                    arg_error("expiresInDays", "approve_clearance_request",
                              "invalid type: floating point `2.5`, expected u32")},
        RefusedCase{"ApproveDaysText", "approve_clearance_request", with(kApprove, {{"expiresInDays", "7"}}),
                    arg_error("expiresInDays", "approve_clearance_request", "invalid type: string \"7\", expected u32")},
        RefusedCase{"AuditLimitText", "get_clearance_audit_log", with(kAudit, {{"limit", "20"}}),
                    arg_error("limit", "get_clearance_audit_log", "invalid type: string \"20\", expected i32")},
        RefusedCase{"AuditFilterNumber", "get_clearance_audit_log", with(kAudit, {{"entityFilter", 2}}),
                    arg_error("entityFilter", "get_clearance_audit_log", "invalid type: integer `2`, expected a string")},
        RefusedCase{"AuditNeedsPassword", "get_clearance_audit_log", kUV,
                    arg_error("password", "get_clearance_audit_log",
                              "command get_clearance_audit_log missing required key password")},
        RefusedCase{"TagNeedsTag", "remove_relationship_tag", with(kUV, {{"entityId", "e"}, {"password", "p"}}),
                    arg_error("tag", "remove_relationship_tag", "command remove_relationship_tag missing required key tag")}),
    [](const auto& info) { return info.param.name; });

// One reply that cannot be read. The body is always acceptable, so the call gets as far as the
// backend, and error is the complete text including the opening that belongs to the command.
struct ClearanceReplyCase {
  std::string name;
  std::string command;
  json body;
  json reply;
  std::string error;
};

// Prints the case by name in a failure, as for ClearanceLineCase.
void PrintTo(const ClearanceReplyCase& c, std::ostream* os) { *os << c.name; }

// A separate suite from the refused calls, because here the request has gone out by the time the
// call fails, and the test counts it.
class ClearanceUnreadable : public ClearanceCommands, public ::testing::WithParamInterface<ClearanceReplyCase> {};

// Sets its reply after SetUp has run, so that it takes the place of the prepared one for this
// command, then makes the call. Failing to read a reply must not cause a second request: an
// approval, for example, may already have taken effect.
TEST_P(ClearanceUnreadable, FailsWithTheCommandsParseText) {
  const auto& c = GetParam();
  answer_with({{shell::testing::dashed(c.command), c.reply}});
  const auto answer = call(c.command, c.body);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, c.error);
  EXPECT_EQ(requests().size(), 1u);  // the request was carried out, once
}

// The openings differ by command. Those whose row gives "Parse error: " use it, the audit log has
// a text of its own, and pending, approve and deny use the default one with the request's name in
// it. In array form an optional field still needs its place: a tag update of three values fails
// although the missing fourth, error, may be null. PendingFailureShape fails because requests is
// required, whereas the deny reply in SetUp, also just success and error, reads because request is
// optional there.
INSTANTIATE_TEST_SUITE_P(
    Replies, ClearanceUnreadable,
    ::testing::Values(
        ClearanceReplyCase{"ProfilesNullEntry", "get_clearance_profiles", kUV, {{"success", true}, {"profiles", {{"none", nullptr}}}},
                  "Parse error: invalid type: null, expected struct ClearanceProfileData"},
        ClearanceReplyCase{"SetWithoutSuccess", "set_relationship_clearance", kSet, json::object(),
                  "Parse error: missing field `success`"},
        ClearanceReplyCase{"SuggestNotARecord", "suggest_clearance", with(kUV, {{"entityId", "e"}}), "trusted",
                  "Parse error: invalid type: string \"trusted\", expected struct ClearanceSuggestionResponse"},
        // The audit log's text names no subcommand.
        ClearanceReplyCase{"AuditEntriesAnObject", "get_clearance_audit_log", kAudit, {{"success", true}, {"entries", json::object()}},
                  "Failed to parse response: invalid type: map, expected a sequence"},
        ClearanceReplyCase{"PendingFailureShape", "get_pending_clearance_requests", kUV, {{"success", false}, {"error", "locked"}},
                  "Failed to parse get-pending-clearance-requests response: missing field `requests`"},
        ClearanceReplyCase{"ApproveShortArray", "approve_clearance_request", kApprove, {true, nullptr},
                  "Failed to parse approve-clearance-request response: invalid length 2, expected struct "
                  "ClearanceRequestResponse with 3 elements"},
        ClearanceReplyCase{"DenyWithoutSuccess", "deny_clearance_request", kApprove, {{"error", "x"}},
                  "Failed to parse deny-clearance-request response: missing field `success`"},
        ClearanceReplyCase{"AddTagWithoutSuccess", "add_relationship_tag", kTag, {{"tags", json::array()}},
                  "Parse error: missing field `success`"},
        ClearanceReplyCase{"RemoveTagShortArray", "remove_relationship_tag", kTag, {true, nullptr, nullptr},
                  "Parse error: invalid length 3, expected struct TagUpdateResponse with 4 elements"},
        ClearanceReplyCase{"TagWithoutDefaultFlag", "get_available_tags", kUV,
                  {{"success", true}, {"tags", {{"t", {{"name", "T"}, {"description", "d"}, {"icon", "i"}, {"color", "c"}}}}}},
                  "Parse error: missing field `is_default`"},
        ClearanceReplyCase{"TraitsAList", "get_trait_definitions", kUV, {{"success", true}, {"traits", json::array()}},
                  "Parse error: invalid type: sequence, expected a map"}),
    [](const auto& info) { return info.param.name; });

// The trait override has no command: the dispatcher does not know the name and leaves the call.
TEST(ClearanceRows, TraitOverrideIsUnknown) {
  // Declared before the dispatcher that is built with it, so it is destroyed after it.
  ManualRunner runner;
  // Takes the rows of the whole program, not just this group's, so the name is shown to be unknown
  // to every group.
  dispatch::Dispatcher d(shell::command_rows(), runner);
  // The lookup and the call are checked separately: first that no row has the name, then that
  // invoke reports the call as not taken.
  EXPECT_EQ(d.find("set_trait_override"), nullptr);
  CallProbe probe;
  // False means that the dispatcher did not take the call, which is different from taking it and
  // answering with an error.
  EXPECT_FALSE(d.invoke(probe.call("set_trait_override", {{"userId", "u1"}})));
}

// The checks in their order, and no check beyond the identifiers.
TEST(ClearanceRows, Guards) {
  using shell::testing::row;
  using C = std::vector<dispatch::IdCheck>;
  // Each check pairs the page's argument name with the name used in the error text. The expected
  // lists below are built from this one by adding a third check at the end, so comparing them also
  // pins that user comes before velm and both before the record's own id.
  const C uv{{"userId", "user_id"}, {"velmId", "velm_id"}};
  C entity = uv;
  entity.push_back({"entityId", "entity_id"});
  C request = uv;
  request.push_back({"requestId", "request_id"});
  // The filter is optional, yet its check is listed like the others; whether a filter was given or
  // is empty matters only when a call is made.
  C filter = uv;
  filter.push_back({"entityFilter", "entity_filter"});
  // These commands name no further record, so the two common checks must be all there is.
  for (const char* name : {"get_clearance_profiles", "get_pending_clearance_requests", "get_available_tags",
                           "get_trait_definitions"}) {
    // Vector equality covers number, order and both names of each check, so an extra check fails
    // as surely as a missing one. The command's name is printed because the loop shares one line.
    EXPECT_EQ(row(name).id_checks(), uv) << name;
  }
  // The commands that act on one relationship. The tag and the profile are absent from the
  // expected checks, since neither is treated as an identifier.
  for (const char* name : {"set_relationship_clearance", "suggest_clearance", "add_relationship_tag",
                           "remove_relationship_tag"}) {
    EXPECT_EQ(row(name).id_checks(), entity) << name;
  }
  // Approve and deny are held to the same list, so a check added to one of them alone shows up
  // here.
  EXPECT_EQ(row("approve_clearance_request").id_checks(), request);
  EXPECT_EQ(row("deny_clearance_request").id_checks(), request);
  EXPECT_EQ(row("get_clearance_audit_log").id_checks(), filter);
  // The nine commands whose only guards are identifier checks; approve and deny are left out
  // because they carry one more.
  for (const char* name : {"get_clearance_profiles", "set_relationship_clearance", "suggest_clearance",
                           "get_clearance_audit_log", "get_pending_clearance_requests", "add_relationship_tag",
                           "remove_relationship_tag", "get_available_tags", "get_trait_definitions"}) {
    // The identifier checks are counted among the guards, so equal sizes mean that there is no
    // guard of another kind. For suggest_clearance that is three of each.
    EXPECT_EQ(row(name).guards.size(), row(name).id_checks().size()) << name << ": no rate limit, no value check";
  }
  // The request id is also checked as a value that names a thing.
  for (const char* name : {"approve_clearance_request", "deny_clearance_request"}) {
    // Four guards against three identifier checks. The extra one comes from names("requestId") in
    // the row and is what refuses "--all" and "-h" in the cases above.
    EXPECT_EQ(row(name).guards.size(), row(name).id_checks().size() + 1) << name;
  }
}

}  // namespace
