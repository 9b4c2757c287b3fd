/*
 * Assembles what the web views need from one configuration and its seams, then hands each call to
 * the part that answers it. The constructor builds two path scopes and the command pipeline,
 * passes them to the plugins, and has the plugins register their commands on the pipeline. Page
 * messages then run through the pipeline, while app and asset requests go straight to the serving
 * functions. The opener, dialog and file plugins are all given the same file scope.
 */
#include "platform/plugins/serving.hpp"

#include "platform/serving/page_script.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "platform/plugins/plugin_support.hpp"

namespace platform {
namespace {

// A scope the table does not name yields an empty set of patterns, so a missing entry is not an
// error.
ScopePatterns scope_or_empty(const AccessTable& t, const char* name) {
  const auto it = t.global_scopes.find(name);
  return it == t.global_scopes.end() ? ScopePatterns{} : it->second;
}

// A null table of the configuration stands for an empty one.
template <class T>
const T& or_empty(const T* p) {
  // One static object per T, so the reference outlives the call and config_ can keep its address.
  static const T empty{};
  return p ? *p : empty;
}

const EmbeddedAssets& assets_or_empty(const EmbeddedAssets* p) {
  static const EmbeddedAssets empty(EmbeddedTables{});
  return p ? *p : empty;
}

std::shared_ptr<Installer> installer_or_default(std::shared_ptr<Installer> i) {
  return i ? std::move(i) : AppImageInstaller::from_environment();
}

std::shared_ptr<const Updater> make_updater(const ServingConfig& c, std::shared_ptr<const HttpClient> http) {
  return std::make_shared<Updater>(updater_config(c.updater, c.current_version),
                                   http ? std::move(http) : std::make_shared<CurlHttpClient>());
}

// After this the three table pointers are not null, which lets the constructor and handle_app
// dereference them unchecked.
ServingConfig with_tables(ServingConfig c) {
  c.assets = &assets_or_empty(c.assets);
  c.policy = &or_empty(c.policy);
  c.access = &or_empty(c.access);
  return c;
}

}  // namespace

// Members are built in the order the class declares them, so config_, with its tables filled in,
// must stay first: the scopes and the pipeline read it. Nothing is moved out of seams, because the
// body still tests its exit function and dialog backend.
Serving::Serving(ServingConfig config, ServingSeams seams)
    : config_(with_tables(std::move(config))),
      fs_scope_(scope_or_empty(*config_.access, "fs"), config_.folders),
      asset_scope_(config_.policy->asset_scope, config_.folders),
      pipeline_(*config_.access, seams.scripts, seams.lazy_scripts, config_.names.bridge),
      opener_(scope_or_empty(*config_.access, "opener"), seams.open, &fs_scope_),
      process_(seams.process),
      dialog_(seams.dialogs, fs_scope_, asset_scope_),
      fs_(fs_scope_, seams.spawn),
      shell_(seams.open),
      updater_(make_updater(config_, seams.http), installer_or_default(seams.installer), pipeline_.events(),
               seams.spawn) {
  // Registered in the program's plugin order.
  opener_.register_commands(pipeline_);
  // Without an exit function the process commands stay unregistered, though process_ itself
  // exists; the dialog commands follow the same rule.
  if (seams.process.exit) process_.register_commands(pipeline_);
  if (seams.dialogs) dialog_.register_commands(pipeline_);
  fs_.register_commands(pipeline_);
  shell_.register_commands(pipeline_);
  updater_.register_commands(pipeline_);
  register_core_commands();
}

void Serving::register_core_commands() {
  const std::pair<const char*, std::string> app_texts[] = {
      {"plugin:app|name", config_.product_name},
      {"plugin:app|version", config_.current_version},
      {"plugin:app|identifier", config_.identifier},
  };
  for (const auto& [key, value] : app_texts) {
    // The handler holds its own copy of the text, since app_texts ends with this function.
    pipeline_.add_plugin_command(key, [value = value](PluginRequest&& c) { c.resolver.resolve(value); });
  }
  pipeline_.add_plugin_command("plugin:path|resolve_directory", [folders = config_.folders](PluginRequest&& c) {
    static const std::pair<const char*, const char*> names[] = {
        {"AppData", "APPDATA"},   {"AppLocalData", "APPLOCALDATA"}, {"AppConfig", "APPCONFIG"},
        {"Home", "HOME"},         {"Temp", "TEMP"},                 {"Document", "DOCUMENT"},
        {"Download", "DOWNLOAD"}, {"Picture", "PICTURE"},           {"Resource", "RESOURCE"},
    };
    const auto directory = text_arg(c.args, "directory");
    if (!directory) return c.resolver.reject(invalid_arg_text("directory", "resolve_directory"));
    for (const auto& [name, var] : names) {
      if (*directory != name) continue;
      const auto it = folders.folders.find(var);
      // A known name that has no value in the folders leaves the loop and gets the same rejection
      // as an unknown name.
      if (it == folders.folders.end()) break;
      std::string out = it->second;
      if (const auto rel = text_arg(c.args, "path"); rel && !rel->empty()) {
        if (rel->front() == '/') return c.resolver.reject(invalid_arg_text("path", "resolve_directory"));
        out += "/" + *rel;
      }
      // Normalising works on the text alone, so nothing need exist on disk: "/data/app" joined
      // with "logs/./a.txt" gives "/data/app/logs/a.txt".
      return c.resolver.resolve(std::filesystem::path(out).lexically_normal().string());
    }
    c.resolver.reject(fmt::format("Unknown folder {}", *directory));
  });
}

ServeResponse Serving::handle_app(const ServeRequest& request) const {
  return serve_app(*config_.assets, *config_.policy, request, random_nonce, config_.names);
}

ServeResponse Serving::handle_asset(const ServeRequest& request) const { return serve_asset(asset_scope_, request); }

NavigationVerdict Serving::decide_navigation(std::string_view uri, bool main_frame) const {
  // The qualifier selects the free function; the bare name would find this method and recurse.
  return platform::decide_navigation(uri, main_frame);
}

std::string Serving::page_script(std::string_view window_label) const {
  return page_bridge_script(window_label, config_.names);
}

std::vector<std::string> Serving::script_free_pages() const {
  std::vector<std::string> out;
  if (!config_.assets) return out;
  for (const auto& key : config_.assets->script_free_pages()) out.push_back(std::string(kAppOrigin) + key);
  return out;
}

void Serving::on_page_message(std::string_view window_label, std::string_view page_uri, std::string_view message,
                              PageReply reply) {
  pipeline_.on_page_message(window_label, page_uri, message, std::move(reply));
}

void Serving::page_gone(std::string_view window_label) { pipeline_.page_gone(window_label); }

bool Serving::listens(std::string_view window_label, std::string_view event) const {
  return pipeline_.events().has_listener(window_label, event);
}

}  // namespace platform
