// The relationship record and the relationship list reply: both forms, the presence classes, the
// number rules and the order in which errors are reported.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "relationships/relationship.hpp"

namespace {

using model::json;
using relationships::Relationship;
using relationships::RelationshipResponse;

// Every field in declaration order: its key, the value the backend sends (JSON text) and how it
// is written back.
struct FieldValue {
  // Looked up by text in full_object() and written(), and compared with the record's own key list
  // in the last record test, so it must match the declared key exactly.
  const char* key;
  // Parsed with json::parse by both input builders, so it has to be valid JSON text: a string
  // value carries its own quotes.
  const char* sent;
  // Copied into the expected text without parsing, so it must match the writer's output byte for
  // byte. A score sent as 80 is written as 80.0, while a counter sent as 2 stays 2.
  const char* written;
};
// A row's position is also its index in the array form: trust is element 4, first_contact 40,
// clearance_expires_at 45 and tags 48. Moving, adding or removing a row therefore shifts the
// literal indexes and lengths used in the cases below. The row for messages_sent holds 4294967295,
// the largest value a u32 can take.
const std::vector<FieldValue> kFields = {
    {"entity_id", R"("velm-2")", R"("velm-2")"},
    {"entity_name", R"("Bo")", R"("Bo")"},
    {"entity_type", R"("velm")", R"("velm")"},
    {"status", R"("friend")", R"("friend")"},
    {"trust", "80", "80.0"},
    {"has_met", "true", "true"},
    {"is_best_friend", "false", "false"},
    {"honesty", "0.7", "0.7"},
    {"reliability", "61.5", "61.5"},
    {"support", "3", "3.0"},
    {"loyalty", "4", "4.0"},
    {"respect", "5", "5.0"},
    {"friendship", "6", "6.0"},
    {"affection", "7", "7.0"},
    {"engagement", "8", "8.0"},
    {"depth", "9", "9.0"},
    {"humor", "10", "10.0"},
    {"understanding", "11", "11.0"},
    {"compatibility", "12.25", "12.25"},
    {"admiration", "13", "13.0"},
    {"warmth", "14", "14.0"},
    {"openness", "15", "15.0"},
    {"patience", "16", "16.0"},
    {"empowerment", "17", "17.0"},
    {"responsiveness", "18", "18.0"},
    {"expertise", "19", "19.0"},
    {"antagonism", "0", "0.0"},
    {"resentment", "0.1", "0.1"},
    {"annoyance", "1e39", "null"},  // beyond the 32-bit range: an infinity, written as null
    {"distrust", "-2", "-2.0"},
    {"rivalry", "100", "100.0"},
    {"tension", "0", "0.0"},
    {"condescension", "0", "0.0"},
    {"manipulation", "0", "0.0"},
    {"dismissiveness", "0", "0.0"},
    {"betrayal", "0", "0.0"},
    {"messages_sent", "4294967295", "4294967295"},
    {"messages_received", "2", "2"},
    {"collaborations_successful", "1", "1"},
    {"collaborations_failed", "0", "0"},
    {"first_contact", "0", "0"},  // the time 0, not empty
    {"last_interaction", "1760000000", "1760000000"},
    {"days_known", "12", "12"},
    {"clearance_profile", R"("social")", R"("social")"},
    {"clearance_categories", R"(["hobbies","work"])", R"(["hobbies","work"])"},
    {"clearance_expires_at", "1800000000", "1800000000"},
    {"clearance_field_grants", R"(["city"])", R"(["city"])"},
    {"clearance_field_denials", R"(["phone"])", R"(["phone"])"},
    {"tags", R"(["colleague"])", R"(["colleague"])"},
};

// Builds the object form from the whole table, giving an input in which no field is absent. Cases
// start from it and change only what they are about, so an expected error can come only from that
// change.
json full_object() {
  json o = json::object();
  for (const auto& f : kFields) o[f.key] = json::parse(f.sent);
  return o;
}

// The first n fields as the array form.
json first_elements(std::size_t n) {
  // Takes the values by position without their keys, so n decides which trailing fields are left
  // out: 46 stops after clearance_expires_at, and 48 lacks only tags. Above 49 the table runs out
  // and the rest is filled with zeros, so 50 gives one surplus element.
  json a = json::array();
  for (std::size_t i = 0; i < n && i < kFields.size(); ++i) a.push_back(json::parse(kFields[i].sent));
  while (a.size() < n) a.push_back(0);
  return a;
}

// The written record: every field in declaration order, with these written texts changed.
std::string written(const std::map<std::string, std::string>& changed = {}) {
  // Assembled as text rather than through a json object, because the comparison also covers the
  // order of the keys and the way numbers are spelled.
  std::string out = "{";
  for (const auto& f : kFields) {
    // The opening brace makes the length 1, so the first field gets no comma and the later ones
    // do.
    if (out.size() > 1) out += ',';
    auto it = changed.find(f.key);
    // A replacement is found by key and pasted in as raw JSON text, so strings need their quotes:
    // an empty name is passed as two quote characters. A key in the map that matches no field is
    // ignored silently, and the expected text then stays unchanged.
    out += fmt::format(R"("{}":{})", f.key, it == changed.end() ? f.written : it->second);
  }
  return out + "}";
}

// Expected output when the six keys are absent from the object form. The two kinds of field differ
// here: an absent time is written as null, an absent defaulted list as an empty list.
const std::map<std::string, std::string> kNoTimesNoLists = {
    {"first_contact", "null"}, {"last_interaction", "null"}, {"clearance_expires_at", "null"},
    {"clearance_field_grants", "[]"}, {"clearance_field_denials", "[]"}, {"tags", "[]"}};
// Expected output for an array of 46 elements, which ends with clearance_expires_at at index 45
// and so leaves out just the three defaulted lists at 46, 47 and 48.
const std::map<std::string, std::string> kNoLists = {
    {"clearance_field_grants", "[]"}, {"clearance_field_denials", "[]"}, {"tags", "[]"}};

// One row of the record table. A row expects either an error or a written record; when an error is
// given, the output map is not looked at.
struct RelationshipCase {
  std::string name;
  // A function rather than a value, so the JSON is built inside the test body when the case runs.
  std::function<json()> input;
  std::string error;  // empty: it reads and is written as `output`
  // Holds only the differences from the full record, in the form written() takes. Left empty, it
  // means the input must be written exactly like the full table.
  std::map<std::string, std::string> output = {};
};

// GoogleTest finds this overload through the namespace of the argument, so it must stay in the
// same namespace as the type. Failures then show the case name instead of a dump of the struct.
void PrintTo(const RelationshipCase& c, std::ostream* os) { *os << c.name; }

// Applies the assignments first and the removals second, so a key named in both lists ends up
// absent. Setting a key to null and erasing it are different inputs: tags set to null is an error,
// while tags erased reads as an empty list.
json full_with(std::initializer_list<std::pair<const char*, json>> set, std::initializer_list<const char*> erase = {}) {
  json o = full_object();
  for (const auto& [k, v] : set) o[k] = v;
  for (const char* k : erase) o.erase(k);
  return o;
}

// Carries no state of its own; it ties the test body to the list of cases through the shared name.
class RelationshipTable : public ::testing::TestWithParam<RelationshipCase> {};

// Reads the input, then compares either the complete error text or the complete written record.
// Since the whole text is compared, a change of wording, key order or number format in the model
// code shows up here.
TEST_P(RelationshipTable, ReadsAndWrites) {
  const RelationshipCase& c = GetParam();
  auto r = model::from_json<relationships::Relationship>(c.input());
  if (!c.error.empty()) {
    // Has to stop the test on failure, because the error text is only meaningful for a result that
    // did not read.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), c.error);
    return;
  }
  // Guards the dereference below: a failed read ends the test here and prints its error.
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(model::to_json(*r), written(c.output));
}

// Case names become part of the test names, so GoogleTest needs them unique and made of letters,
// digits and underscores. For two bad values the object form reports the smaller key, not the one
// declared first: trust is declared before affection, yet the error quotes "lots", the value of
// affection. Counters refuse 5.0 although it is whole, and 4294967296 is one past the u32 limit.
// The array form is stricter about optional times: 45 elements fail for lack of
// clearance_expires_at, which an object may omit.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelationshipTable,
    ::testing::Values(
        // ---- object form ----
        RelationshipCase{"EveryKey", [] { return full_object(); }, ""},
        RelationshipCase{"UnknownKeysDropped",
             [] { return full_with({{"trait_score", {{"warm", {{"score", 1}}}}}, {"Trust", "x"}, {"style", 5}}); },
             ""},
        RelationshipCase{"OptionalTimesAndDefaultedListsAbsent",
             [] {
               // Nothing is set, only erased. These six are the fields the object form accepts as
               // absent; the cases below that erase a required key expect a missing field error
               // instead.
               return full_with({}, {"first_contact", "last_interaction", "clearance_expires_at", "clearance_field_grants",
                                "clearance_field_denials", "tags"});
             },
             "", kNoTimesNoLists},
        RelationshipCase{"OptionalTimesNullAreEmpty",
             [] { return full_with({{"first_contact", nullptr}, {"last_interaction", nullptr}, {"clearance_expires_at", nullptr}}); },
             "", {{"first_contact", "null"}, {"last_interaction", "null"}, {"clearance_expires_at", "null"}}},
        RelationshipCase{"TagsNullFails", [] { return full_with({{"tags", nullptr}}); }, "invalid type: null, expected a sequence"},
        RelationshipCase{"GrantsNullFails", [] { return full_with({{"clearance_field_grants", nullptr}}); },
             "invalid type: null, expected a sequence"},
        RelationshipCase{"DenialsNullFails", [] { return full_with({{"clearance_field_denials", nullptr}}); },
             "invalid type: null, expected a sequence"},
        RelationshipCase{"RequiredListNullFails", [] { return full_with({{"clearance_categories", nullptr}}); },
             "invalid type: null, expected a sequence"},
        RelationshipCase{"RequiredListAbsentFails", [] { return full_with({}, {"clearance_categories"}); },
             "missing field `clearance_categories`"},
        RelationshipCase{"RequiredScoreNullFails", [] { return full_with({{"trust", nullptr}}); }, "invalid type: null, expected f32"},
        RelationshipCase{"RequiredTextNullFails", [] { return full_with({{"entity_name", nullptr}}); },
             "invalid type: null, expected a string"},
        RelationshipCase{"EmptyNameIsAName", [] { return full_with({{"entity_name", ""}}); }, "", {{"entity_name", R"("")"}}},
        RelationshipCase{"OptionalTimeOfWrongKindFails", [] { return full_with({{"last_interaction", "yesterday"}}); },
             R"(invalid type: string "yesterday", expected u64)"},
        RelationshipCase{"ListElementOfWrongKindFails", [] { return full_with({{"tags", {"a", 1}}}); },
             "invalid type: integer `1`, expected a string"},
        // Declaration order decides which absent field is reported ...
        RelationshipCase{"StatusBeforeBetrayal", [] { return full_with({}, {"betrayal", "status"}); }, "missing field `status`"},
        RelationshipCase{"DaysKnownBeforeClearanceProfile", [] { return full_with({}, {"clearance_profile", "days_known"}); },
             "missing field `days_known`"},
        // ... a bad value comes before any absent field, and of two bad values the smaller key.
        RelationshipCase{"BadValueBeforeAbsentKey", [] { return full_with({{"trust", "high"}}, {"entity_id"}); },
             R"(invalid type: string "high", expected f32)"},
        RelationshipCase{"SmallestKeyFirst", [] { return full_with({{"trust", "high"}, {"affection", "lots"}}); },
             R"(invalid type: string "lots", expected f32)"},
        RelationshipCase{"SmallestKeyFirstAcrossKinds", [] { return full_with({{"status", 1}, {"days_known", -1}}); },
             "invalid value: integer `-1`, expected u32"},
        // Counters are u32, times u64.
        RelationshipCase{"CounterNegative", [] { return full_with({{"messages_sent", -1}}); }, "invalid value: integer `-1`, expected u32"},
        RelationshipCase{"CounterFraction", [] { return full_with({{"messages_sent", 2.5}}); },
             "invalid type: floating point `2.5`, expected u32"},
        RelationshipCase{"CounterWholeFloat", [] { return full_with({{"messages_sent", 5.0}}); },
             "invalid type: floating point `5.0`, expected u32"},
        RelationshipCase{"CounterTooLarge", [] { return full_with({{"messages_sent", 4294967296LL}}); },
             "invalid value: integer `4294967296`, expected u32"},
        RelationshipCase{"TimeNegative", [] { return full_with({{"first_contact", -1}}); }, "invalid value: integer `-1`, expected u64"},
        RelationshipCase{"ScoreNegativeBeyondRange", [] { return full_with({{"trust", -1e39}}); }, "", {{"trust", "null"}}},
        RelationshipCase{"ScoreRoundsToSinglePrecision", [] { return full_with({{"trust", 0.1}}); }, "", {{"trust", "0.1"}}},
        // ---- array form ----
        RelationshipCase{"Array49ReadsLikeTheObject", [] { return first_elements(49); }, ""},
        RelationshipCase{"Array48LeavesTags", [] { return first_elements(48); }, "", {{"tags", "[]"}}},
        RelationshipCase{"Array46LeavesTheThreeLists", [] { return first_elements(46); }, "", kNoLists},
        RelationshipCase{"Array45Fails", [] { return first_elements(45); },
             "invalid length 45, expected struct Relationship with 49 elements"},
        RelationshipCase{"Array44Fails", [] { return first_elements(44); },
             "invalid length 44, expected struct Relationship with 49 elements"},
        RelationshipCase{"Array50Fails", [] { return first_elements(50); }, "invalid length 50, expected fewer elements in array"},
        RelationshipCase{"ArrayEmptyFails", [] { return json::array(); }, "invalid length 0, expected struct Relationship with 49 elements"},
        RelationshipCase{"ArrayOptionalNullIsEmpty",
             [] {
               // With 46 elements the last index is 45, so both positions set below exist and the
               // three defaulted lists are still left out.
               json a = first_elements(46);
               // Index 40 is first_contact. The table sends 0 there, which is kept as a time, so
               // null is needed to get an empty one.
               a[40] = nullptr;
               // Index 45 is clearance_expires_at: its element must be present in an array, but
               // may be null.
               a[45] = nullptr;
               return a;
             },
             "", {{"first_contact", "null"}, {"clearance_expires_at", "null"}, {"clearance_field_grants", "[]"},
                  {"clearance_field_denials", "[]"}, {"tags", "[]"}}},
        RelationshipCase{"ArrayDefaultedNullFails",
             [] {
               // All 49 elements are present, so the length cannot be the cause of the error.
               json a = first_elements(49);
               // Index 46 is clearance_field_grants. Its default covers an element that is left
               // out, not one that is null, just as in the object form.
               a[46] = nullptr;
               return a;
             },
             "invalid type: null, expected a sequence"},
        RelationshipCase{"ArrayBadElementBeforeLength",
             [] {
               // One element too many, so this input has two faults and shows which one is
               // reported.
               json a = first_elements(50);
               // Index 4 is trust. Elements are read before the surplus is noticed, so the bad
               // score is reported rather than the length of 50.
               a[4] = "high";
               return a;
             },
             R"(invalid type: string "high", expected f32)"},
        // ---- neither ----
        RelationshipCase{"Null", [] { return json(nullptr); }, "invalid type: null, expected struct Relationship"},
        RelationshipCase{"Number", [] { return json(5); }, "invalid type: integer `5`, expected struct Relationship"},
        RelationshipCase{"Text", [] { return json("r"); }, R"(invalid type: string "r", expected struct Relationship)"}),
    [](const auto& info) { return info.param.name; });

