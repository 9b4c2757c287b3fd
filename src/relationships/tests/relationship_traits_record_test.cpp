// The members only a relationship's object form carries (detected traits, trait visibility and
// the interaction figures): read when present, left out when absent or null; of another kind, an
// interaction figure fails the read, a trait member is left out.

#include <gtest/gtest.h>

#include "record_table.hpp"

#include <string>

#include "relationships/relationship.hpp"

namespace {

using model::json;

using Case = model::testing::RecordCase;
using model::testing::reader;

const auto relationship = reader(model::from_json<relationships::Relationship>);

// A relationship with every field and without the object-only members, sent and as written.
const std::string kSent =
    R"({"entity_id":"velm-2","entity_name":"Bo","entity_type":"velm","status":"friend","trust":80,"has_met":true,)"
    R"("is_best_friend":false,"honesty":1,"reliability":2,"support":3,"loyalty":4,"respect":5,"friendship":6,)"
    R"("affection":7,"engagement":8,"depth":9,"humor":10,"understanding":11,"compatibility":12,"admiration":13,)"
    R"("warmth":14,"openness":15,"patience":16,"empowerment":17,"responsiveness":18,"expertise":19,"antagonism":0,)"
    R"("resentment":0,"annoyance":0,"distrust":0,"rivalry":0,"tension":0,"condescension":0,"manipulation":0,)"
    R"("dismissiveness":0,"betrayal":0,"messages_sent":3,"messages_received":4,"collaborations_successful":1,)"
    R"("collaborations_failed":0,"days_known":2,"clearance_profile":"public","clearance_categories":[],"tags":["x"])";
const std::string kWritten =
    R"({"entity_id":"velm-2","entity_name":"Bo","entity_type":"velm","status":"friend","trust":80.0,"has_met":true,)"
    R"("is_best_friend":false,"honesty":1.0,"reliability":2.0,"support":3.0,"loyalty":4.0,"respect":5.0,)"
    R"("friendship":6.0,"affection":7.0,"engagement":8.0,"depth":9.0,"humor":10.0,"understanding":11.0,)"
    R"("compatibility":12.0,"admiration":13.0,"warmth":14.0,"openness":15.0,"patience":16.0,"empowerment":17.0,)"
    R"("responsiveness":18.0,"expertise":19.0,"antagonism":0.0,"resentment":0.0,"annoyance":0.0,"distrust":0.0,)"
    R"("rivalry":0.0,"tension":0.0,"condescension":0.0,"manipulation":0.0,"dismissiveness":0.0,"betrayal":0.0,)"
    R"("messages_sent":3,"messages_received":4,"collaborations_successful":1,"collaborations_failed":0,)"
    R"("first_contact":null,"last_interaction":null,"days_known":2,"clearance_profile":"public",)"
    R"("clearance_categories":[],"clearance_expires_at":null,"clearance_field_grants":[],)"
    R"("clearance_field_denials":[],"tags":["x"])";

// The relationship sent with these members added, and written with these after its fields.
std::string traits_sent(const std::string& members) { return kSent + (members.empty() ? "" : "," + members) + "}"; }
std::string traits_written(const std::string& members = "") {
  return kWritten + (members.empty() ? "" : "," + members) + "}";
}

class RelationshipTraitTable : public ::testing::TestWithParam<Case> {};

TEST_P(RelationshipTraitTable, ReadsAndWrites) { model::testing::check_record_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Members, RelationshipTraitTable,
    ::testing::Values(
        Case{"NoneSent", relationship, traits_sent(""), traits_written(), true},
        // Written after the fields in declared order, whatever order they came in; a trait entry
        // keeps only what was sent.
        Case{"AllFive", relationship,
             traits_sent(R"("communication_style":"direct","response_time_avg":90.5,"interaction_frequency_per_day":2,)"
                  R"("manual_trait_overrides":{"petty":false,"kind":true},)"
                  R"("trait_scores":{"kind":{"score":80,"is_confident":true,"evidence_count":4,"first_detected":1760000000,)"
                  R"("volatility":30,"source":"ai_direct","trend":"rising","note":"skipped"},"petty":{"score":55.5,"is_confident":false}})"),
             traits_written(R"("trait_scores":{"kind":{"score":80.0,"is_confident":true,"evidence_count":4,)"
                     R"("first_detected":1760000000,"volatility":30.0,"source":"ai_direct","trend":"rising"},)"
                     R"("petty":{"score":55.5,"is_confident":false}},"manual_trait_overrides":{"kind":true,"petty":false},)"
                     R"("interaction_frequency_per_day":2.0,"response_time_avg":90.5,"communication_style":"direct")"),
             true},
        Case{"OneOfThem", relationship, traits_sent(R"("response_time_avg":0)"), traits_written(R"("response_time_avg":0.0)"), true},
        // Null is the same as absent: nothing is written, not even null.
        Case{"NullsLeftOut", relationship,
             traits_sent(R"("trait_scores":null,"manual_trait_overrides":null,"interaction_frequency_per_day":null,)"
                  R"("response_time_avg":null,"communication_style":null)"),
             traits_written(), true},
        Case{"EmptyMapsKept", relationship, traits_sent(R"("trait_scores":{},"manual_trait_overrides":{})"),
             traits_written(R"("trait_scores":{},"manual_trait_overrides":{})"), true},
        Case{"TraitEntryArrayForm", relationship,
             traits_sent(R"("trait_scores":{"kind":[70,true,null,0,null,"both",null]})"),
             traits_written(R"("trait_scores":{"kind":{"score":70.0,"is_confident":true,"first_detected":0,"source":"both"}})"),
             true},
        // Of another kind, an interaction figure fails the whole relationship.
        Case{"StyleNotText", relationship, traits_sent(R"("communication_style":5)"),
             "invalid type: integer `5`, expected a string", false},
        Case{"FrequencyText", relationship, traits_sent(R"("interaction_frequency_per_day":"often")"),
             R"(invalid type: string "often", expected f32)", false},
        Case{"ResponseTimeBoolean", relationship, traits_sent(R"("response_time_avg":true)"),
             "invalid type: boolean `true`, expected f32", false},
        // A trait member that does not read is left out; the relationship keeps the rest.
        Case{"OverridesAList", relationship, traits_sent(R"("manual_trait_overrides":["petty"])"), traits_written(), true},
        Case{"OverrideNotAFlag", relationship, traits_sent(R"("manual_trait_overrides":{"petty":0})"), traits_written(), true},
        Case{"TraitScoresAList", relationship, traits_sent(R"("trait_scores":[])"), traits_written(), true},
        Case{"TraitEntryANumber", relationship, traits_sent(R"("trait_scores":{"kind":0.9})"), traits_written(), true},
        Case{"TraitWithoutConfidence", relationship, traits_sent(R"("trait_scores":{"kind":{"score":0.9}})"), traits_written(), true},
        Case{"TraitScoreText", relationship, traits_sent(R"("trait_scores":{"kind":{"score":"high","is_confident":true}})"),
             traits_written(), true},
        Case{"TraitEvidenceFraction", relationship,
             traits_sent(R"("trait_scores":{"kind":{"score":1,"is_confident":true,"evidence_count":1.5}})"), traits_written(), true},
        Case{"TraitDetectedNegative", relationship,
             traits_sent(R"("trait_scores":{"kind":{"score":1,"is_confident":true,"first_detected":-1}})"), traits_written(), true},
        Case{"TraitTrendNotText", relationship,
             traits_sent(R"("trait_scores":{"kind":{"score":1,"is_confident":true,"trend":1}})"), traits_written(), true},
        Case{"OneTraitMemberBadTheOtherKept", relationship,
             traits_sent(R"("trait_scores":{"kind":{"score":1,"is_confident":true},"odd":"x"},)"
                  R"("manual_trait_overrides":{"kind":true},"communication_style":"warm")"),
             traits_written(R"("manual_trait_overrides":{"kind":true},"communication_style":"warm")"), true},
        // The array form has no place for them: its 50th element is still one too many.
        Case{"ArrayFormHasNone", relationship,
             R"(["velm-2","Bo","velm","friend",80,true,false,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,)"
             R"(3,4,1,0,null,null,2,"public",[],null,[],[],["x"],{"kind":{"score":1,"is_confident":true}}])",
             "invalid length 50, expected fewer elements in array", false}),
    [](const auto& info) { return info.param.name; });

// A relationship list with one malformed trait entry loads whole: that relationship without its
// trait scores, the others as sent.
TEST(RelationshipTraitList, OneMalformedTraitEntryDropsOnlyThatMember) {
  const std::string list = R"({"success":true,"stats":null,"relationships":[)" +
                           traits_sent(R"("trait_scores":{"kind":{"score":"high","is_confident":true}})") + "," +
                           traits_sent(R"("trait_scores":{"kind":{"score":80,"is_confident":true}})") + "]}";
  auto r = model::from_json<relationships::RelationshipResponse>(json::parse(list));
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_EQ(r->relationships.size(), 2u);
  EXPECT_EQ(model::to_json(r->relationships[0]), traits_written());
  EXPECT_EQ(model::to_json(r->relationships[1]),
            traits_written(R"("trait_scores":{"kind":{"score":80.0,"is_confident":true}})"));
}

// The one-pass reader of reply text agrees with the reader of JSON values.
TEST(RelationshipTraitText, ReadsStraightFromText) {
  const std::string text =
      traits_sent(R"("trait_scores":{"kind":{"score":80,"is_confident":true,"trend":"falling"}},"communication_style":null)");
  auto r = model::from_text<relationships::Relationship>(text);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(model::to_json(*r), traits_written(R"("trait_scores":{"kind":{"score":80.0,"is_confident":true,"trend":"falling"}})"));

  auto bad = model::from_text<relationships::Relationship>(traits_sent(R"("response_time_avg":"slow")"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error_text().rfind(R"(invalid type: string "slow", expected f32 at line 1 column )", 0), 0u)
      << bad.error_text();
}

}  // namespace
