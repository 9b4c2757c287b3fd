#pragma once
// The reply record of the model catalogue: which providers there are, each provider's models and
// each provider's default model, as the backend answers get_available_models.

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

}  // namespace models
