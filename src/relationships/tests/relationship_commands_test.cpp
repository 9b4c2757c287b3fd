// The relationship list, timeline, trust personality and difficulty commands through the
// dispatcher, against the fake backend: the request lines they send, the checks that refuse a
// call before anything is sent, and what their replies become.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::CallProbe;
using shell::testing::ManualRunner;

// Exercises several conversions of the reply record at once; kRelationshipWritten holds the
// outcome. Whole numbers such as 80 fill floating point members and come back as 80.0. 1e39 is
// past the largest 32-bit float, about 3.4e38, and comes back as null. trait_score and style are
// not names the record knows (trait_scores and communication_style are), so both vanish.
// first_contact, last_interaction and clearance_expires_at are left out and become null; the field
// grants, field denials and tags become [].
const json kRelationship = json::parse(R"({
  "entity_id":"velm-2","entity_name":"Bo","entity_type":"velm","status":"friend","trust":80,"has_met":true,
  "is_best_friend":false,"honesty":1,"reliability":2,"support":3,"loyalty":4,"respect":5,"friendship":6,
  "affection":7,"engagement":8,"depth":9,"humor":10,"understanding":11,"compatibility":12,"admiration":13,
  "warmth":14,"openness":15,"patience":16,"empowerment":17,"responsiveness":18,"expertise":19,"antagonism":0,
  "resentment":0,"annoyance":1e39,"distrust":0,"rivalry":0,"tension":0,"condescension":0,"manipulation":0,
  "dismissiveness":0,"betrayal":0.5,"messages_sent":3,"messages_received":4,"collaborations_successful":1,
  "collaborations_failed":0,"days_known":2,"clearance_profile":"public","clearance_categories":[],
  "trait_score":{"warm":{"score":0.9}},"style":"direct"})");

// One preset in each form: "long" is an array whose third element is again an array, so 5, 20, 60
// and 150 become acquaintance, friend, close_friend and best_friend by position. The keys are
// written sorted, "long" before "quick", whatever order they arrive in.
const json kPresets = json::parse(R"({
  "quick":{"name":"Quick","description":"Days","min_interactions":{"acquaintance":1,"friend":3,"close_friend":6,"best_friend":10}},
  "long":["Long","Years",[5,20,60,150]]})");

// Gives each test a fake backend with a readable reply ready for each of the seven subcommands, so
// a test names only what it changes. Calls use the page's command name with underscores and
// camel-case arguments; the backend sees the dashed subcommand with positional arguments.
class RelationshipCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    FakeBackendTest::SetUp();
    // Replies go by subcommand, so the arguments of a call do not alter what comes back. {"quick",
    // "Days"} is a JSON array of two strings, the positional form of the settings record, while
    // get-relationship-difficulty answers with an object, so both forms are read. "extra" is
    // dropped on the way to the page. The braces around the timeline's entry make a list of one
    // object.
    answer_with({
        {"get-velm-relationships",
         {{"success", true}, {"relationships", json::array({kRelationship})}, {"stats", {{"total", 1}}}, {"extra", 1}}},
        {"get-relationship-timeline",
         {{"success", true},
          {"timeline", {{{"block_number", 3}, {"timestamp", 1760000000}, {"trust", 40}, {"compatibility", 0.7},
                         {"friendship", 1}, {"affection", 2}}}}}},
        {"get-trust-personality", {{"trust_profile", "social"}}},
        {"update-trust-personality", {{"success", false}, {"error", "velm is locked"}}},
        {"get-relationship-difficulty", {{"difficulty", "long"}, {"description", "Years"}}},
        {"set-relationship-difficulty", {"quick", "Days"}},
        {"get-difficulty-presets", kPresets},
    });
  }
};