// Ties the table to the real declaration. The other record cases take their array positions and
// expected key order from the table, so this is the test to look at first when a field is added or
// moved.
TEST(RelationshipRecord, DeclaresItsFieldsInTheOrderTheyAreWritten) {
  ASSERT_EQ(std::tuple_size_v<decltype(Relationship::fields())>, 49u);
  // Must stop the test on a mismatch, since the loop below indexes the table by the position of
  // the declared keys.
  ASSERT_EQ(kFields.size(), 49u);
  const auto keys = model::detail::field_keys<Relationship>();
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], kFields[i].key) << i;
}

// ---- the list reply ----------------------------------------------------------------------

struct ListReplyCase {
  std::string name;
  std::function<json()> input;
  // Serves both outcomes, so the flag below is needed to say which of the two the text stands for.
  std::string result;  // the written reply, or the error text
  bool ok;
};

void PrintTo(const ListReplyCase& c, std::ostream* os) { *os << c.name; }

class RelationshipResponseTable : public ::testing::TestWithParam<ListReplyCase> {};

// The expected outcome is checked first, and a mismatch prints whichever text the result does
// hold. After that the same choice between written reply and error text is compared with the
// expected one.
TEST_P(RelationshipResponseTable, ReadsAndWrites) {
  const auto& c = GetParam();
  auto r = model::from_json<relationships::RelationshipResponse>(c.input());
  ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? model::to_json(*r) : r.error_text());
  EXPECT_EQ(r.ok() ? model::to_json(*r) : r.error_text(), c.result);
}

