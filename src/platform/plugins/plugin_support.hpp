#pragma once
// Small pieces the plugins share: reading arguments, running work off the main thread, and
// handing a target to the system's default handler.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/ipc.hpp"

namespace platform {

// Runs a job somewhere else (a detached thread by default); tests run it inline.
using Spawn = std::function<void(std::function<void()>)>;
void spawn_detached(std::function<void()> job);
inline void run_inline(std::function<void()> job) { job(); }

// Opens a URL or a folder in the system's default handler.
using OpenExternal = std::function<Status(const std::string& target)>;
// xdg-open, or "gio open" where xdg-open is missing; started without a shell, not waited for.
Status open_with_system(const std::string& target);

// A text argument, or nothing when it is absent or not a text.
std::optional<std::string> text_arg(const json& args, std::string_view key);
std::optional<bool> bool_arg(const json& args, std::string_view key);
std::string invalid_arg_text(std::string_view key, std::string_view command);

}  // namespace platform
