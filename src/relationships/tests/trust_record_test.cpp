// The timeline, trust personality, difficulty and preset records.

#include <gtest/gtest.h>

#include "record_table.hpp"

#include <functional>
#include <ostream>
#include <string>

#include "relationships/trust.hpp"

namespace {

using model::json;

using Case = model::testing::RecordCase;
using model::testing::reader;

// Points keep the order they were sent in, and one bad point fails the whole reply. When several
// fields are missing, the first in declared order is reported: an object with only error lacks
// both success and timeline, and the message names success. A timestamp of -1 is an integer but
// outside u64, so it fails as an invalid value, not an invalid type.
const auto timeline = reader(model::from_json<relationships::TimelineResponse>);
// A record with a single field still has an array form, and it takes exactly one element: [] is
// too short and two strings are too many. Empty text is a valid profile and is written back
// unchanged, whereas null is refused. Unknown members such as weights are dropped.
const auto trust = reader(model::from_json<relationships::TrustPersonalityResponse>);
// Both texts are required and the record has no success or error member. A failure reply from the
// backend therefore does not read as a record: the caller gets "missing field `difficulty`", and
// the backend's own error text is not part of that message.
const auto settings = reader(model::from_json<relationships::RelationshipSettingsResponse>);
// The reply is the map itself, with no success member around it, so {} is a valid empty result
// while [] and null fail. Presets are held by key and written in key order, so long comes out
// before quick even when sent after it. The name inside a preset plays no part in this, as the
// extreme case shows.
const auto presets = reader(model::from_json<relationships::DifficultyPresets>);

// An empty fixture for the four record kinds of this table. What differs between them, the reader
// and the expected text, travels in the case, so a new record kind needs another reader and its
// rows but no new fixture.
class TrustRecordTable : public ::testing::TestWithParam<Case> {};

// The same body serves good and bad input. A row ending in true compares the written JSON and one
// ending in false the error text, so changing a message in the record reader breaks rows here even
// when the same inputs are still refused.
TEST_P(TrustRecordTable, ReadsAndWrites) { model::testing::check_record_case(GetParam()); }

// Shows how scores pass through float. The friendship value 1e39 is beyond the largest float,
// about 3.4e38, yet the read succeeds. The whole number 50 is accepted as a score, and the
// negative affection shows that scores are not limited to zero and above.
const char* const kPoint = R"({"block_number":7,"timestamp":1760000000,"trust":50,"compatibility":0.7,"friendship":1e39,"affection":-3.5})";
// What kPoint must become, so the two have to be changed together. JSON has no number for a value
// outside float's range, so friendship is written as null. Scores gain a decimal part, 50 becoming
// 50.0, while block_number and timestamp stay integers. 0.7 must come out in its short form, not
// with the extra digits of a float widened to double.
const char* const kPointWritten =
    R"({"block_number":7,"timestamp":1760000000,"trust":50.0,"compatibility":0.7,"friendship":null,"affection":-3.5})";

// Where a row is built with fmt::format, doubled braces stand for literal ones and {} takes a
// point; the inserted JSON is not scanned again, so its own braces stay single. The count rows
// test both ends of i32: 2147483647 and -2147483648 read, one step further fails as an invalid
// value, and 2.5 fails as an invalid type. In the last row normal is sent first with a text count,
// but long sorts before it, so the error is long's length of 3.
INSTANTIATE_TEST_SUITE_P(
    Records, TrustRecordTable,
    ::testing::Values(
        // ---- timeline ----
        Case{"TimelineEmpty", timeline, R"({"success":true,"timeline":[]})",
             R"({"success":true,"timeline":[],"error":null})", true},
        Case{"TimelinePointsInOrderBothForms", timeline,
             fmt::format(R"({{"success":true,"timeline":[{},[1,2,3,4,5,6]],"error":"late","x":1}})", kPoint),
             fmt::format(R"({{"success":true,"timeline":[{},{}],"error":"late"}})", kPointWritten,
                         R"({"block_number":1,"timestamp":2,"trust":3.0,"compatibility":4.0,"friendship":5.0,"affection":6.0})"),
             true},
        Case{"TimelineMissing", timeline, R"({"success":true})", "missing field `timeline`", false},
        Case{"TimelineSuccessReportedFirst", timeline, R"({"error":"x"})", "missing field `success`", false},
        Case{"TimelineNotAList", timeline, R"({"success":true,"timeline":{}})", "invalid type: map, expected a sequence",
             false},
        Case{"TimelineArray2", timeline, "[true,[]]", "invalid length 2, expected struct TimelineResponse with 3 elements",
             false},
        Case{"TimelineArray3", timeline, "[true,[],null]", R"({"success":true,"timeline":[],"error":null})", true},
        Case{"TimelineArray4", timeline, "[true,[],null,1]", "invalid length 4, expected fewer elements in array", false},
        Case{"TimelinePointANumber", timeline, R"({"success":true,"timeline":[3]})",
             "invalid type: integer `3`, expected struct TimelineDataPoint", false},
        Case{"TimelinePointNegativeTime", timeline,
             R"({"success":true,"timeline":[{"block_number":1,"timestamp":-1,"trust":1,"compatibility":1,"friendship":1,"affection":1}]})",
             "invalid value: integer `-1`, expected u64", false},
        Case{"TimelinePointMissingScore", timeline,
             R"({"success":true,"timeline":[{"block_number":1,"timestamp":1,"trust":1,"friendship":1}]})",
             "missing field `compatibility`", false},
        Case{"TimelinePointArray5", timeline, R"({"success":true,"timeline":[[1,2,3,4,5]]})",
             "invalid length 5, expected struct TimelineDataPoint with 6 elements", false},
        Case{"TimelineNull", timeline, "null", "invalid type: null, expected struct TimelineResponse", false},
        // ---- trust personality ----
        Case{"TrustObject", trust, R"({"trust_profile":"cautious","weights":{}})", R"({"trust_profile":"cautious"})", true},
        Case{"TrustEmptyText", trust, R"({"trust_profile":""})", R"({"trust_profile":""})", true},
        Case{"TrustArray1", trust, R"(["balanced"])", R"({"trust_profile":"balanced"})", true},
        Case{"TrustArray0", trust, "[]", "invalid length 0, expected struct TrustPersonalityResponse with 1 element", false},
        Case{"TrustArray2", trust, R"(["balanced","social"])", "invalid length 2, expected fewer elements in array", false},
        Case{"TrustMissing", trust, R"({"success":true})", "missing field `trust_profile`", false},
        Case{"TrustNullProfile", trust, R"({"trust_profile":null})", "invalid type: null, expected a string", false},
        // ---- difficulty ----
        Case{"SettingsObject", settings, R"({"description":"Years","difficulty":"long"})",
             R"({"difficulty":"long","description":"Years"})", true},
        Case{"SettingsArray", settings, R"(["quick","Days"])", R"({"difficulty":"quick","description":"Days"})", true},
        Case{"SettingsArray1", settings, R"(["quick"])",
             "invalid length 1, expected struct RelationshipSettingsResponse with 2 elements", false},
        Case{"SettingsMissingDescription", settings, R"({"difficulty":"long"})", "missing field `description`", false},
        Case{"SettingsFailureShapeFails", settings, R"({"success":false,"error":"no user"})",
             "missing field `difficulty`", false},
        // ---- presets ----
        Case{"PresetsEmpty", presets, "{}", "{}", true},
        Case{"PresetsBothForms", presets,
             R"({"quick":{"name":"Quick","description":"Days","min_interactions":{"acquaintance":1,"friend":3,"close_friend":6,"best_friend":10},"x":0},)"
             R"("long":["Long","Years",[5,20,60,150]]})",
             R"({"long":{"name":"Long","description":"Years","min_interactions":{"acquaintance":5,"friend":20,"close_friend":60,"best_friend":150}},)"
             R"("quick":{"name":"Quick","description":"Days","min_interactions":{"acquaintance":1,"friend":3,"close_friend":6,"best_friend":10}}})",
             true},
        Case{"PresetsKeyIndependentOfName", presets,
             R"({"extreme":["Something else","d",[-1,0,2147483647,-2147483648]]})",
             R"({"extreme":{"name":"Something else","description":"d","min_interactions":{"acquaintance":-1,"friend":0,"close_friend":2147483647,"best_friend":-2147483648}}})",
             true},
        Case{"PresetsArrayFails", presets, "[]", "invalid type: sequence, expected a map", false},
        Case{"PresetsNullFails", presets, "null", "invalid type: null, expected a map", false},
        Case{"PresetsTextFails", presets, R"("quick")", R"(invalid type: string "quick", expected a map)", false},
        Case{"PresetWithoutCounts", presets, R"({"quick":{"name":"Q","description":"d"}})",
             "missing field `min_interactions`", false},
        Case{"PresetNotARecord", presets, R"({"quick":5})", "invalid type: integer `5`, expected struct DifficultyPreset",
             false},
        Case{"PresetArray2", presets, R"({"quick":["Q","d"]})",
             "invalid length 2, expected struct DifficultyPreset with 3 elements", false},
        Case{"CountsNotARecord", presets, R"({"quick":["Q","d",true]})",
             "invalid type: boolean `true`, expected struct MinInteractionsMap", false},
        Case{"CountsArray3", presets, R"({"quick":["Q","d",[1,2,3]]})",
             "invalid length 3, expected struct MinInteractionsMap with 4 elements", false},
        Case{"CountFraction", presets, R"({"quick":["Q","d",[1,2.5,3,4]]})",
             "invalid type: floating point `2.5`, expected i32", false},
        Case{"CountTooLarge", presets, R"({"quick":["Q","d",[1,2,2147483648,4]]})",
             "invalid value: integer `2147483648`, expected i32", false},
        Case{"CountTooSmall", presets, R"({"quick":["Q","d",[1,2,3,-2147483649]]})",
             "invalid value: integer `-2147483649`, expected i32", false},
        Case{"CountMissing", presets, R"({"quick":["Q","d",{"acquaintance":1,"close_friend":2,"best_friend":3}]})",
             "missing field `friend`", false},
        // The first bad member in key order fails the whole map.
        Case{"FirstBadPresetInKeyOrder", presets, R"({"normal":["N","d",[1,2,3,"x"]],"long":["L","d",[1,2,3]]})",
             "invalid length 3, expected struct MinInteractionsMap with 4 elements", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
