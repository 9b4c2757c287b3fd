/*
 * Decides which backend stream lines may pass on as events, by checking each name against fixed,
 * reserved and installed names under one mutex that also guards the record of logged refusals.
 */
#include "bridge/shell_events.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "bridge/running_calls.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/log.hpp"

namespace bridge {
namespace {

constexpr std::size_t kMaxLoggedNames = 256;

struct ShellEvents {
  std::mutex m;
  std::vector<std::string> names;
  std::set<std::string, std::less<>> logged;
};

ShellEvents& shell_events() {
  static ShellEvents* events = new ShellEvents();  // never destroyed: reader threads may outlive main
  return *events;
}

}  // namespace

void set_shell_event_names(std::vector<std::string> names) {
  ShellEvents& e = shell_events();
  std::lock_guard lock(e.m);
  e.names = std::move(names);
}

bool backend_may_send_event(std::string_view event) {
  ShellEvents& e = shell_events();
  std::lock_guard lock(e.m);
  // The first two tests hold even before any names are installed.
  const bool own = event == kStopWaitingEvent || platform::is_reserved_event_name(event) ||
                   std::find(e.names.begin(), e.names.end(), event) != e.names.end();
  if (!own) return true;
  // The size test comes first: at 256 stored names nothing more is inserted, and below that
  // emplace yields false for a repeated name.
  if (e.logged.size() < kMaxLoggedNames && e.logged.emplace(event).second) {
    platform::log::linef("[SIDECAR] Dropped a stream line named '{}': the name is the shell's own", event);
  }
  return false;
}

}  // namespace bridge
