/*
 * Reads backend replies of the relationship commands into typed records. Each function takes its
 * JSON by value and moves it into model::from_json, which is given the record type; the checks on
 * the reply come from the fields that record declares, not from code here. The functions share no
 * state and do not call one another, so they can be used in any order. What each returns is a
 * Result, so the caller has to look at it before using the record.
 */
#include <utility>

#include "relationships/clearance.hpp"
#include "relationships/relationship.hpp"
#include "relationships/tags.hpp"
#include "relationships/trust.hpp"

namespace relationships {

platform::Result<Relationship> relationship_from_json(json value) {
  return model::from_json<Relationship>(std::move(value));
}

// The list's elements are read as part of this record and do not pass through
// relationship_from_json. Both relationships and stats are required, so a reply holding just
// success and error does not read.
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

platform::Result<ClearanceProfilesResponse> clearance_profiles_from_json(json value) {
  return model::from_json<ClearanceProfilesResponse>(std::move(value));
}

platform::Result<SetClearanceResponse> set_clearance_from_json(json value) {
  return model::from_json<SetClearanceResponse>(std::move(value));
}

platform::Result<ClearanceSuggestionResponse> clearance_suggestion_from_json(json value) {
  return model::from_json<ClearanceSuggestionResponse>(std::move(value));
}

platform::Result<ClearanceRequestsResponse> clearance_requests_from_json(json value) {
  return model::from_json<ClearanceRequestsResponse>(std::move(value));
}

platform::Result<ClearanceRequestResponse> clearance_request_from_json(json value) {
  return model::from_json<ClearanceRequestResponse>(std::move(value));
}

platform::Result<AuditLogResponse> audit_log_from_json(json value) {
  return model::from_json<AuditLogResponse>(std::move(value));
}

platform::Result<TagUpdateResponse> tag_update_from_json(json value) {
  return model::from_json<TagUpdateResponse>(std::move(value));
}

// Here tags is optional, so a reply with success false and an error but no catalogue still reads.
platform::Result<TagsResponse> tags_from_json(json value) { return model::from_json<TagsResponse>(std::move(value)); }

platform::Result<TraitsResponse> traits_from_json(json value) {
  return model::from_json<TraitsResponse>(std::move(value));
}

}  // namespace relationships
