#pragma once
// The application context: the read-only record that the configuration build produces once at
// start-up and the application builder takes over. Plain data: no GTK here.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"
#include "platform/core/window.hpp"

namespace platform {

// Defined by the page-serving layer (security policy and asset-protocol scope, the embedded
// interface files with their content-security hashes, the resolved per-window access tables).
// The context holds them behind shared handles so this header needs only their names.
struct SecurityConfig;
struct EmbeddedConfig;
struct AccessControl;

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, without the '-'
  std::string build;  // build metadata, without the '+'
  bool operator==(const SemVer&) const = default;
};

// "1.2.3", "1.2.3-rc.1", "1.2.3+build.5": numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct Url {
  std::string scheme;  // lower case, e.g. "http"
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;    // begins with '/'
  std::string text;    // the whole address as given
  bool operator==(const Url&) const = default;
};

// Absolute http/https/ws/wss addresses: "<scheme>://<host>[:port][/path]".
Result<Url> parse_url(std::string_view text);

// An image of 8-bit RGBA pixels, rows from the top. The pixels are a constant the icon borrows.
struct Icon {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t size() const { return std::size_t{width} * height * 4; }
};

struct BuildSettings {
  std::string frontend_dist;       // the built interface, relative to the configuration
  std::optional<Url> dev_url;      // the development server (never used by the built program)
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct BundleSettings {
  bool active = true;
  std::vector<std::string> icons;
  std::vector<std::string> external_bin;  // side-car executables placed beside the program
  // Windows installer: how a missing web-view runtime is installed.
  std::string webview_install_mode = "downloadBootstrapper";
  bool webview_install_silent = true;
  bool use_local_tools_dir = false;
  std::optional<std::string> publisher, homepage, copyright, category, license, license_file;
  std::optional<std::string> short_description, long_description;
  std::vector<std::string> resources;
  std::vector<std::string> file_associations;
};

struct Config {
  std::optional<std::string> schema;
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user folders and the web-view data
  std::vector<WindowSettings> windows;  // in creation order
  // Filled by the page-serving layer's configuration (policy text, asset scope, switches).
  std::shared_ptr<const SecurityConfig> security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_script_api = false;
  std::optional<std::string> gtk_application_id;
  BuildSettings build;
  BundleSettings bundle;
  // Plugin name -> the plugin's own settings.
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::optional<std::string> crate_name;  // the build package name
};

enum class AppPattern { Direct, Isolation };

struct Context {
  Config config;
  PackageInfo package;
  Icon default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;  // encoded form; none
  AppPattern pattern = AppPattern::Direct;
  // Filled by the page-serving layer: the embedded interface files with their hash tables and
  // the access tables resolved per window.
  std::shared_ptr<const EmbeddedConfig> assets;
  std::shared_ptr<const AccessControl> access;
  std::optional<std::string> plugin_global_api_script;  // none
};

}  // namespace platform
