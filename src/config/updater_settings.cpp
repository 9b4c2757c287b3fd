#include "config/updater_settings.hpp"

#include <sstream>

namespace config {

const UpdaterSettings& updater_settings() {
  static const UpdaterSettings settings = [] {
    UpdaterSettings s;
    std::istringstream in(VELMS_UPDATER_ENDPOINTS);  // space-separated, in order
    for (std::string e; in >> e;) {
      if (!e.empty()) s.endpoints.push_back(e);
    }
    s.pubkey = VELMS_UPDATER_PUBKEY;
    return s;
  }();
  return settings;
}

nlohmann::json updater_plugin_settings() {
  const auto& s = updater_settings();
  return nlohmann::json{{"endpoints", s.endpoints}, {"pubkey", s.pubkey}};
}

}  // namespace config
