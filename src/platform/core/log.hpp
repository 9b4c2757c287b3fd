#pragma once
// Log lines go to standard error as plain lines. Tests replace the sink to read them.

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::log {

using Sink = std::function<void(std::string_view line)>;

// Writes one line (a newline is added) to the current sink; thread-safe.
void line(std::string_view text);

template <class... Args>
void linef(fmt::format_string<Args...> f, Args&&... args) {
  line(fmt::format(f, std::forward<Args>(args)...));
}

// Replaces the sink; an empty function restores standard error. Returns the previous sink.
Sink set_sink(Sink sink);

}  // namespace platform::log
