#pragma once
// The web data folder at start: on a disk with too little room for the web engine to write its
// local-storage database (which the engine then deletes, with every value the interface stored),
// the run keeps its web data in memory, leaves the folder on disk as it is, and the page is told
// before any of its scripts runs (window.__VELMS_DISK_FULL__: {folder, freeMiB, neededMiB}), so
// that it shows a notice of what to free instead of the program.

#include <string>

#include "platform/core/storage_room.hpp"
#include "platform/core/webview_adapter.hpp"

namespace shell {

inline constexpr const char* kDiskFullGlobal = "__VELMS_DISK_FULL__";

struct StartStorage {
  platform::WebData web_data;
  // The page script that tells the page the disk is full; empty when it is not.
  std::string page_script;
};

// The room on the disk of the application's web data folder (platform::kWebDataRoom needed): what
// the start checks, and check_disk_room again during the run.
platform::Result<platform::StorageRoom> web_data_room(const std::string& identifier, const platform::StatFs& statfs = {});

// Checks the room of the application's web data folder (platform::kWebDataRoom). A check that
// cannot be made keeps the data on disk, as before. Writes a line to standard error when the disk
// is too full or the check failed.
StartStorage storage_for_start(const std::string& identifier, const platform::StatFs& statfs = {});

}  // namespace shell
