#pragma once
// Everything the web views need from the platform layer, assembled once from the configuration
// and a few seams. The web-view adapter holds one Serving and calls:
//   handle_app(request)          for every app:// request (scheme "app", host "localhost")
//   handle_asset(request)        for every asset:// request
//   decide_navigation(uri, main) on every navigation policy decision
//   page_script(label)           the user script to inject at document start (top frame only)
//   on_page_message(label, page_uri, text, reply)  for each message of the page names' script channel
//   page_gone(label)             when a window's page reloads, navigates or the window is destroyed
//   dialogs().page_alert/page_confirm      for the page's alert() and confirm()
//   dialogs().admit(path, directory, true) for files dropped onto a window
// It also answers the core commands that need no window: "plugin:app|name", "version",
// "identifier", and "plugin:path|resolve_directory" ({"directory": "AppLocalData", "path"?: "x"}:
// the folder by name (AppData, AppLocalData, AppConfig, Home, Temp, Document, Download, Picture,
// Resource), joined with the relative path).
// The adapter hands the program's handler and application handle in through set_command_handler/set_app.
// The adapter provides the seams: ScriptSink (evaluate a script in a window, FIFO, main thread),
// DialogBackend (native dialogs) and ProcessControl (exit, relaunch).

#include <memory>
#include <string>
#include <vector>

#include "platform/serving/access.hpp"
#include "platform/serving/embedded.hpp"
#include "platform/serving/security_policy.hpp"
#include "platform/serving/pipeline.hpp"
#include "platform/plugins/plugin_dialog.hpp"
#include "platform/plugins/plugin_fs.hpp"
#include "platform/plugins/plugin_opener.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/plugins/plugin_shell.hpp"
#include "platform/plugins/plugin_updater.hpp"
#include "platform/serving/scheme.hpp"
#include "platform/serving/scope.hpp"

namespace platform {

struct ServingConfig {
  // The application's tables; null ones serve as empty (no files, no policy, no grants).
  const EmbeddedAssets* assets = nullptr;
  const SecurityPolicy* policy = nullptr;
  const AccessTable* access = nullptr;
  UpdaterSettings updater;
  std::string product_name;
  std::string identifier;       // the application identifier (reverse-domain form)
  std::string current_version;  // the program's version: "plugin:app|version" and the updater
  PathVars folders;             // PathVars::from_environment(<application identifier>)
  PageNames names;              // the application's (PluginContext::page_names)
};

struct ServingSeams {
  ScriptSink scripts;                        // required
  // Optional: the same FIFO, with the script made on the main thread just before it runs; with
  // it, answers and events to one window are coalesced into one script per main-thread turn.
  LazyScriptSink lazy_scripts;
  std::shared_ptr<DialogBackend> dialogs;    // required for the dialog plugin
  ProcessControl process;                    // exit and relaunch
  OpenExternal open = open_with_system;
  std::shared_ptr<Installer> installer;      // default: AppImageInstaller::from_environment()
  std::shared_ptr<const HttpClient> http;    // default: CurlHttpClient
  Spawn spawn = spawn_detached;
};

class Serving {
 public:
  Serving(ServingConfig config, ServingSeams seams);
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;

  ServeResponse handle_app(const ServeRequest& request) const;
  ServeResponse handle_asset(const ServeRequest& request) const;
  NavigationVerdict decide_navigation(std::string_view uri, bool main_frame) const;
  std::string page_script(std::string_view window_label) const;
  // The addresses of the embedded pages that can run no script: neither the page script nor
  // any other injected one need go there.
  std::vector<std::string> script_free_pages() const;
  void on_page_message(std::string_view window_label, std::string_view page_uri, std::string_view message,
                       PageReply reply = {});
  void page_gone(std::string_view window_label);

  void set_command_handler(CommandHandler handler) { pipeline_.set_command_handler(std::move(handler)); }
  void set_app(std::shared_ptr<AppHandle> app) { pipeline_.set_app(std::move(app)); }

  // Events to the pages; also what AppHandle::emit / emit_to should forward to.
  EventHub& events() { return pipeline_.events(); }
  // For the close-request rule: whether the window's page listens to "window:close-requested".
  bool listens(std::string_view window_label, std::string_view event) const;

  CommandPipeline& pipeline() { return pipeline_; }
  DialogPlugin& dialogs() { return dialog_; }
  PathScope& fs_scope() { return fs_scope_; }
  PathScope& asset_scope() { return asset_scope_; }

 private:
  void register_core_commands();

  ServingConfig config_;
  PathScope fs_scope_;
  PathScope asset_scope_;
  CommandPipeline pipeline_;
  OpenerPlugin opener_;
  ProcessPlugin process_;
  DialogPlugin dialog_;
  FsPlugin fs_;
  ShellPlugin shell_;
  UpdaterPlugin updater_;
};

}  // namespace platform