// Leaves out the error key on purpose: an absent error is accepted and written as null. Stats is
// always set, because null is a valid value for it while its absence is an error.
json reply(json relationships, json stats) {
  return {{"success", true}, {"relationships", std::move(relationships)}, {"stats", std::move(stats)}};
}

// Stats passes through as arbitrary JSON, with object keys sorted at each level, so z before a
// comes back as a before z. One bad element fails the whole list, and its error is passed on
// without a position. The array form needs all 4 elements: unlike in the object form, a missing
// error is not filled in, so 3 elements fail.
INSTANTIATE_TEST_SUITE_P(
    Forms, RelationshipResponseTable,
    ::testing::Values(
        ListReplyCase{"EmptyListNullStatsAbsentError", [] { return reply(json::array(), nullptr); },
                  R"({"success":true,"relationships":[],"stats":null,"error":null})", true},
        ListReplyCase{"StatsKeptAsReceivedKeysSorted",
                  [] { return reply(json::array(), json::parse(R"({"z":[1,2.5,{"b":null,"a":"x"}],"a":true})")); },
                  R"({"success":true,"relationships":[],"stats":{"a":true,"z":[1,2.5,{"a":"x","b":null}]},"error":null})",
                  true},
        ListReplyCase{"FailureReplyIsARecord",
                  [] { return json{{"success", false}, {"relationships", json::array()}, {"stats", 0}, {"error", "locked"}}; },
                  R"({"success":false,"relationships":[],"stats":0,"error":"locked"})", true},
        ListReplyCase{"MixedFormsWrittenAsObjects",
                  [] {
                    // Puts an object and an array in one list, to show that the form is chosen per
                    // element and that both are written as objects.
                    json o = full_object();
                    // An unknown key inside a list element is dropped, so the first element is
                    // still written as the plain full record.
                    o["extra"] = 1;
                    return reply({o, first_elements(46)}, nullptr);
                  },
                  fmt::format(R"({{"success":true,"relationships":[{},{}],"stats":null,"error":null}})", written(),
                              written(kNoLists)),
                  true},
        ListReplyCase{"StatsAbsent",
                  [] { return json{{"success", true}, {"relationships", json::array()}}; }, "missing field `stats`", false},
        ListReplyCase{"SuccessFirstOfTheAbsent", [] { return json::object(); }, "missing field `success`", false},
        ListReplyCase{"RelationshipsBeforeStats", [] { return json{{"success", true}}; }, "missing field `relationships`",
                  false},
        ListReplyCase{"RelationshipsNotAList", [] { return reply(json::object(), nullptr); },
                  "invalid type: map, expected a sequence", false},
        ListReplyCase{"RelationshipsNull", [] { return reply(nullptr, nullptr); }, "invalid type: null, expected a sequence",
                  false},
        ListReplyCase{"ElementANumber", [] { return reply({full_object(), 5}, nullptr); },
                  "invalid type: integer `5`, expected struct Relationship", false},
        ListReplyCase{"ElementNull", [] { return reply(json::array({nullptr}), nullptr); }, "invalid type: null, expected struct Relationship",
                  false},
        ListReplyCase{"ElementAText", [] { return reply(json::array({"r"}), nullptr); },
                  R"(invalid type: string "r", expected struct Relationship)", false},
        ListReplyCase{"OneBadElementFailsTheList",
                  [] { return reply({full_object(), full_with({}, {"entity_type"}), full_object()}, nullptr); },
                  "missing field `entity_type`", false},
        ListReplyCase{"Array4", [] { return json{true, json::array(), nullptr, nullptr}; },
                  R"({"success":true,"relationships":[],"stats":null,"error":null})", true},
        ListReplyCase{"Array3", [] { return json{true, json::array(), nullptr}; },
                  "invalid length 3, expected struct RelationshipResponse with 4 elements", false},
        ListReplyCase{"Array5", [] { return json{true, json::array(), nullptr, nullptr, 1}; },
                  "invalid length 5, expected fewer elements in array", false},
        ListReplyCase{"Null", [] { return json(nullptr); }, "invalid type: null, expected struct RelationshipResponse",
                  false},
        ListReplyCase{"Boolean", [] { return json(true); }, "invalid type: boolean `true`, expected struct RelationshipResponse",
                  false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
