#pragma once
// The history of one relationship, a velm's trust personality, the user's relationship difficulty
// and the presets of interaction counts per difficulty, as the backend reports them.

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

// The scores of one relationship at one memory block.
struct TimelineDataPoint {
  std::uint64_t block_number = 0;
  std::uint64_t timestamp = 0;  // seconds since 1970
  float trust = 0;
  float compatibility = 0;
  float friendship = 0;
  float affection = 0;

  static constexpr std::string_view record_name = "TimelineDataPoint";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TimelineDataPoint;
    return std::tuple{required("block_number", &R::block_number), required("timestamp", &R::timestamp),
                      required("trust", &R::trust),               required("compatibility", &R::compatibility),
                      required("friendship", &R::friendship),     required("affection", &R::affection)};
  }
};

// The reply of get-relationship-timeline: the points in the backend's order.
struct TimelineResponse {
  bool success = false;
  std::vector<TimelineDataPoint> timeline;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TimelineResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TimelineResponse;
    return std::tuple{required("success", &R::success), required("timeline", &R::timeline),
                      optional("error", &R::error)};
  }
};

// The reply of get-trust-personality.
struct TrustPersonalityResponse {
  std::string trust_profile;

  static constexpr std::string_view record_name = "TrustPersonalityResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("trust_profile", &TrustPersonalityResponse::trust_profile)};
  }
};

// The reply of get- and set-relationship-difficulty: the user's difficulty and the backend's
// sentence about it.
struct RelationshipSettingsResponse {
  std::string difficulty;
  std::string description;

  static constexpr std::string_view record_name = "RelationshipSettingsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = RelationshipSettingsResponse;
    return std::tuple{required("difficulty", &R::difficulty), required("description", &R::description)};
  }
};

// Interactions needed for each relationship status: exactly these four counts.
struct MinInteractionsMap {
  std::int32_t acquaintance = 0;
  std::int32_t friend_ = 0;
  std::int32_t close_friend = 0;
  std::int32_t best_friend = 0;

  static constexpr std::string_view record_name = "MinInteractionsMap";
  static constexpr auto fields() {
    using namespace model::field;
    using R = MinInteractionsMap;
    return std::tuple{required("acquaintance", &R::acquaintance), required("friend", &R::friend_),
                      required("close_friend", &R::close_friend), required("best_friend", &R::best_friend)};
  }
};

// What one difficulty demands.
struct DifficultyPreset {
  std::string name;
  std::string description;
  MinInteractionsMap min_interactions;

  static constexpr std::string_view record_name = "DifficultyPreset";
  static constexpr auto fields() {
    using namespace model::field;
    using R = DifficultyPreset;
    return std::tuple{required("name", &R::name), required("description", &R::description),
                      required("min_interactions", &R::min_interactions)};
  }
};

// The whole reply of get-difficulty-presets: a JSON object from preset key to preset (a member's
// key and the preset's own name are independent). Written as one object in no promised order.
using DifficultyPresets = std::map<std::string, DifficultyPreset>;

}  // namespace relationships
