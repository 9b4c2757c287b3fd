/*
 * Gathers the build's update settings and program file names into function-local statics, built
 * once on the first call, even with several threads calling; the returned references stay valid
 * until the program ends.
 */
#include "config/updater_settings.hpp"

#include "config/build_settings.hpp"

namespace config {

const platform::UpdaterSettings& updater_settings() {
  static const platform::UpdaterSettings settings = [] {
    platform::UpdaterSettings s;
    s.endpoints = {build::kUpdaterEndpoint1, build::kUpdaterEndpoint2};
    s.pubkey = build::kUpdaterPubkey;
    s.user_agent = "velms-updater";
    return s;
  }();
  return settings;
}

const platform::ProgramFiles& program_files() {
  static const platform::ProgramFiles files{"velms", "velms-backend/velms-backend"};
  return files;
}

// Leaves out the user agent.
nlohmann::json updater_plugin_settings() {
  const auto& s = updater_settings();
  return nlohmann::json{{"endpoints", s.endpoints}, {"pubkey", s.pubkey}};
}

}  // namespace config
