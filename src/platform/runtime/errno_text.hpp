#pragma once
// The system's texts for an errno value, as the shell's messages give them.

#include <string>
#include <system_error>

#include <fmt/format.h>

namespace platform {

// The system's text alone: "No space left on device".
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// With its number, as process failures give it: "No space left on device (os error 28)".
inline std::string os_error_text(int err) { return fmt::format("{} (os error {})", errno_text(err), err); }

}  // namespace platform