struct RelationshipLineCase {
  std::string name;
  std::string command;
  json body;
  json request;        // the line the backend receives, without its id
  std::string result;  // the command's result as the page receives it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const RelationshipLineCase& c, std::ostream* os) { *os << c.name; }

// Expected text of kRelationship in the order written. It must end with the object's closing brace
// and nothing after it: the trait tests cut off that last character to append further members.
// kListWritten is built from it at start-up, so this definition has to stay above that one.
const std::string kRelationshipWritten =
    R"({"entity_id":"velm-2","entity_name":"Bo","entity_type":"velm","status":"friend","trust":80.0,"has_met":true,)"
    R"("is_best_friend":false,"honesty":1.0,"reliability":2.0,"support":3.0,"loyalty":4.0,"respect":5.0,)"
    R"("friendship":6.0,"affection":7.0,"engagement":8.0,"depth":9.0,"humor":10.0,"understanding":11.0,)"
    R"("compatibility":12.0,"admiration":13.0,"warmth":14.0,"openness":15.0,"patience":16.0,"empowerment":17.0,)"
    R"("responsiveness":18.0,"expertise":19.0,"antagonism":0.0,"resentment":0.0,"annoyance":null,"distrust":0.0,)"
    R"("rivalry":0.0,"tension":0.0,"condescension":0.0,"manipulation":0.0,"dismissiveness":0.0,"betrayal":0.5,)"
    R"("messages_sent":3,"messages_received":4,"collaborations_successful":1,"collaborations_failed":0,)"
    R"("first_contact":null,"last_interaction":null,"days_known":2,"clearance_profile":"public",)"
    R"("clearance_categories":[],"clearance_expires_at":null,"clearance_field_grants":[],)"
    R"("clearance_field_denials":[],"tags":[]})";

// stats is handed on as it came, and the error the reply lacks is written as null.
const std::string kListWritten =
    R"({"success":true,"relationships":[)" + kRelationshipWritten + R"(],"stats":{"total":1},"error":null})";
// Trust, compatibility, friendship and affection are written as floating point numbers, 40 as
// 40.0, while block_number and timestamp stay whole.
const std::string kTimelineWritten =
    R"({"success":true,"timeline":[{"block_number":3,"timestamp":1760000000,"trust":40.0,"compatibility":0.7,)"
    R"("friendship":1.0,"affection":2.0}],"error":null})";

// WithParamInterface is used because the fixture already derives from ::testing::Test;
// TestWithParam would bring in a second copy of that base.
class RequestLines : public RelationshipCommands, public ::testing::WithParamInterface<RelationshipLineCase> {};

TEST_P(RequestLines, SendsItsLineAndAnswersTheWrittenRecord) {
  const auto& c = GetParam();
  const auto answer = expect_line(c.command, c.body, c.request);
  // Reads and settings writes: sent again after a lost connection, the runner's own 60 s.
  shell::testing::expect_marks(c.command, c.body, {});
  // This check and the next stop the test at once, since the result is dereferenced afterwards;
  // the streamed error tells why the call failed.
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  // Compared as text and not as parsed JSON, so member order and number format count: "80" in
  // place of "80.0" would fail.
  EXPECT_EQ(*answer.raw_json, c.result);
}

// A password goes into secrets, not among the args. For the list command an absent or null one
// becomes "", and for the timeline an absent one does too; the trust read sends "" because the
// page gave it, the argument being required there. update_trust_personality sends no secrets even
// when the page supplies a password. The entity "-owner" passes through with its leading dash as
// an ordinary positional argument. The args follow a fixed order: user, then velm, then the rest.
INSTANTIATE_TEST_SUITE_P(
    SevenCommands, RequestLines,
    ::testing::Values(
        RelationshipLineCase{"RelationshipsWithoutPassword", "get_velm_relationships", {{"userId", "u1"}, {"velmId", "v1"}},
                    {{"command", "get-velm-relationships"}, {"args", {"u1", "v1"}}, {"secrets", {{"password", ""}}}},
                    kListWritten},
        RelationshipLineCase{"RelationshipsNullPassword", "get_velm_relationships",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"password", nullptr}},
                    {{"command", "get-velm-relationships"}, {"args", {"u1", "v1"}}, {"secrets", {{"password", ""}}}},
                    kListWritten},
        RelationshipLineCase{"RelationshipsWithPassword", "get_velm_relationships",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}, {"unknown", 1}},
                    {{"command", "get-velm-relationships"}, {"args", {"u1", "v1"}}, {"secrets", {{"password", "pw"}}}},
                    kListWritten},
        RelationshipLineCase{"TimelineWithoutPassword", "get_relationship_timeline",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", "velm-2"}},
                    {{"command", "get-relationship-timeline"},
                     {"args", {"u1", "v1", "velm-2"}},
                     {"secrets", {{"password", ""}}}},
                    kTimelineWritten},
        RelationshipLineCase{"TimelineWithPassword", "get_relationship_timeline",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", "-owner"}, {"password", "pw"}},
                    {{"command", "get-relationship-timeline"},
                     {"args", {"u1", "v1", "-owner"}},
                     {"secrets", {{"password", "pw"}}}},
                    kTimelineWritten},
        RelationshipLineCase{"TrustPersonality", "get_trust_personality", {{"userId", "u1"}, {"velmId", "v1"}, {"password", ""}},
                    {{"command", "get-trust-personality"}, {"args", {"u1", "v1"}}, {"secrets", {{"password", ""}}}},
                    R"({"trust_profile":"social"})"},
        // A reply with success false is a result, not an error.
        RelationshipLineCase{"UpdateTrustPersonality", "update_trust_personality",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", "analytical"}, {"password", "not sent"}},
                    {{"command", "update-trust-personality"},
                     {"args", {"u1", "v1", "analytical"}},
                     {"secrets", json::object()}},
                    R"({"success":false,"message":null,"error":"velm is locked"})"},
        RelationshipLineCase{"RelationshipDifficulty", "get_relationship_difficulty", {{"userId", "u1"}},
                    {{"command", "get-relationship-difficulty"}, {"args", {"u1"}}, {"secrets", json::object()}},
                    R"({"difficulty":"long","description":"Years"})"},
        RelationshipLineCase{"SetRelationshipDifficulty", "set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", "quick"}},
                    {{"command", "set-relationship-difficulty"}, {"args", {"u1", "quick"}}, {"secrets", json::object()}},
                    R"({"difficulty":"quick","description":"Days"})"},
        RelationshipLineCase{"DifficultyPresets", "get_difficulty_presets", json::object(),
                    {{"command", "get-difficulty-presets"}, {"args", json::array()}, {"secrets", json::object()}},
                    R"({"long":{"name":"Long","description":"Years","min_interactions":{"acquaintance":5,"friend":20,)"
                    R"("close_friend":60,"best_friend":150}},"quick":{"name":"Quick","description":"Days",)"
                    R"("min_interactions":{"acquaintance":1,"friend":3,"close_friend":6,"best_friend":10}}})"}),
    [](const auto& info) { return info.param.name; });

