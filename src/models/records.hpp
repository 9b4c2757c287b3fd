#pragma once
// The reply records of the models subsystem: the model catalogue (which providers there are, each
// provider's models and default model, as the backend answers get_available_models), the
// provider-key commands and the local model server's status.

#include <map>
#include <optional>
#include <cstdint>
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

// ---- a velm's model setting: learned preferences, lock and modes ----

// One learned preference of a task type. set_at is the backend's own time count, passed on.
struct ModelPreferenceData {
  std::string model;
  std::optional<std::string> reason;
  std::optional<std::uint64_t> set_at;

  bool operator==(const ModelPreferenceData&) const = default;
  static constexpr std::string_view record_name = "ModelPreferenceData";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ModelPreferenceData;
    return std::tuple{required("model", &R::model), optional("reason", &R::reason), optional("set_at", &R::set_at)};
  }
};

// A velm's whole model setting. Every member may be missing from an object; the array form needs
// all twelve elements, since optional fields follow the defaulted ones.
struct ModelPreferencesResponse {
  bool success = false;
  std::map<std::string, ModelPreferenceData> preferences;  // by task type
  std::optional<std::string> current_model;
  std::optional<std::string> current_override;
  std::optional<std::string> genesis_model;
  bool model_locked = false;
  std::optional<std::string> locked_to;
  bool revolver_mode = false;
  std::vector<std::string> revolver_mode_pool;
  bool autonomous_mode = false;
  std::vector<std::string> autonomous_mode_pool;
  std::optional<std::string> error;

  bool operator==(const ModelPreferencesResponse&) const = default;
  static constexpr std::string_view record_name = "ModelPreferencesResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ModelPreferencesResponse;
    return std::tuple{defaulted("success", &R::success),
                      defaulted("preferences", &R::preferences),
                      optional("current_model", &R::current_model),
                      optional("current_override", &R::current_override),
                      optional("genesis_model", &R::genesis_model),
                      defaulted("model_locked", &R::model_locked),
                      optional("locked_to", &R::locked_to),
                      defaulted("revolver_mode", &R::revolver_mode),
                      defaulted("revolver_mode_pool", &R::revolver_mode_pool),
                      defaulted("autonomous_mode", &R::autonomous_mode),
                      defaulted("autonomous_mode_pool", &R::autonomous_mode_pool),
                      optional("error", &R::error)};
  }
};

struct ResetModelResponse {
  bool success = false;
  std::optional<std::string> genesis_model;
  std::optional<std::string> error;

  bool operator==(const ResetModelResponse&) const = default;
  static constexpr std::string_view record_name = "ResetModelResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ResetModelResponse;
    return std::tuple{required("success", &R::success), optional("genesis_model", &R::genesis_model),
                      optional("error", &R::error)};
  }
};

struct ModelLockResponse {
  bool success = false;
  bool locked = false;
  std::optional<std::string> locked_to;
  std::optional<std::string> error;

  bool operator==(const ModelLockResponse&) const = default;
  static constexpr std::string_view record_name = "ModelLockResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ModelLockResponse;
    return std::tuple{defaulted("success", &R::success), defaulted("locked", &R::locked),
                      optional("locked_to", &R::locked_to), optional("error", &R::error)};
  }
};

struct RevolverModeResponse {
  bool success = false;
  bool revolver_mode = false;
  std::optional<std::string> error;

  bool operator==(const RevolverModeResponse&) const = default;
  static constexpr std::string_view record_name = "RevolverModeResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = RevolverModeResponse;
    return std::tuple{defaulted("success", &R::success), defaulted("revolver_mode", &R::revolver_mode),
                      optional("error", &R::error)};
  }
};

struct AutonomousModeResponse {
  bool success = false;
  bool enabled = false;
  std::optional<std::string> error;

  bool operator==(const AutonomousModeResponse&) const = default;
  static constexpr std::string_view record_name = "AutonomousModeResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AutonomousModeResponse;
    return std::tuple{defaulted("success", &R::success), defaulted("enabled", &R::enabled),
                      optional("error", &R::error)};
  }
};

