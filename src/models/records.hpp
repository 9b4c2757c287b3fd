#pragma once
// The reply records of the provider-key commands and the local model server's status.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace models {

using model::json;

struct ConfiguredKeysResponse {
  std::vector<std::string> providers;  // the provider names with a stored key

  bool operator==(const ConfiguredKeysResponse&) const = default;
  static constexpr std::string_view record_name = "ConfiguredKeysResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("providers", &ConfiguredKeysResponse::providers)};
  }
};

struct APIKeyResponse {
  bool success = false;
  std::optional<std::string> error;

  bool operator==(const APIKeyResponse&) const = default;
  static constexpr std::string_view record_name = "APIKeyResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("success", &APIKeyResponse::success), optional("error", &APIKeyResponse::error)};
  }
};

struct ValidationResponse {
  bool valid = false;
  std::string message;
  std::optional<json> details;  // any JSON value, passed on unread

  bool operator==(const ValidationResponse&) const = default;
  static constexpr std::string_view record_name = "ValidationResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("valid", &ValidationResponse::valid), required("message", &ValidationResponse::message),
                      optional("details", &ValidationResponse::details)};
  }
};

// Written to the interface only.
struct OllamaStatusResponse {
  bool running = false;
  std::vector<std::string> models;

  bool operator==(const OllamaStatusResponse&) const = default;
  static constexpr std::string_view record_name = "OllamaStatusResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("running", &OllamaStatusResponse::running),
                      required("models", &OllamaStatusResponse::models)};
  }
};

}  // namespace models
