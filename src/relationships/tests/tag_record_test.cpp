// The tag and trait records: the catalogue maps in both forms, the required and the defaulted flag
// of a definition, and the array lengths.

#include <gtest/gtest.h>

#include "record_table.hpp"

#include <functional>
#include <ostream>
#include <string>

#include "relationships/tags.hpp"

namespace {

using model::json;

using Case = model::testing::RecordCase;
using model::testing::reader;

// The array form needs a place for each of the four fields, even the ones that may be null:
// [true,null,null,null] reads, while [true,null,null] fails at length 3. In the object form only
// success must be sent. A missing tags, removed or error is written back as null, but a tags value
// that is neither null nor a list fails the read.
const auto update = reader(model::from_json<relationships::TagUpdateResponse>);
// One bad entry fails the whole catalogue reply, so a null tag or one without is_default is an
// error, not a skipped entry. With name and icon both missing, the error names name, the earlier
// field in declared order. Entries are written sorted by key: work is sent before close and comes
// out after it.
const auto tags = reader(model::from_json<relationships::TagsResponse>);
// The last field, is_warning, may be left out, so a trait array reads with six or seven elements.
// Five fail with a message that still asks for 7, and eight fail as too many. Absent and null
// differ here: leaving the flag out gives false, while sending null is an error because a boolean
// is expected.
const auto traits = reader(model::from_json<relationships::TraitsResponse>);

// The fixture holds no state, since each case carries its own reader, and that lets three reply
// types share one table. GoogleTest registers suites by name, so this name must stay different
// from those of other fixtures linked into the same test program, even though the class sits in an
// unnamed namespace.
class TagRecordTable : public ::testing::TestWithParam<Case> {};

// Runs once per row of the table below. The last member of a row decides how its fourth is meant:
// with true it is the JSON written back after a good read, with false it is the error text of a
// failed one.
TEST_P(TagRecordTable, ReadsAndWrites) { model::testing::check_record_case(GetParam()); }

// A trait object without is_warning, shared by two cases. It must stay without that member, or
// TraitWarningDefaulted would no longer exercise the default. It must also start with the brace
// directly followed by a member: TraitWarningNull inserts its null flag at index 1, just after the
// brace, and the inserted text ends in a comma.
const char* const kTrait =
    R"({"name":"Warm","category":"social","description":"Kind","icon":"🔥","color":"#f00","polarity":"positive"})";

// Rows are grouped by reader. The final lambda turns a row's name into the last part of the test
// name, so names must be unique within this table and use only letters, digits and underscores.
// Expected texts are exact: unknown members such as extra and x are gone from the output, and
// fields stand in declared order whatever order they were sent in.
INSTANTIATE_TEST_SUITE_P(
    Records, TagRecordTable,
    ::testing::Values(
        // ---- tag change ----
        Case{"UpdateArrayOfNulls", update, "[true,null,null,null]",
             R"({"success":true,"tags":null,"removed":null,"error":null})", true},
        Case{"UpdateArray3", update, "[true,null,null]",
             "invalid length 3, expected struct TagUpdateResponse with 4 elements", false},
        Case{"UpdateObject", update, R"({"success":true,"tags":["close","work"],"removed":false,"extra":1})",
             R"({"success":true,"tags":["close","work"],"removed":false,"error":null})", true},
        Case{"UpdateWithoutSuccess", update, R"({"tags":[]})", "missing field `success`", false},
        Case{"UpdateTagsNotAList", update, R"({"success":true,"tags":"close"})",
             R"(invalid type: string "close", expected a sequence)", false},
        Case{"UpdateNotARecord", update, "true", "invalid type: boolean `true`, expected struct TagUpdateResponse", false},
        // ---- tag catalogue ----
        Case{"TagsNone", tags, R"({"success":true})", R"({"success":true,"tags":null,"error":null})", true},
        Case{"TagsEmptyMap", tags, R"({"success":true,"tags":{}})", R"({"success":true,"tags":{},"error":null})", true},
        Case{"TagsBothForms", tags,
             R"({"success":true,"tags":{"work":["Work","Met at work","💼","#00f",true],"close":{"name":"Close","description":"d","icon":"i","color":"c","is_default":false,"x":1}}})",
             R"({"success":true,"tags":{"close":{"name":"Close","description":"d","icon":"i","color":"c","is_default":false},)"
             R"("work":{"name":"Work","description":"Met at work","icon":"💼","color":"#00f","is_default":true}},"error":null})",
             true},
        Case{"TagWithoutDefaultFlag", tags, R"({"success":true,"tags":{"t":{"name":"T","description":"d","icon":"i","color":"c"}}})",
             "missing field `is_default`", false},
        Case{"TagWithoutNameAndIcon", tags, R"({"success":true,"tags":{"t":{"description":"d","color":"c","is_default":true}}})",
             "missing field `name`", false},
        Case{"TagArray4", tags, R"({"success":true,"tags":{"t":["T","d","i","c"]}})",
             "invalid length 4, expected struct TagData with 5 elements", false},
        Case{"TagEntryNull", tags, R"({"success":true,"tags":{"t":null}})", "invalid type: null, expected struct TagData",
             false},
        Case{"TagsAList", tags, R"({"success":true,"tags":[]})", "invalid type: sequence, expected a map", false},
        Case{"TagsArray2", tags, "[true,{}]", "invalid length 2, expected struct TagsResponse with 3 elements", false},
        // ---- trait catalogue ----
        Case{"TraitsFailureReply", traits, R"({"success":false,"error":"no velm"})",
             R"({"success":false,"traits":null,"error":"no velm"})", true},
        Case{"TraitsEmptyMap", traits, R"({"success":true,"traits":{}})", R"({"success":true,"traits":{},"error":null})",
             true},
        // A trait without its warning flag reads as false and is written with it.
        Case{"TraitWarningDefaulted", traits, std::string(R"({"success":true,"traits":{"warm":)") + kTrait + "}}",
             R"({"success":true,"traits":{"warm":{"name":"Warm","category":"social","description":"Kind","icon":"🔥",)"
             R"("color":"#f00","polarity":"positive","is_warning":false}},"error":null})",
             true},
        Case{"TraitArray6", traits, R"({"success":true,"traits":{"toxic":["Toxic","c","d","i","#f00","negative"]}})",
             R"({"success":true,"traits":{"toxic":{"name":"Toxic","category":"c","description":"d","icon":"i",)"
             R"("color":"#f00","polarity":"negative","is_warning":false}},"error":null})",
             true},
        Case{"TraitArray7", traits, R"({"success":true,"traits":{"toxic":["Toxic","c","d","i","#f00","negative",true]}})",
             R"({"success":true,"traits":{"toxic":{"name":"Toxic","category":"c","description":"d","icon":"i",)"
             R"("color":"#f00","polarity":"negative","is_warning":true}},"error":null})",
             true},
        Case{"TraitArray5", traits, R"({"success":true,"traits":{"t":["a","b","c","d","e"]}})",
             "invalid length 5, expected struct TraitDefinitionData with 7 elements", false},
        Case{"TraitArray8", traits, R"({"success":true,"traits":{"t":["a","b","c","d","e","f",true,1]}})",
             "invalid length 8, expected fewer elements in array", false},
        Case{"TraitWarningNull", traits,
             std::string(R"({"success":true,"traits":{"warm":)") + std::string(kTrait).insert(1, R"("is_warning":null,)") +
                 "}}",
             "invalid type: null, expected a boolean", false},
        Case{"TraitEntryNull", traits, R"({"success":true,"traits":{"warm":null}})",
             "invalid type: null, expected struct TraitDefinitionData", false},
        Case{"TraitsNotAMap", traits, R"({"success":true,"traits":"warm"})",
             R"(invalid type: string "warm", expected a map)", false},
        Case{"TraitsNotARecord", traits, "null", "invalid type: null, expected struct TraitsResponse", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
