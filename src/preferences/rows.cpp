#include "preferences/rows.hpp"

#include <utility>

namespace preferences {

shell::RowList command_rows() {
  using namespace shell::rows;
  shell::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- preferences and tutorials ----
  add(cmd("get_decision_config", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("get_memory_config", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("get_onboarding_preferences", {T("userId")}).u().no_secret().send({arg("userId")}));
  // The password (or empty text) travels as a positional value here, not as a secret.
  add(cmd("get_visualizer_settings", {T("userId"), T("velmId"), OT("password")}).uv().no_secret());
  // The tab name goes to the backend unchecked, as it came.
  add(cmd("mark_tutorial_seen", {T("userId"), T("tabName")}).u().no_secret().send({arg("userId"), arg("tabName")}));
  add(cmd("reset_all_tutorials", {T("userId")}).u().no_secret().send({arg("userId")}));
  add(cmd("reset_tutorial", {T("userId"), T("tabName")}).u().no_secret().send({arg("userId"), arg("tabName")}));
  add(cmd("save_visualizer_settings", {T("userId"), T("velmId"), T("settings"), OT("password")}).uv().no_secret());
  // The configuration text goes to the backend as it came, parsed or not.
  add(cmd("update_decision_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")}));
  add(cmd("update_memory_config", {T("userId"), T("configJson")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("configJson")}));
  add(cmd("update_show_tutorials", {T("userId"), B("show")}).u().no_secret().send({arg("userId"), arg("show")}));
  return r;
}

}  // namespace preferences
