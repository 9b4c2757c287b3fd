#pragma once
// The framework plugins and the page serving behind them. One Serving (platform/serving.hpp)
// answers the app:// and asset:// requests, gives every page the bridge script, takes every
// page call and delivers events; the six plugins carry the names and the initialisation order
// and each registers its own part on the application when it is initialised.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/app.hpp"
#include "platform/plugins/plugin_dialog.hpp"
#include "platform/plugins/plugin_support.hpp"
#include "platform/plugins/serving.hpp"

namespace shell {

// What the user picked through a file dialog (or dropped onto a page) in this run: the
// file-system scope's run-time part, for the commands that hand a user's file to the backend.
// Answers false until the page serving exists and after it is gone. Thread-safe.
class PickedPaths {
 public:
  bool contains(const std::filesystem::path& path) const;

 private:
  friend class FrameworkHost;
  void attach(std::weak_ptr<platform::Serving> serving);

  mutable std::mutex mutex_;
  std::weak_ptr<platform::Serving> serving_;
};

struct FrameworkSeams {
  // Native dialogs (the GTK backend in the program). Null: dialog calls are "not found" and the
  // page's alert/confirm stay with the engine.
  std::shared_ptr<platform::DialogBackend> dialogs;
  // Ends the process ("plugin:process|exit"): the program's one road out
  // (bridge::BackendLife::end_program). Empty: the page has no exit.
  std::function<void(int)> exit_process;
  // Opens an address or file with the system's default handler.
  platform::OpenExternal open = platform::open_with_system;
  // The whole restart through the program's one road out (bridge::BackendLife::relaunch). Empty:
  // the page has no restart.
  std::function<void(const std::shared_ptr<platform::AppHandle>&, std::function<void(platform::Status)>)> restart;
  // Filled in with the page serving's file-system scope once it exists. Null: none is kept.
  std::shared_ptr<PickedPaths> picked_paths;
};

// Exit and restart for the process plugin, each the program's own road.
platform::ProcessControl process_control(const FrameworkSeams& seams);

// What the plugins share: built by the first plugin's init from the application's context.
class FrameworkHost {
 public:
  explicit FrameworkHost(FrameworkSeams seams) : seams_(std::move(seams)) {}
  // The serving assembly; null before the first plugin's init.
  platform::Serving* serving() const { return serving_.get(); }
  // Registers the page-serving seams once (schemes, scripts, page calls, events, close rule).
  platform::Status ensure(platform::PluginContext& ctx);
  const FrameworkSeams& seams() const { return seams_; }

 private:
  FrameworkSeams seams_;
  std::shared_ptr<platform::Serving> serving_;
};

// Whether a page may have the capture devices it asks for: the microphone and the list of
// devices, for pages of the program's own origin only; never the camera or the screen.
bool capture_allowed(const platform::MediaRequest& request);

// The self-update's settings for a context: the build's, with the manifest addresses the context
// names (the development program's environment), and the heavy update's address rule (updates/
// transport.hpp), so the start-up check and the update screen's check take the same addresses.
platform::UpdaterSettings update_check_settings(const platform::Context& ctx);

// The framework plugins in their registration order: opener, process, dialog, fs, shell, updater.
std::vector<std::unique_ptr<platform::Plugin>> framework_plugins(FrameworkSeams seams = {});

}  // namespace shell
