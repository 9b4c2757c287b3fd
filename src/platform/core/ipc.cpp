/*
 * Checks event names by their bytes and by prefix, and supplies the fallback answer to a page's
 * command call; nothing here keeps state between calls.
 */
#include "platform/core/ipc.hpp"

namespace platform {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Each prefix includes its separator, so "app-exit" is reserved but "application" is not.
std::vector<std::string_view> reserved_event_prefixes() { return {"app-", "window:"}; }

bool is_reserved_event_name(std::string_view name) {
  for (const std::string_view prefix : reserved_event_prefixes()) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace platform

namespace platform {

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// Serves no command: whatever the name, the call is rejected.
void AppHandle::invoke(Invocation&& call) { call.resolver.reject(command_not_found(call.command)); }

}  // namespace platform
