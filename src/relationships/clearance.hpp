#pragma once
// Clearance as the backend reports it: the profiles a velm can give, the outcome of setting an
// entity's clearance, the backend's suggestion for an entity, the requests other entities make for
// more clearance, and the velm's clearance audit log.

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

// One clearance profile: a named level of access to the owner's facts and how it is shown.
struct ClearanceProfileData {
  std::string name;
  std::int32_t level = 0;
  std::string description;
  std::vector<std::string> categories;       // "*" opens every category
  std::vector<std::string> fields_;          // key "fields"; "*" opens every fact
  std::vector<std::string> excluded_fields;  // "*" withholds everything
  std::string icon;
  std::string color;

  static constexpr std::string_view record_name = "ClearanceProfileData";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceProfileData;
    return std::tuple{required("name", &R::name),
                      required("level", &R::level),
                      required("description", &R::description),
                      required("categories", &R::categories),
                      required("fields", &R::fields_),
                      required("excluded_fields", &R::excluded_fields),
                      required("icon", &R::icon),
                      required("color", &R::color)};
  }
};

// The reply of get-clearance-profiles. `profiles` absent or null is none; {} is an empty map; an
// entry that is not a profile (null included) fails the whole reply. A profile's `name` is not
// compared with the key it is listed under.
struct ClearanceProfilesResponse {
  bool success = false;
  std::optional<std::map<std::string, ClearanceProfileData>> profiles;
  std::optional<bool> auto_suggest_enabled;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ClearanceProfilesResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceProfilesResponse;
    return std::tuple{required("success", &R::success), optional("profiles", &R::profiles),
                      optional("auto_suggest_enabled", &R::auto_suggest_enabled), optional("error", &R::error)};
  }
};

// The reply of set-relationship-clearance.
struct SetClearanceResponse {
  bool success = false;
  std::optional<std::string> clearance_profile;
  std::optional<std::vector<std::string>> field_grants;
  std::optional<std::vector<std::string>> field_denials;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SetClearanceResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SetClearanceResponse;
    return std::tuple{required("success", &R::success), optional("clearance_profile", &R::clearance_profile),
                      optional("field_grants", &R::field_grants), optional("field_denials", &R::field_denials),
                      optional("error", &R::error)};
  }
};

// The reply of suggest-clearance.
struct ClearanceSuggestionResponse {
  bool success = false;
  std::optional<std::string> current_profile;
  std::optional<std::string> suggested_profile;
  std::optional<std::string> reason;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ClearanceSuggestionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceSuggestionResponse;
    return std::tuple{required("success", &R::success), optional("current_profile", &R::current_profile),
                      optional("suggested_profile", &R::suggested_profile), optional("reason", &R::reason),
                      optional("error", &R::error)};
  }
};

// One request of another entity for clearance. The texts of `status` and `requested_level` and the
// unit of the times are the backend's; they are carried unchanged.
struct ClearanceRequestData {
  std::string request_id;
  std::string requester_id;
  std::string requester_name;
  std::string requested_level;
  std::vector<std::string> requested_categories;
  std::optional<std::string> reason;
  std::string status;
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  std::optional<std::uint64_t> resolved_at;
  std::optional<std::string> resolved_by;
  std::optional<std::string> denial_reason;

  static constexpr std::string_view record_name = "ClearanceRequestData";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceRequestData;
    return std::tuple{required("request_id", &R::request_id),
                      required("requester_id", &R::requester_id),
                      required("requester_name", &R::requester_name),
                      required("requested_level", &R::requested_level),
                      required("requested_categories", &R::requested_categories),
                      optional("reason", &R::reason),
                      required("status", &R::status),
                      required("created_at", &R::created_at),
                      required("expires_at", &R::expires_at),
                      optional("resolved_at", &R::resolved_at),
                      optional("resolved_by", &R::resolved_by),
                      optional("denial_reason", &R::denial_reason)};
  }
};

// The reply of get-pending-clearance-requests: `requests` must be there, as a list.
struct ClearanceRequestsResponse {
  bool success = false;
  std::vector<ClearanceRequestData> requests;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ClearanceRequestsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceRequestsResponse;
    return std::tuple{required("success", &R::success), required("requests", &R::requests),
                      optional("error", &R::error)};
  }
};

// The reply of approve- and deny-clearance-request: the request after the decision.
struct ClearanceRequestResponse {
  bool success = false;
  std::optional<ClearanceRequestData> request;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ClearanceRequestResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ClearanceRequestResponse;
    return std::tuple{required("success", &R::success), optional("request", &R::request),
                      optional("error", &R::error)};
  }
};

// The reply of get-clearance-audit-log. The entries are held as received; `count` is the
// backend's and is never compared with them.
struct AuditLogResponse {
  bool success = false;
  std::optional<std::vector<json>> entries;
  std::optional<std::int32_t> count;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "AuditLogResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AuditLogResponse;
    return std::tuple{required("success", &R::success), optional("entries", &R::entries),
                      optional("count", &R::count), optional("error", &R::error)};
  }
};

}  // namespace relationships
