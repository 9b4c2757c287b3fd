#include "preferences/rows.hpp"

#include <utility>

#include "model/generic_success.hpp"
#include "model/typescript.hpp"
#include "preferences/records.hpp"

namespace preferences {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- preferences and tutorials ----
  add(cmd("get_decision_config", {T("userId")}).u().no_secret().send({arg("userId")}).answers<UserConfigResponse>());
  add(cmd("get_memory_config", {T("userId")}).u().no_secret().send({arg("userId")}).answers<UserConfigResponse>());
  // No screen reads it: the backend's value as it came.
  add(cmd("get_onboarding_preferences", {T("userId")}).u().no_secret().send({arg("userId")}).answers<model::json>());
  // The password (or the empty text) is the last positional value of the two visualizer-settings
  // commands, where the backend reads it: so they never fall back to a one-shot run, whose values
  // would show in the process's arguments.
  add(cmd("get_visualizer_settings", {T("userId"), T("velmId"), OT("password")})
          .uv()
          .no_secret()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), or_empty("password")})
          .reply<VisualizerSettingsResponse>());
  // The tab name goes to the backend unchecked, as it came.
  add(cmd("mark_tutorial_seen", {T("userId"), T("tabName")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("tabName")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("reset_all_tutorials", {T("userId")}).u().no_secret().send({arg("userId")}).answers<model::GenericSuccessResponse>());
  add(cmd("reset_tutorial", {T("userId"), T("tabName")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("tabName")})
          .answers<model::GenericSuccessResponse>());
  // The settings text goes to the backend as it came, parsed or not.
  add(cmd("save_visualizer_settings", {T("userId"), T("velmId"), T("settings"), OT("password")})
          .uv()
          .no_secret()
          .no_oneshot()
          .send({arg("userId"), arg("velmId"), arg("settings"), or_empty("password")})
          .reply<model::GenericSuccessResponse>());
  // The configuration text goes to the backend as it came, parsed or not.
  add(cmd("update_decision_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("update_memory_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("update_show_tutorials", {T("userId"), B("show")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("show")})
          .answers<model::GenericSuccessResponse>());
  return r;
}

void install_commands(dispatch::CommandTable&) {}

}  // namespace preferences