// The two pool records share a layout and keep their own names, which the reading errors carry.
template <class Tag>
struct PoolResponse {
  bool success = false;
  std::vector<std::string> pool;
  std::optional<std::string> error;

  bool operator==(const PoolResponse&) const = default;
  static constexpr std::string_view record_name = Tag::name;
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{defaulted("success", &PoolResponse::success), defaulted("pool", &PoolResponse::pool),
                      optional("error", &PoolResponse::error)};
  }
};
struct RevolverPoolTag {
  static constexpr std::string_view name = "RevolverModePoolResponse";
};
struct AutonomousPoolTag {
  static constexpr std::string_view name = "AutonomousModePoolResponse";
};
using RevolverModePoolResponse = PoolResponse<RevolverPoolTag>;
using AutonomousModePoolResponse = PoolResponse<AutonomousPoolTag>;

// ---- GPU acceleration of the speech runtime (backend replies passed on as they came) ----

// The GPU and the runtime's CUDA state, as far as the backend found it.
struct GpuStatusResponse {
  bool success = false;
  std::optional<bool> gpu_detected;
  std::optional<std::string> gpu_name;
  std::optional<float> gpu_vram_gb;
  std::optional<std::string> driver_version;
  std::optional<bool> cuda_available;
  std::optional<std::string> torch_version;
  std::optional<std::string> torch_cuda_version;
  std::optional<bool> upgrade_available;
  std::optional<bool> is_frozen;
  std::optional<std::string> error;

  bool operator==(const GpuStatusResponse&) const = default;
  static constexpr std::string_view record_name = "GpuStatusResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GpuStatusResponse;
    return std::tuple{required("success", &R::success),
                      optional("gpu_detected", &R::gpu_detected),
                      optional("gpu_name", &R::gpu_name),
                      optional("gpu_vram_gb", &R::gpu_vram_gb),
                      optional("driver_version", &R::driver_version),
                      optional("cuda_available", &R::cuda_available),
                      optional("torch_version", &R::torch_version),
                      optional("torch_cuda_version", &R::torch_cuda_version),
                      optional("upgrade_available", &R::upgrade_available),
                      optional("is_frozen", &R::is_frozen),
                      optional("error", &R::error)};
  }
};

// A started installation: the id its progress is asked by.
struct GpuInstallResponse {
  bool success = false;
  std::optional<std::string> install_id;
  std::optional<std::string> error;

  bool operator==(const GpuInstallResponse&) const = default;
  static constexpr std::string_view record_name = "GpuInstallResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GpuInstallResponse;
    return std::tuple{required("success", &R::success), optional("install_id", &R::install_id),
                      optional("error", &R::error)};
  }
};

// Where an installation stands: its status ("completed", "failed" or one still running), the
// phase and the download's bytes, speed and remaining time.
struct GpuInstallProgressResponse {
  bool success = false;
  std::optional<std::string> status;
  std::optional<std::string> phase;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<float> speed_mbps;
  std::optional<float> eta_seconds;
  std::optional<std::string> error;

  bool operator==(const GpuInstallProgressResponse&) const = default;
  static constexpr std::string_view record_name = "GpuInstallProgressResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GpuInstallProgressResponse;
    return std::tuple{required("success", &R::success),
                      optional("status", &R::status),
                      optional("phase", &R::phase),
                      optional("downloaded_bytes", &R::downloaded_bytes),
                      optional("total_bytes", &R::total_bytes),
                      optional("speed_mbps", &R::speed_mbps),
                      optional("eta_seconds", &R::eta_seconds),
                      optional("error", &R::error)};
  }
};

// "ollama-pull-progress": a line of the local runtime's pull of a model (pull_ollama_model), and
// its end ("done"); the byte counts where the runtime gives them.
struct PullProgress {
  std::optional<std::string> model;
  std::string status;
  std::optional<std::uint64_t> completed;
  std::optional<std::uint64_t> total;

  static constexpr std::string_view record_name = "PullProgress";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PullProgress;
    return std::tuple{optional("model", &R::model), required("status", &R::status),
                      optional("completed", &R::completed), optional("total", &R::total)};
  }
};

}  // namespace models
