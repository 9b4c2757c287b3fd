#pragma once
// The reply records of the models subsystem: the model catalogue (which providers there are, each
// provider's models and default model, as the backend answers get_available_models), the
// provider-key commands and the local model server's status.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace models {

// One provider: its id and its display label.
struct ProviderInfo {
  std::string value;
  std::string label;

  static constexpr std::string_view record_name = "ProviderInfo";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("value", &ProviderInfo::value), required("label", &ProviderInfo::label)};
  }
};

// One model of a provider. The array form always has three elements, the description null where
// there is none.
struct ModelInfo {
  std::string value;
  std::string label;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "ModelInfo";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("value", &ModelInfo::value), required("label", &ModelInfo::label),
                      optional("description", &ModelInfo::description)};
  }
};

// The maps are keyed by provider id and keep no order of their own: the interface looks them up
// by key. The lists keep the backend's order.
struct AvailableModelsResponse {
  std::vector<ProviderInfo> providers;
  std::map<std::string, std::vector<ModelInfo>> models;
  std::map<std::string, std::string> defaults;

  static constexpr std::string_view record_name = "AvailableModelsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AvailableModelsResponse;
    return std::tuple{required("providers", &R::providers), required("models", &R::models),
                      required("defaults", &R::defaults)};
  }
};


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