// Every allowed text is taken as it is; anything else, by one byte or one letter's case, is not.
TEST_F(RelationshipCommands, ValueTextsAreCaseExact) {
  for (const char* d : {"quick", "normal", "long", "extreme"}) {
    const auto answer = call("set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", d}});
    EXPECT_TRUE(answer.ok) << d << ": " << answer.error;
  }
  // The canned reply to this command has success false, yet each call is ok: the command passes a
  // readable reply on without judging it.
  for (const char* p : {"cautious", "balanced", "social", "analytical"}) {
    const auto answer = call("update_trust_personality", {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", p}});
    EXPECT_TRUE(answer.ok) << p << ": " << answer.error;
  }
  const auto sent = requests();
  // Four calls of each command make eight requests; the test stops on a smaller or larger count
  // because the indexes below rely on it.
  ASSERT_EQ(sent.size(), 8u);
  // Index 3 is the last difficulty and index 7 the last profile, showing that the text is sent on
  // unchanged. The parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(sent[3].at("args"), (json{"u1", "extreme"}));
  EXPECT_EQ(sent[7].at("args"), (json{"u1", "v1", "analytical"}));
}

using shell::testing::RefusedCase;

class Refused : public RelationshipCommands, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, FailsWithItsTextAndSendsNothing) { expect_refused(GetParam().command, GetParam().body, GetParam().error); }

// Tail of the refusal. The rejected text is put before it exactly as given, so "quick " yields
// "Invalid difficulty: quick . " with the blank still in front of the full stop.
const char* const kDifficulty = "Must be one of: quick, normal, long, extreme";
const char* const kProfileChoices = "Must be one of: cautious, balanced, social, analytical";

