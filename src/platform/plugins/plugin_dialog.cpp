/*
 * Turns the page's dialog requests into backend calls and the user's choices into answers.
 * Arguments are parsed first, so a malformed request is rejected before a dialog opens. Picked
 * paths join both scopes before the page receives them. The callbacks hold a copy of the resolver
 * but a plain pointer to the plugin, which must therefore outlive the registered commands and open
 * dialogs. The page's own alert and confirm skip parsing and use the same message dialog.
 */
#include "platform/plugins/plugin_dialog.hpp"

#include "platform/plugins/plugin_support.hpp"

namespace platform {
namespace {

// Returns a reference into args, so args must outlive it. When "options" is missing or not an
// object, args itself is read as the options.
const json& options_of(const json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

// Missing or null filters give an empty list, but one malformed entry refuses the whole request
// instead of being skipped. An empty extensions array passes. The command name only serves the
// error text.
Result<std::vector<FileFilter>> filters_of(const json& o, std::string_view command) {
  std::vector<FileFilter> out;
  if (!o.contains("filters") || o["filters"].is_null()) return out;
  if (!o["filters"].is_array()) return make_error(invalid_arg_text("filters", command));
  for (const auto& f : o["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) {
      return make_error(invalid_arg_text("filters", command));
    }
    FileFilter filter;
    filter.name = text_arg(f, "name").value_or("");
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return make_error(invalid_arg_text("filters", command));
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

// Only the filters can make this fail; an absent title or path stays unset, and absent flags count
// as false.
Result<OpenDialogRequest> parse_open_request(std::string window, const json& args) {
  const json& o = options_of(args);
  OpenDialogRequest r;
  r.window = std::move(window);
  r.title = text_arg(o, "title");
  r.default_path = text_arg(o, "defaultPath");
  auto filters = filters_of(o, "open");
  if (!filters) return filters.error();
  r.filters = std::move(*filters);
  r.directory = bool_arg(o, "directory").value_or(false);
  r.multiple = bool_arg(o, "multiple").value_or(false);
  r.recursive = bool_arg(o, "recursive").value_or(false);
  return r;
}

Result<SaveDialogRequest> parse_save_request(std::string window, const json& args) {
  const json& o = options_of(args);
  SaveDialogRequest r;
  r.window = std::move(window);
  r.title = text_arg(o, "title");
  r.default_path = text_arg(o, "defaultPath");
  auto filters = filters_of(o, "save");
  if (!filters) return filters.error();
  r.filters = std::move(*filters);
  return r;
}

// Unlike open and save, the fields are read straight from args, never from a nested "options". The
// message is the one required field.
Result<MessageDialogRequest> parse_message_request(std::string window, const json& args, MessageButtons buttons) {
  const auto message = text_arg(args, "message");
  if (!message) return make_error(invalid_arg_text("message", "message"));
  MessageDialogRequest r;
  r.window = std::move(window);
  r.message = *message;
  r.title = text_arg(args, "title");
  const auto kind = text_arg(args, "kind").value_or("info");
  // Any kind other than "warning" or "error" becomes "info", so the backend sees just these three.
  r.kind = kind == "warning" || kind == "error" ? kind : "info";
  r.buttons = buttons;
  r.ok_label = text_arg(args, "okLabel");
  // okLabel wins over the button-specific name. With yes_no the fallback is yesButtonLabel,
  // otherwise okButtonLabel; the cancel label below follows the same pattern.
  if (!r.ok_label) r.ok_label = text_arg(args, buttons == MessageButtons::yes_no ? "yesButtonLabel" : "okButtonLabel");
  r.cancel_label = text_arg(args, "cancelLabel");
  if (!r.cancel_label) {
    r.cancel_label = text_arg(args, buttons == MessageButtons::yes_no ? "noButtonLabel" : "cancelButtonLabel");
  }
  return r;
}

// Both scopes get the same grant, so a picked file can be reached through either. The recursive
// flag matters only for directories.
void DialogPlugin::admit(const std::string& path, bool directory, bool recursive) {
  for (PathScope* scope : {&fs_scope_, &asset_scope_}) {
    if (directory) {
      scope->allow_directory(path, recursive);
    } else {
      scope->allow_file(path);
    }
  }
}

void DialogPlugin::register_commands(CommandPipeline& pipeline) {
  pipeline.add_plugin_command("plugin:dialog|open", [this](PluginRequest&& c) {
    auto req = parse_open_request(c.window, c.args);
    if (!req) return c.resolver.reject(req.error_text());
    // The flags are copied out because req is local to this handler, while the callback may run
    // later and on another thread.
    const bool directory = req->directory, recursive = req->recursive, multiple = req->multiple;
    backend_->open(*req, [this, resolver = c.resolver, directory, recursive, multiple](std::vector<std::string> picked) {
      // Admission comes before the answer, since the page may ask for the file as soon as it knows
      // the path.
      for (const auto& p : picked) admit(p, directory, recursive);
      if (picked.empty()) return resolver.resolve(nullptr);
      // With multiple set, even a single pick is answered as a list: ["/a"] rather than "/a". A
      // cancelled dialog has already been answered with null.
      if (multiple) return resolver.resolve(json(picked));
      resolver.resolve(picked.front());
    });
  });
  pipeline.add_plugin_command("plugin:dialog|save", [this](PluginRequest&& c) {
    auto req = parse_save_request(c.window, c.args);
    if (!req) return c.resolver.reject(req.error_text());
    backend_->save(*req, [this, resolver = c.resolver](std::optional<std::string> picked) {
      if (!picked) return resolver.resolve(nullptr);
      // A save target is admitted as a single file, never as a folder.
      admit(*picked, false, false);
      resolver.resolve(*picked);
    });
  });
  const std::pair<const char*, MessageButtons> messages[] = {
      {"plugin:dialog|message", MessageButtons::ok},
      {"plugin:dialog|ask", MessageButtons::yes_no},
      {"plugin:dialog|confirm", MessageButtons::ok_cancel},
  };
  for (const auto& [key, buttons] : messages) {
    // The button set is copied into the handler, as the table is gone once registration returns.
    pipeline.add_plugin_command(key, [this, buttons = buttons](PluginRequest&& c) {
      auto req = parse_message_request(c.window, c.args, buttons);
      if (!req) return c.resolver.reject(req.error_text());
      backend_->message(*req, [resolver = c.resolver, buttons](bool accepted) {
        // A plain message has no choice to report, so its answer is null however it was closed.
        if (buttons == MessageButtons::ok) return resolver.resolve(nullptr);
        resolver.resolve(accepted);
      });
    });
  }
}

void DialogPlugin::page_alert(const std::string& window, const std::string& text, std::function<void()> done) {
  // Without a backend no dialog can appear, yet done is still called so that a caller waiting on
  // it can go on.
  if (!backend_) return done();
  MessageDialogRequest r;
  r.window = window;
  r.message = text;
  backend_->message(r, [done = std::move(done)](bool) { done(); });
}

void DialogPlugin::page_confirm(const std::string& window, const std::string& text, std::function<void(bool)> done) {
  // A question that could not be shown counts as declined.
  if (!backend_) return done(false);
  MessageDialogRequest r;
  r.window = window;
  r.message = text;
  r.buttons = MessageButtons::ok_cancel;
  backend_->message(r, std::move(done));
}

}  // namespace platform
