#pragma once
// The reply of backend commands that only report whether they worked.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace model {

struct GenericSuccessResponse {
  bool success = false;
  std::optional<std::string> message;
  std::optional<std::string> error;

  bool operator==(const GenericSuccessResponse&) const = default;

  static constexpr std::string_view record_name = "GenericSuccessResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("success", &GenericSuccessResponse::success),
                      optional("message", &GenericSuccessResponse::message),
                      optional("error", &GenericSuccessResponse::error)};
  }
};


// The key matcher of the object form: "success" is field 0, "message" 1, "error" 2, any other
// key is skipped (none).
std::optional<std::size_t> next_generic_success_field(std::string_view key);

// Exactly {"success":…,"message":…,"error":…}, null for an absent message or error. Records of
// the same layout under another name are written by to_json the same way.
std::string serialize_generic_success(const GenericSuccessResponse& reply);

}  // namespace model
