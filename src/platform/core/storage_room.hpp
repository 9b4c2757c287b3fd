#pragma once
// Whether a folder's disk has room for what the web engine keeps there. On a disk too full to
// write its local-storage database the engine deletes that database at its next open, with every
// value the pages stored; a program that finds too little room keeps its web data in memory for
// the run instead, and the disk's copy stays as it was.

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/result.hpp"

namespace platform {

// The room the web engine's data folder needs to be kept on disk: its database, its journal and
// a copy of both while the engine writes them.
inline constexpr std::uint64_t kWebDataRoom = 32ull * 1024 * 1024;

struct StorageRoom {
  std::filesystem::path folder;  // the folder asked about
  std::uint64_t free_bytes = 0;  // what an ordinary user may still write on its disk
  std::uint64_t needed_bytes = 0;
  bool enough() const { return free_bytes >= needed_bytes; }
};

// The file-system query (statvfs). Tests replace it.
using StatFs = std::function<int(const char* path, struct statvfs* out)>;

// The room on the disk of `folder`, or of its nearest existing parent when it does not exist yet
// (a first start). An error when no parent can be asked ("cannot check the free space at {}: {}").
Result<StorageRoom> storage_room(const std::filesystem::path& folder, std::uint64_t needed, const StatFs& statfs = {});

// The web engine's data folder of an application: the XDG data folder (XDG_DATA_HOME when set,
// else HOME/.local/share) followed by the identifier, the folder the file-system plugin's
// "$APPLOCALDATA" names.
std::filesystem::path web_data_folder(const std::string& identifier);

// Whole mebibytes, rounded up ("32").
std::string mebibytes(std::uint64_t bytes);

}  // namespace platform
