#pragma once
// The self-update settings of this build: the manifest endpoints, tried in order, and the public
// key (base64 of a minisign public-key file) that every downloaded installer must be signed with.
// Both are build settings (VELMS_UPDATER_ENDPOINT_1, VELMS_UPDATER_ENDPOINT_2, VELMS_UPDATER_PUBKEY).

#include <nlohmann/json.hpp>

#include "platform/plugins/plugin_process.hpp"
#include "platform/plugins/plugin_updater.hpp"

namespace config {

const platform::UpdaterSettings& updater_settings();

// The plugin settings map's "updater" entry: {"endpoints": [...], "pubkey": "..."}.
nlohmann::json updater_plugin_settings();

// The program file and the backend package's executable in the program folder, for the process
// plugin's restart: "velms" and "velms-backend/velms-backend".
const platform::ProgramFiles& program_files();

}  // namespace config
