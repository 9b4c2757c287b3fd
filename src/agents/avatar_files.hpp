#pragma once
// Cropped avatars: the page's cropped image, given as base64 text, becomes a file in the folder
// "velms_avatars" under the system's temporary folder. The folder is this user's own (mode 0700,
// never a link); each file is new (created exclusively, never through a link, mode 0600), so a
// save never overwrites another. Only files written here may be named as a velm's avatar.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"

namespace agents {

// The purpose under which the shell records the avatar files it wrote (dispatch::UserPaths).
inline constexpr std::string_view kCroppedAvatar = "cropped avatar";

// Standard base64 (RFC 4648, section 4), strictly: canonical "=" padding, no leftover bits in the
// last symbol, nothing but the 64 symbols and the padding. The error is one of "Invalid symbol
// {byte}, offset {offset}.", "Invalid input length: {length}", "Invalid last symbol {byte},
// offset {offset}." and "Invalid padding".
platform::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Whole milliseconds since the Unix epoch; 0 for a time before it.
std::uint64_t unix_millis(std::chrono::system_clock::time_point t);

struct AvatarStore {
  // The folder under which "velms_avatars" lives; empty: the system's temporary folder.
  std::filesystem::path temp_root;
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  // Writes to the new file as write(2) does (a full disk fails it with ENOSPC); tests stand in.
  std::function<long(int fd, const void* data, std::size_t size)> write;
};

// save_cropped_avatar: decodes the text (nothing is created when it does not decode), makes sure
// the folder exists and is this user's own, writes "cropped_{ms}.png" (or "cropped_{ms}_{n}.png"
// when that name is taken) and returns its full path, recorded as a cropped avatar. A write or
// close that fails removes the file again, so no partial image is left behind. Errors:
// "Invalid base64: {}", "Failed to create temp dir: {}", "Failed to create temp file: {}",
// "Failed to write temp file: {}".
platform::Result<std::string> save_cropped_avatar(std::string_view base64_data, const AvatarStore& store = {});

}  // namespace agents