// Several rows break two rules to fix which one is reported. "a/b" with an empty velmId names
// user_id; ".." with an empty entityId names velm_id; an empty user with "Quick" names user_id
// again, so a bad value is reported only once the identifiers pass. 257 characters is one over the
// limit of 256, and \x7f is the DEL control character. For the trust password, absent and null
// give different texts, "missing required key" and "invalid type: null", while the list command
// accepts both.
INSTANTIATE_TEST_SUITE_P(
    Checks, Refused,
    ::testing::Values(
        RefusedCase{"BadUserBeforeBadVelm", "get_velm_relationships", {{"userId", "a/b"}, {"velmId", ""}},
                    "user_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"EmptyVelm", "get_velm_relationships", {{"userId", "u1"}, {"velmId", ""}}, "velm_id cannot be empty"},
        RefusedCase{"VelmControlCharacter", "get_velm_relationships", {{"userId", "u1"}, {"velmId", "v\x7f"}},
                    "velm_id contains invalid control characters"},
        RefusedCase{"EntityWithSlash", "get_relationship_timeline",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", "velm/2"}},
                    "entity_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"EntityEmpty", "get_relationship_timeline", {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", ""}},
                    "entity_id cannot be empty"},
        RefusedCase{"EntityTooLong", "get_relationship_timeline",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", std::string(257, 'e')}},
                    "entity_id is too long (max 256 characters)"},
        RefusedCase{"VelmBeforeEntity", "get_relationship_timeline",
                    {{"userId", "u1"}, {"velmId", ".."}, {"entityId", ""}},
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"TimelineNeedsEntity", "get_relationship_timeline", {{"userId", "u1"}, {"velmId", "v1"}},
                    "invalid args `entityId` for command `get_relationship_timeline`: command "
                    "get_relationship_timeline missing required key entityId"},
        RefusedCase{"TrustNeedsPassword", "get_trust_personality", {{"userId", "u1"}, {"velmId", "v1"}},
                    "invalid args `password` for command `get_trust_personality`: command get_trust_personality "
                    "missing required key password"},
        RefusedCase{"TrustNullPassword", "get_trust_personality",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"password", nullptr}},
                    "invalid args `password` for command `get_trust_personality`: invalid type: null, expected a "
                    "string"},
        RefusedCase{"DifficultyCapital", "set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", "Quick"}},
                    std::string("Invalid difficulty: Quick. ") + kDifficulty},
        RefusedCase{"DifficultyBlank", "set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", "quick "}},
                    std::string("Invalid difficulty: quick . ") + kDifficulty},
        RefusedCase{"DifficultyEmpty", "set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", ""}},
                    std::string("Invalid difficulty: . ") + kDifficulty},
        RefusedCase{"UserBeforeDifficulty", "set_relationship_difficulty", {{"userId", ""}, {"difficulty", "Quick"}},
                    "user_id cannot be empty"},
        RefusedCase{"ProfileCapital", "update_trust_personality",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", "Balanced"}},
                    std::string("Invalid trust profile: Balanced. ") + kProfileChoices},
        RefusedCase{"ProfileLeadingBlank", "update_trust_personality",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", " balanced"}},
                    std::string("Invalid trust profile:  balanced. ") + kProfileChoices},
        RefusedCase{"VelmBeforeProfile", "update_trust_personality",
                    {{"userId", "u1"}, {"velmId", "a\\b"}, {"trustProfile", "Balanced"}},
                    "velm_id contains invalid characters (path traversal attempt)"},
        RefusedCase{"ProfileNotText", "update_trust_personality",
                    {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", 3}},
                    "invalid args `trustProfile` for command `update_trust_personality`: invalid type: integer `3`, "
                    "expected a string"}),
    [](const auto& info) { return info.param.name; });

// A call whose arguments pass the checks but whose reply cannot be read.
struct RelationshipReplyCase {
  std::string name;
  std::string command;
  json body;
  // Key for answer_with: the backend's dashed name, which also appears in the error text, whereas
  // command is the page's name.
  std::string subcommand;
  json reply;
  std::string error;
};

void PrintTo(const RelationshipReplyCase& c, std::ostream* os) { *os << c.name; }

// Parse failures differ from refusals in that the request has already gone out: for the two
// commands that write settings, the backend has had its line by the time the page sees an error.
class Unreadable : public RelationshipCommands, public ::testing::WithParamInterface<RelationshipReplyCase> {};

TEST_P(Unreadable, FailsWithTheCommandsParseText) {
  const auto& c = GetParam();
  // SetUp has already given a readable reply for this subcommand; this later one takes its place.
  answer_with({{c.subcommand, c.reply}});
  const auto answer = call(c.command, c.body);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, c.error);
  EXPECT_EQ(requests().size(), 1u);  // the request was carried out, once
}

using shell::testing::kUV;

// kRelationship with these members added.
json with_members(const json& members) {
  // A copy, so the shared constant keeps its content for the other tests.
  json r = kRelationship;
  r.update(members);
  return r;
}

