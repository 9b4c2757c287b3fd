/*
 * Finds the free space for a folder by asking the file system, climbing to parents while the path
 * does not exist, and derives the web data folder from the environment.
 */
#include "platform/core/storage_room.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace fs = std::filesystem;

Result<StorageRoom> storage_room(const fs::path& folder, std::uint64_t needed, const StatFs& statfs) {
  const StatFs query = statfs ? statfs : StatFs([](const char* p, struct statvfs* out) { return ::statvfs(p, out); });
  fs::path at = folder.empty() ? fs::path(".") : folder;
  int err = 0;
  while (true) {
    struct statvfs st {};
    if (query(at.c_str(), &st) == 0) {
      StorageRoom room;
      room.folder = folder;
      // f_bavail counts blocks of f_frsize bytes; f_bsize is used when that is zero.
      room.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize ? st.f_frsize : st.f_bsize);
      room.needed_bytes = needed;
      return room;
    }
    // Saved before the path operations below can change errno.
    err = errno;
    // A folder not made yet: its disk is its nearest existing parent's.
    if ((err != ENOENT && err != ENOTDIR) || !at.has_parent_path() || at.parent_path() == at) break;
    // With only /a present, /a/b/c is asked as /a/b/c, /a/b and then /a.
    at = at.parent_path();
  }
  return make_error(fmt::format("cannot check the free space at {}: {}", folder.string(), std::error_code(err, std::generic_category()).message()));
}

fs::path web_data_folder(const std::string& identifier) {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return fs::path(data) / identifier;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local/share" / identifier;
}

std::string mebibytes(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1024 * 1024;
  // Adding mib - 1 rounds up: 1 byte gives "1", 33554432 bytes give "32" and 0 gives "0".
  return std::to_string((bytes + mib - 1) / mib);
}

}  // namespace platform
