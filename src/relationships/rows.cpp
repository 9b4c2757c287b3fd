/*
 * Describes the relationship, trust and clearance commands as data. Each row names the page's
 * arguments, the checks made on them, how the password travels, the positional values of the
 * request line and the record its reply is read into. A call passes through these in that order: a
 * refused argument stops it before anything is sent, and the reply is parsed last. A text given to
 * reply opens the parse-failure message; without one the message names the request, as in "Failed
 * to parse approve-clearance-request response: ".
 */
#include "relationships/rows.hpp"

#include <utility>

#include "model/generic_success.hpp"
#include "relationships/clearance.hpp"
#include "relationships/relationship.hpp"
#include "relationships/tags.hpp"
#include "relationships/trust.hpp"

namespace relationships {

// Builds a new list on each call. The rows stand in the order of the add calls below, which is
// therefore the order the caller gets.
dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  // Moves the finished row into the list, so its argument lists and checks are not copied.
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- relationships, trust and clearance ----
  add(cmd("add_relationship_tag", {T("userId"), T("velmId"), T("entityId"), T("tag"), T("password")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("tag")})
          .reply<relationships::TagUpdateResponse>("Parse error: "));
  // The fourth value always stands: the days, or the empty text.
  add(cmd("approve_clearance_request",
          {T("userId"), T("velmId"), T("requestId"), OT("password"), OU32("expiresInDays")})
          .uv()
          .check("requestId")
          .names("requestId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("requestId"), or_empty("expiresInDays")})
          .reply<relationships::ClearanceRequestResponse>());
  // The fourth value always stands: the reason, or the empty text.
  add(cmd("deny_clearance_request", {T("userId"), T("velmId"), T("requestId"), OT("password"), OT("reason")})
          .uv()
          .check("requestId")
          .names("requestId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("requestId"), or_empty("reason")})
          .reply<relationships::ClearanceRequestResponse>());
  // Any member of the page that sends a password along gets it dropped: no_secret keeps it out of
  // the request.
  add(cmd("get_available_tags", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TagsResponse>("Parse error: "));
  // Nothing stands in for an optional value: with only one of them given, it is the third value.
  // An entity filter that is given and not empty must be an identifier.
  add(cmd("get_clearance_audit_log",
          {T("userId"), T("velmId"), T("password"), OI32("limit"), OT("entityFilter")})
          .uv()
          .check("entityFilter")
          .send({arg("userId"), arg("velmId"), if_given("limit"), if_given("entityFilter")})
          .reply<relationships::AuditLogResponse>("Failed to parse response: "));
  add(cmd("get_clearance_profiles", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::ClearanceProfilesResponse>("Parse error: "));
  // Takes nothing from the page beyond the call itself and sends no positional values.
  add(cmd("get_difficulty_presets", {APP()}).no_secret().send({}).reply<relationships::DifficultyPresets>());
  add(cmd("get_pending_clearance_requests", {T("userId"), T("velmId"), OT("password")})
          .uv()
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::ClearanceRequestsResponse>());
  // Answers with the same record as set_relationship_difficulty, so the page handles a read and a
  // change alike.
  add(cmd("get_relationship_difficulty", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .reply<relationships::RelationshipSettingsResponse>());
  // The password is optional for the page but not for the request: when it is not given,
  // secret_always sends the empty text in its place.
  add(cmd("get_relationship_timeline", {T("userId"), T("velmId"), T("entityId"), OT("password")})
          .uv()
          .check("entityId")
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId"), arg("entityId")})
          .reply<relationships::TimelineResponse>());
  add(cmd("get_trait_definitions", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TraitsResponse>("Parse error: "));
  // The password is a required argument here, so a call without it is refused, where
  // get_velm_relationships would send the empty text.
  add(cmd("get_trust_personality", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::TrustPersonalityResponse>());
  add(cmd("get_velm_relationships", {T("userId"), T("velmId"), OT("password")})
          .uv()
          .secret_always("password", "password")
          .send({arg("userId"), arg("velmId")})
          .reply<relationships::RelationshipResponse>());
  // Mirrors add_relationship_tag in arguments, values and reply. Only the identifiers are checked;
  // the tag is a free label, so a text such as "../x y" goes out unchanged.
  add(cmd("remove_relationship_tag", {T("userId"), T("velmId"), T("entityId"), T("tag"), T("password")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("tag")})
          .reply<relationships::TagUpdateResponse>("Parse error: "));
  // Always seven values: a list as its compact JSON array text ("[]" when empty), the days in
  // decimal, and the empty text for each one not given.
  add(cmd("set_relationship_clearance", {T("userId"), T("velmId"), T("entityId"), T("profile"), T("password"),
                                         OLT("fieldGrants"), OLT("fieldDenials"), OI32("expiresInDays")})
          .uv()
          .check("entityId")
          .send({arg("userId"), arg("velmId"), arg("entityId"), arg("profile"), or_empty("fieldGrants"),
                 or_empty("fieldDenials"), or_empty("expiresInDays")})
          .reply<relationships::SetClearanceResponse>("Parse error: "));
  // A new difficulty has to be added to this list as well, or the call is refused before it
  // reaches the backend.
  add(cmd("set_relationship_difficulty", {T("userId"), T("difficulty")})
          .u()
          .one_of("difficulty", "difficulty", {"quick", "normal", "long", "extreme"})
          .no_secret()
          .send({arg("userId"), arg("difficulty")})
          .reply<relationships::RelationshipSettingsResponse>());
  // The entity id has no names check, so an id such as "-person" is sent, while a request id
  // beginning with "-" is refused.
  add(cmd("suggest_clearance", {T("userId"), T("velmId"), T("entityId")})
          .uv()
          .check("entityId")
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("entityId")})
          .reply<relationships::ClearanceSuggestionResponse>("Parse error: "));
  // The reply is the general success record, not TrustPersonalityResponse, so the profile in force
  // has to be read with get_trust_personality.
  add(cmd("update_trust_personality", {T("userId"), T("velmId"), T("trustProfile")})
          .uv()
          .one_of("trustProfile", "trust profile", {"cautious", "balanced", "social", "analytical"})
          .no_secret()
          .send({arg("userId"), arg("velmId"), arg("trustProfile")})
          .reply<model::GenericSuccessResponse>());
  return r;
}

// Adds nothing to the table: the commands of this group are complete as rows and need no handler
// of their own.
void install_commands(dispatch::CommandTable&) {}

}  // namespace relationships
