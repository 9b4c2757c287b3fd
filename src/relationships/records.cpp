#include <utility>

#include "relationships/relationship.hpp"
#include "relationships/trust.hpp"

namespace relationships {

platform::Result<Relationship> relationship_from_json(json value) {
  return model::from_json<Relationship>(std::move(value));
}

platform::Result<RelationshipResponse> relationship_response_from_json(json value) {
  return model::from_json<RelationshipResponse>(std::move(value));
}

platform::Result<TimelineResponse> timeline_response_from_json(json value) {
  return model::from_json<TimelineResponse>(std::move(value));
}

platform::Result<TrustPersonalityResponse> trust_personality_from_json(json value) {
  return model::from_json<TrustPersonalityResponse>(std::move(value));
}

platform::Result<RelationshipSettingsResponse> relationship_settings_from_json(json value) {
  return model::from_json<RelationshipSettingsResponse>(std::move(value));
}

platform::Result<DifficultyPresets> difficulty_presets_from_json(json value) {
  return model::from_json<DifficultyPresets>(std::move(value));
}

}  // namespace relationships
