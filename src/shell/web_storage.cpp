/*
 * Decides at start whether the web data lives on disk or in memory. The folder is filled in first
 * and stays set on each way out; only a successful check that finds too little room switches to
 * memory and builds the page script.
 */
#include "shell/web_storage.hpp"

#include <nlohmann/json.hpp>

#include "model/record.hpp"
#include "platform/core/log.hpp"
#include "shell/commands/shell_commands.hpp"

namespace shell {

platform::Result<platform::StorageRoom> web_data_room(const std::string& identifier, const platform::StatFs& statfs) {
  return platform::storage_room(platform::web_data_folder(identifier), platform::kWebDataRoom, statfs);
}

StartStorage storage_for_start(const std::string& identifier, const platform::StatFs& statfs) {
  StartStorage out;
  out.web_data.folder = platform::web_data_folder(identifier).string();
  auto room = web_data_room(identifier, statfs);
  // A failed check is no proof of a full disk, so it returns with in_memory and the script at
  // their defaults.
  if (!room.ok()) {
    platform::log::linef("[STORAGE] {}: the web data stays on disk", room.error_text());
    return out;
  }
  if (room->enough()) return out;
  out.web_data.in_memory = true;
  platform::log::linef("[STORAGE] The disk is full: {} MiB free where Velms keeps its data ({}), {} MiB needed. "
                       "Nothing is stored in this run.",
                       platform::mebibytes(room->free_bytes), out.web_data.folder, platform::mebibytes(room->needed_bytes));
  // The page reads the folder and the sizes; `full` is true here.
  nlohmann::json notice = nlohmann::json::parse(model::to_json(web_data_room_record(*room)));
  notice.erase("full");
  out.page_script = std::string("window.") + kDiskFullGlobal + " = Object.freeze(" +
                    notice.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
  return out;
}

}  // namespace shell