// The text after "response:" follows from the record each command reads. {true, []} has two of the
// timeline's three elements. Presets are a bare map from key to preset, so {"success":true} is
// taken as a preset under the key "success" whose value is a boolean. {"success":false,"error":"no
// such user"} merely lacks difficulty, and the backend's own text does not reach the page. stats
// must be present but may be null. An empty object after a good relationship fails the whole list,
// and its first member, entity_id, is named.
INSTANTIATE_TEST_SUITE_P(
    Replies, Unreadable,
    ::testing::Values(
        RelationshipReplyCase{"RelationshipsNull", "get_velm_relationships", kUV, "get-velm-relationships", nullptr,
                  "Failed to parse get-velm-relationships response: invalid type: null, expected struct "
                  "RelationshipResponse"},
        RelationshipReplyCase{"RelationshipsWithoutStats", "get_velm_relationships", kUV, "get-velm-relationships",
                  {{"success", true}, {"relationships", json::array()}},
                  "Failed to parse get-velm-relationships response: missing field `stats`"},
        RelationshipReplyCase{"OneRelationshipLacksAField", "get_velm_relationships", kUV, "get-velm-relationships",
                  {{"success", true}, {"relationships", json::array({kRelationship, json::object()})}, {"stats", nullptr}},
                  "Failed to parse get-velm-relationships response: missing field `entity_id`"},
        RelationshipReplyCase{"StyleNotText", "get_velm_relationships", kUV, "get-velm-relationships",
                  {{"success", true}, {"relationships", json::array({with_members({{"communication_style", 5}})})},
                   {"stats", nullptr}},
                  "Failed to parse get-velm-relationships response: invalid type: integer `5`, expected a string"},
        RelationshipReplyCase{"TimelineArrayTooShort", "get_relationship_timeline",
                  {{"userId", "u1"}, {"velmId", "v1"}, {"entityId", "e"}}, "get-relationship-timeline",
                  {true, json::array()},
                  "Failed to parse get-relationship-timeline response: invalid length 2, expected struct "
                  "TimelineResponse with 3 elements"},
        RelationshipReplyCase{"TrustEmptyArray", "get_trust_personality", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "p"}},
                  "get-trust-personality", json::array(),
                  "Failed to parse get-trust-personality response: invalid length 0, expected struct "
                  "TrustPersonalityResponse with 1 element"},
        RelationshipReplyCase{"UpdateWithoutSuccess", "update_trust_personality",
                  {{"userId", "u1"}, {"velmId", "v1"}, {"trustProfile", "social"}}, "update-trust-personality",
                  json::object(), "Failed to parse update-trust-personality response: missing field `success`"},
        RelationshipReplyCase{"DifficultyFailureShape", "get_relationship_difficulty", {{"userId", "u1"}},
                  "get-relationship-difficulty", {{"success", false}, {"error", "no such user"}},
                  "Failed to parse get-relationship-difficulty response: missing field `difficulty`"},
        RelationshipReplyCase{"SetDifficultyText", "set_relationship_difficulty", {{"userId", "u1"}, {"difficulty", "long"}},
                  "set-relationship-difficulty", "long",
                  "Failed to parse set-relationship-difficulty response: invalid type: string \"long\", expected "
                  "struct RelationshipSettingsResponse"},
        RelationshipReplyCase{"PresetsArray", "get_difficulty_presets", json::object(), "get-difficulty-presets",
                  json::array({kPresets}),
                  "Failed to parse get-difficulty-presets response: invalid type: sequence, expected a map"},
        RelationshipReplyCase{"PresetsRecordShape", "get_difficulty_presets", json::object(), "get-difficulty-presets",
                  {{"success", true}},
                  "Failed to parse get-difficulty-presets response: invalid type: boolean `true`, expected struct "
                  "DifficultyPreset"},
        RelationshipReplyCase{"PresetWithoutCounts", "get_difficulty_presets", json::object(), "get-difficulty-presets",
                  {{"quick", {{"name", "Q"}, {"description", "d"}}}},
                  "Failed to parse get-difficulty-presets response: missing field `min_interactions`"}),
    [](const auto& info) { return info.param.name; });

