#pragma once
// Events between the shell and the pages: which page listens to what, and delivery in the order
// of emission. A page's listener is keyed by the handler id the page chose; delivery to a window
// is one script call through the page channel.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/ipc.hpp"

namespace platform {

// Runs a script in the page of the window with this label. Called from any thread; the adapter
// must run the scripts of one window in the order of the calls (one FIFO onto the main thread),
// and drop scripts for a window that no longer exists.
using ScriptSink = std::function<void(const std::string& window_label, std::string script)>;

// A JSON value as a JavaScript expression (non-ASCII escaped, invalid UTF-8 replaced).
std::string to_js(const json& value);

std::string invalid_event_name_text(std::string_view name);

class EventHub : public EventSink {
 public:
  explicit EventHub(ScriptSink sink) : sink_(std::move(sink)) {}

  // Registers the page's handler id for the event in this window; refuses invalid names.
  Status listen(std::string_view window, std::string_view event, std::uint64_t handler);
  // Removes it; an unknown id is not an error.
  Status unlisten(std::string_view window, std::string_view event, std::uint64_t handler);

  // To every window that listens to the event.
  Status emit(std::string_view event, const json& payload) override;
  // To the window with this label only (nothing happens when it does not listen).
  Status emit_to(std::string_view window_label, std::string_view event, const json& payload) override;

  // The page of the window went away (reload, navigation, window destroyed): its listeners end.
  void forget_window(std::string_view window);

  bool has_listener(std::string_view window, std::string_view event) const;

 private:
  void deliver_locked(const std::string& window, const std::set<std::uint64_t>& ids, std::string_view event,
                      const json& payload);

  ScriptSink sink_;
  mutable std::mutex mutex_;  // held while scripts are handed to the sink, which keeps their order
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> listeners_;
};

}  // namespace platform
