#pragma once
// A velm's relationships as the backend reports them: one relationship with its scores, counters,
// contact times, clearance and tags, and the reply of the relationship list.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace relationships {

using model::json;

// How strongly one trait shows in a relationship, as the backend's evaluations found it.
struct TraitScore {
  float score = 0;  // 0 to 100
  bool is_confident = false;
  std::optional<std::uint32_t> evidence_count;
  std::optional<std::uint64_t> first_detected;  // seconds since 1970 (UTC); 0 when not recorded
  std::optional<float> volatility;              // 0 to 100
  std::optional<std::string> source;            // "ai_direct", "both" or another value
  std::optional<std::string> trend;             // "rising", "falling" or another value

  static constexpr std::string_view record_name = "TraitScore";
  static constexpr bool omit_empty_optional = true;
  static constexpr auto fields() {
    using namespace model::field;
    using R = TraitScore;
    return std::tuple{required("score", &R::score),
                      required("is_confident", &R::is_confident),
                      optional("evidence_count", &R::evidence_count),
                      optional("first_detected", &R::first_detected),
                      optional("volatility", &R::volatility),
                      optional("source", &R::source),
                      optional("trend", &R::trend)};
  }
};

// One relationship of a velm with another party. Its array form has 46 to 49 elements: the three
// lists at the end may be left out and are then empty. Its object form may also carry the
// detected traits, the owner's trait visibility choices and three interaction figures; each of
// these is left out when written if the backend did not send it.
struct Relationship {
  std::string entity_id;
  std::string entity_name;
  std::string entity_type;
  std::string status;
  float trust = 0;
  bool has_met = false;
  bool is_best_friend = false;
  // The 29 metric scores, 0 to 100 (neither checked nor clamped).
  float honesty = 0;
  float reliability = 0;
  float support = 0;
  float loyalty = 0;
  float respect = 0;
  float friendship = 0;
  float affection = 0;
  float engagement = 0;
  float depth = 0;
  float humor = 0;
  float understanding = 0;
  float compatibility = 0;
  float admiration = 0;
  float warmth = 0;
  float openness = 0;
  float patience = 0;
  float empowerment = 0;
  float responsiveness = 0;
  float expertise = 0;
  float antagonism = 0;
  float resentment = 0;
  float annoyance = 0;
  float distrust = 0;
  float rivalry = 0;
  float tension = 0;
  float condescension = 0;
  float manipulation = 0;
  float dismissiveness = 0;
  float betrayal = 0;
  std::uint32_t messages_sent = 0;
  std::uint32_t messages_received = 0;
  std::uint32_t collaborations_successful = 0;
  std::uint32_t collaborations_failed = 0;
  std::optional<std::uint64_t> first_contact;     // seconds since 1970 (UTC)
  std::optional<std::uint64_t> last_interaction;  // likewise
  std::uint32_t days_known = 0;
  std::string clearance_profile;
  std::vector<std::string> clearance_categories;
  std::optional<std::uint64_t> clearance_expires_at;
  std::vector<std::string> clearance_field_grants;
  std::vector<std::string> clearance_field_denials;
  std::vector<std::string> tags;
  std::optional<std::map<std::string, TraitScore>> trait_scores;       // by trait name
  std::optional<std::map<std::string, bool>> manual_trait_overrides;  // false hides the trait
  std::optional<float> interaction_frequency_per_day;
  std::optional<float> response_time_avg;  // seconds
  std::optional<std::string> communication_style;

  static constexpr std::string_view record_name = "Relationship";
  static constexpr auto fields() {
    using namespace model::field;
    using R = Relationship;
    return std::tuple{
        required("entity_id", &R::entity_id),
        required("entity_name", &R::entity_name),
        required("entity_type", &R::entity_type),
        required("status", &R::status),
        required("trust", &R::trust),
        required("has_met", &R::has_met),
        required("is_best_friend", &R::is_best_friend),
        required("honesty", &R::honesty),
        required("reliability", &R::reliability),
        required("support", &R::support),
        required("loyalty", &R::loyalty),
        required("respect", &R::respect),
        required("friendship", &R::friendship),
        required("affection", &R::affection),
        required("engagement", &R::engagement),
        required("depth", &R::depth),
        required("humor", &R::humor),
        required("understanding", &R::understanding),
        required("compatibility", &R::compatibility),
        required("admiration", &R::admiration),
        required("warmth", &R::warmth),
        required("openness", &R::openness),
        required("patience", &R::patience),
        required("empowerment", &R::empowerment),
        required("responsiveness", &R::responsiveness),
        required("expertise", &R::expertise),
        required("antagonism", &R::antagonism),
        required("resentment", &R::resentment),
        required("annoyance", &R::annoyance),
        required("distrust", &R::distrust),
        required("rivalry", &R::rivalry),
        required("tension", &R::tension),
        required("condescension", &R::condescension),
        required("manipulation", &R::manipulation),
        required("dismissiveness", &R::dismissiveness),
        required("betrayal", &R::betrayal),
        required("messages_sent", &R::messages_sent),
        required("messages_received", &R::messages_received),
        required("collaborations_successful", &R::collaborations_successful),
        required("collaborations_failed", &R::collaborations_failed),
        optional("first_contact", &R::first_contact),
        optional("last_interaction", &R::last_interaction),
        required("days_known", &R::days_known),
        required("clearance_profile", &R::clearance_profile),
        required("clearance_categories", &R::clearance_categories),
        optional("clearance_expires_at", &R::clearance_expires_at),
        defaulted("clearance_field_grants", &R::clearance_field_grants),
        defaulted("clearance_field_denials", &R::clearance_field_denials),
        defaulted("tags", &R::tags)};
  }
  static constexpr auto object_only_fields() {
    using namespace model::field;
    using R = Relationship;
    // The trait members are extras the relationship does without: one that does not read is left
    // out, and the relationship stays in its list.
    return std::tuple{object_only_or_dropped("trait_scores", &R::trait_scores),
                      object_only_or_dropped("manual_trait_overrides", &R::manual_trait_overrides),
                      object_only("interaction_frequency_per_day", &R::interaction_frequency_per_day),
                      object_only("response_time_avg", &R::response_time_avg),
                      object_only("communication_style", &R::communication_style)};
  }
};

// The reply of get-velm-relationships: the list in the backend's order and its statistics, held
// as received (any JSON value, null included, but the key must be there).
struct RelationshipResponse {
  bool success = false;
  std::vector<Relationship> relationships;
  json stats;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "RelationshipResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = RelationshipResponse;
    return std::tuple{required("success", &R::success), required("relationships", &R::relationships),
                      required("stats", &R::stats), optional("error", &R::error)};
  }
};

}  // namespace relationships
