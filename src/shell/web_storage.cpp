#include "shell/web_storage.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/log.hpp"

namespace shell {

StartStorage storage_for_start(const std::string& identifier, const platform::StatFs& statfs) {
  StartStorage out;
  out.web_data.folder = platform::web_data_folder(identifier).string();
  auto room = platform::storage_room(out.web_data.folder, platform::kWebDataRoom, statfs);
  if (!room.ok()) {
    platform::log::linef("[STORAGE] {}: the web data stays on disk", room.error_text());
    return out;
  }
  if (room->enough()) return out;
  out.web_data.in_memory = true;
  platform::log::linef("[STORAGE] The disk is full: {} MiB free where Velms keeps its data ({}), {} MiB needed. "
                       "Nothing is stored in this run.",
                       platform::mebibytes(room->free_bytes), out.web_data.folder, platform::mebibytes(room->needed_bytes));
  const nlohmann::json notice = {{"folder", out.web_data.folder},
                                 {"freeMiB", room->free_bytes / (1024 * 1024)},
                                 {"neededMiB", (room->needed_bytes + 1024 * 1024 - 1) / (1024 * 1024)}};
  out.page_script = std::string("window.") + kDiskFullGlobal + " = Object.freeze(" +
                    notice.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
  return out;
}

}  // namespace shell