// A map with no keys is a valid answer and not a failure, unlike a reply in array form, which is
// no map.
TEST_F(RelationshipCommands, EmptyPresetsAreAnEmptyObject) {
  // json::object() is spelled out because empty braces would make a null.
  answer_with({{"get-difficulty-presets", json::object()}});
  const auto answer = call("get_difficulty_presets", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  EXPECT_EQ(*answer.raw_json, "{}");
}

// A relationship's detected traits, trait visibility and interaction figures reach the page after
// its fields; of a relationship without them, none is written.
TEST_F(RelationshipCommands, TraitsAndInteractionFiguresReachTheReply) {
  // Each trait carries a different set of members: "kind" has no first_detected or volatility,
  // "petty" no evidence_count, trend or source. trend is sent before source, while the output puts
  // source first. The whole numbers 80, 30 and 90 are expected back as 80.0, 30.0 and 90.0.
  const json carried = json::parse(R"({
    "trait_scores":{"kind":{"score":80,"is_confident":true,"evidence_count":3,"trend":"rising","source":"both"},
                    "petty":{"score":40.5,"is_confident":false,"first_detected":1760000000,"volatility":30}},
    "manual_trait_overrides":{"petty":false},"interaction_frequency_per_day":2.5,"response_time_avg":90,
    "communication_style":"direct"})");
  answer_with({{"get-velm-relationships",
                {{"success", true}, {"relationships", json::array({with_members(carried), kRelationship})}, {"stats", nullptr}}}});
  const auto answer = call("get_velm_relationships", kUV);
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  // Begins with a comma and ends with a brace because it is spliced onto an object that has lost
  // its closing brace. Absent trait members are left out, not written as null the way
  // first_contact is.
  const std::string members =
      R"(,"trait_scores":{"kind":{"score":80.0,"is_confident":true,"evidence_count":3,"source":"both","trend":"rising"},)"
      R"("petty":{"score":40.5,"is_confident":false,"first_detected":1760000000,"volatility":30.0}},)"
      R"("manual_trait_overrides":{"petty":false},"interaction_frequency_per_day":2.5,"response_time_avg":90.0,)"
      R"("communication_style":"direct"})";
  const std::string first = kRelationshipWritten.substr(0, kRelationshipWritten.size() - 1) + members;
  EXPECT_EQ(*answer.raw_json,
            R"({"success":true,"relationships":[)" + first + "," + kRelationshipWritten + R"(],"stats":null,"error":null})");
}

// One malformed trait entry does not fail the list: that relationship loads without its trait
// scores (its other members kept), the next one as sent.
TEST_F(RelationshipCommands, AMalformedTraitEntryDropsThatMemberAndKeepsTheList) {
  // The entry for "warm" is the bare number 0.9 where an object with a score belongs. This
  // leniency does not extend to communication_style: a value of 5 there fails the whole reply, as
  // the StyleNotText row shows.
  answer_with({{"get-velm-relationships",
                {{"success", true},
                 {"relationships", json::array({with_members({{"trait_scores", {{"warm", 0.9}}},
                                                              {"communication_style", "direct"}}),
                                                kRelationship})},
                 {"stats", nullptr}}}});
  const auto answer = call("get_velm_relationships", kUV);
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  // communication_style follows directly after tags, with no empty trait_scores object and no null
  // in between.
  const std::string first =
      kRelationshipWritten.substr(0, kRelationshipWritten.size() - 1) + R"(,"communication_style":"direct"})";
  EXPECT_EQ(*answer.raw_json,
            R"({"success":true,"relationships":[)" + first + "," + kRelationshipWritten + R"(],"stats":null,"error":null})");
}

// The value checks come after the identifier checks.
TEST(RelationshipRows, Guards) {
  using shell::testing::row;
  using G = dispatch::Guard;
  using K = dispatch::Guard::Kind;
  // Each guard gives the kind of check, the argument's key, the name used in error texts and, for
  // one_of, the allowed values. The order matters: with the identifier first, an empty user
  // together with "Quick" is reported as "user_id cannot be empty".
  EXPECT_EQ(row("set_relationship_difficulty").guards,
            (std::vector<G>{{K::identifier, "userId", "user_id"},
                            {K::one_of, "difficulty", "difficulty", {"quick", "normal", "long", "extreme"}}}));
  // The name "trust profile" has a blank because it appears that way in "Invalid trust profile:
  // Balanced."; the values stand in the same order as after "Must be one of:".
  EXPECT_EQ(row("update_trust_personality").guards,
            (std::vector<G>{{K::identifier, "userId", "user_id"},
                            {K::identifier, "velmId", "velm_id"},
                            {K::one_of, "trustProfile", "trust profile", {"cautious", "balanced", "social", "analytical"}}}));
  EXPECT_TRUE(row("get_difficulty_presets").guards.empty());
}

}  // namespace
