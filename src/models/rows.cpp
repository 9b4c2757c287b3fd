#include "models/rows.hpp"

#include <utility>

#include "model/generic_success.hpp"
#include "model/typescript.hpp"
#include "models/records.hpp"

namespace models {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- models, model modes and local model runtime ----
  add(cmd("check_gpu_acceleration", {T("userId")}).no_secret().send({arg("userId")}).answers<GpuStatusResponse>());
  add(local("check_ollama_status", {}).answers<OllamaStatusResponse>());
  // The task type goes out as given (the empty text too); without one every preference is cleared.
  add(cmd("clear_model_preferences", {T("userId"), T("velmId"), OT("taskType")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId"), if_given("taskType")})
          .reply<model::GenericSuccessResponse>());
  add(cmd("delete_api_key", {T("userId"), T("provider"), T("password")})
          .u()
          .send({arg("userId"), arg("provider")})
          .reply<models::APIKeyResponse>());
  add(cmd("get_autonomous_mode_pool", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<models::AutonomousModePoolResponse>());
  add(cmd("get_available_models", {APP()}).no_secret().send({}).reply<models::AvailableModelsResponse>());
  add(cmd("get_configured_api_keys", {T("userId"), T("password")})
          .u()
          .send({arg("userId")})
          .reply<models::ConfiguredKeysResponse>());
  // The installation id names the backend's record of one installation: checked like every id.
  add(cmd("get_gpu_install_progress", {T("userId"), T("installId")})
          .u()
          .check("installId")
          .no_secret()
          .send({arg("userId"), arg("installId")})
          .answers<GpuInstallProgressResponse>());
  add(cmd("get_model_preferences", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<models::ModelPreferencesResponse>());
  add(cmd("get_revolver_mode_pool", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<models::RevolverModePoolResponse>());
  add(cmd("install_gpu_acceleration", {T("userId")}).no_secret().send({arg("userId")}).answers<GpuInstallResponse>());
  // True once the server reports the model pulled; the progress comes as events.
  add(local("pull_ollama_model", {T("modelName")}).sends<models::PullProgress>("ollama-pull-progress").answers<bool>());
  add(cmd("reset_model_to_genesis", {T("userId"), T("velmId")})
          .uv()
          .no_secret()
          .send({arg("userId"), arg("velmId")})
          .reply<models::ResetModelResponse>());
  // The rate limit comes before the identifier check; the key travels only as a secret.
  add(cmd("save_api_key", {T("userId"), T("provider"), T("apiKey"), T("password")})
          .rate("save_api_key")
          .u()
          .secret("password", "password")
          .secret("api_key", "apiKey")
          .send({arg("userId"), arg("provider")})
          .reply<models::APIKeyResponse>());
  // Switches go out as "true" or "false", pools as one compact JSON array text.
  add(cmd("set_autonomous_mode", {T("userId"), T("velmId"), B("enabled"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("enabled")})
          .reply<models::AutonomousModeResponse>());
  add(cmd("set_autonomous_mode_pool", {T("userId"), T("velmId"), LT("pool"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("pool")})
          .reply<models::AutonomousModePoolResponse>());
  // The model name is sent as given, also when unlocking; none is the empty text.
  add(cmd("set_model_lock", {T("userId"), T("velmId"), B("locked"), OT("modelName"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("locked"), or_empty("modelName")})
          .reply<models::ModelLockResponse>());
  add(cmd("set_revolver_mode", {T("userId"), T("velmId"), B("enabled"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("enabled")})
          .reply<models::RevolverModeResponse>());
  add(cmd("set_revolver_mode_pool", {T("userId"), T("velmId"), LT("pool"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId"), arg("pool")})
          .reply<models::RevolverModePoolResponse>());
  add(local("start_ollama", {}).answers<bool>());
  add(cmd("uninstall_gpu_acceleration", {T("userId")})
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("validate_api_key", {T("userId"), T("provider"), T("apiKey"), OT("password")})
          .u()
          .secret("api_key", "apiKey")
          .secret("password", "password")
          .send({arg("userId"), arg("provider")})
          .reply<models::ValidationResponse>());
  return r;
}

}  // namespace models
