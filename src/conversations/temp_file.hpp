#pragma once
// The temporary file through which an image reaches the backend: its name, and its creation.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/core/result.hpp"

namespace conversations {

// A fresh name in the system's temporary folder: "velms_{prefix}_{pid}_{ns}_{addr}.tmp", where
// {pid} is the process id in decimal, {ns} the nanoseconds since 1970 (0 for a clock before it)
// and {addr} the address of a local value of the call, both in lower-case hexadecimal without
// leading zeros. Creates nothing on disk.
std::filesystem::path temp_file_path(std::string_view prefix);
// The same with the clock's reading given.
std::filesystem::path temp_file_path(std::string_view prefix, std::chrono::system_clock::time_point now);

// Creates the file, which must not exist yet (a link of that name is not followed), readable and
// writable by the user alone, and writes the content whole. The error is the system's text; a
// file that was there already is left as it was, one created here and not written whole is
// removed.
platform::Status write_new_file(const std::filesystem::path& path, std::string_view content);

}  // namespace conversations
