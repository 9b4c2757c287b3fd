#pragma once
// The dialog plugin: native open, save and message dialogs for the page ("plugin:dialog|open",
// "save", "message", "ask", "confirm"), and the page's own alert and confirm. Every path the user
// picks joins the file-system scope and the asset scope for the rest of the run. The dialogs
// themselves come from a backend (the GTK adapter's native dialogs; a fake in tests).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/serving/pipeline.hpp"
#include "platform/serving/scope.hpp"

namespace platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const FileFilter&) const = default;
};

struct OpenDialogRequest {
  std::string window;  // the dialog's parent
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool directory = false;
  bool multiple = false;
  bool recursive = false;  // a picked folder admits everything beneath it
};

struct SaveDialogRequest {
  std::string window;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageButtons { ok, ok_cancel, yes_no };
struct MessageDialogRequest {
  std::string window;
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // "info", "warning", "error"
  MessageButtons buttons = MessageButtons::ok;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // Each calls done exactly once, on any thread, when the user is finished.
  virtual void open(const OpenDialogRequest& request, std::function<void(std::vector<std::string> picked)> done) = 0;
  virtual void save(const SaveDialogRequest& request, std::function<void(std::optional<std::string> picked)> done) = 0;
  virtual void message(const MessageDialogRequest& request, std::function<void(bool accepted)> done) = 0;
};

// Request shapes as the page sends them: open and save take their options either directly or
// under "options" ({title, defaultPath, filters: [{name, extensions}], directory, multiple,
// recursive}); message/ask/confirm take {message, title, kind, okLabel, cancelLabel}.
Result<OpenDialogRequest> parse_open_request(std::string window, const json& args);
Result<SaveDialogRequest> parse_save_request(std::string window, const json& args);
Result<MessageDialogRequest> parse_message_request(std::string window, const json& args, MessageButtons buttons);

class DialogPlugin {
 public:
  DialogPlugin(std::shared_ptr<DialogBackend> backend, PathScope& fs_scope, PathScope& asset_scope)
      : backend_(std::move(backend)), fs_scope_(fs_scope), asset_scope_(asset_scope) {}

  // Answers: open gives null (cancelled), a path, or a list of paths when multiple; save gives
  // null or a path; message gives null; ask and confirm give true or false.
  void register_commands(CommandPipeline& pipeline);

  // The page's window.alert and window.confirm, for the web-view adapter's script-dialog signal.
  void page_alert(const std::string& window, const std::string& text, std::function<void()> done);
  void page_confirm(const std::string& window, const std::string& text, std::function<void(bool)> done);

  // Adds a picked (or dropped) path to both scopes.
  void admit(const std::string& path, bool directory, bool recursive);

 private:
  std::shared_ptr<DialogBackend> backend_;
  PathScope& fs_scope_;
  PathScope& asset_scope_;
};

}  // namespace platform
