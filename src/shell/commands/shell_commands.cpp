#include "shell/commands/shell_commands.hpp"

#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge/diagnostics.hpp"
#include "dispatch/command_table.hpp"
#include "model/record.hpp"
#include "platform/core/log.hpp"
#include "platform/runtime/program_end.hpp"

namespace shell {

using namespace dispatch;

namespace {

platform::Result<std::string> system_exe_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return platform::make_error(fmt::format("Failed to get exe path: {}", ec.message()));
  return p.string();
}

platform::Result<std::string> parent_dir(const platform::Result<std::string>& exe) {
  if (!exe.ok()) return exe.error();
  const std::filesystem::path parent = std::filesystem::path(exe.value()).parent_path();
  if (parent.empty()) return platform::make_error("No parent directory");
  return parent.string();
}

}  // namespace

platform::Status check_external_url(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return platform::make_error("Invalid URL: must start with http:// or https://");
  }
  for (char c : {'&', '|', ';', '`', '$', '\n', '\r'}) {
    if (url.find(c) != std::string::npos) {
      return platform::make_error("Invalid URL: contains potentially dangerous characters");
    }
  }
  return {};
}

std::string greeting(const std::string& name) {
  return fmt::format("Hello, {}! You've been greeted from the native shell.", name);
}

platform::Result<std::string> bundle_dir(const ShellSeams& seams) {
  if (seams.exe_path) return parent_dir(seams.exe_path());
  // The program's own folder, found once: a running program does not move, and each look is a
  // path lookup in the kernel, on a command pages may call often.
  static const platform::Result<std::string> own = parent_dir(system_exe_path());
  return own;
}

WebDataRoom web_data_room_record(const platform::StorageRoom& room) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return WebDataRoom{room.folder.string(), !room.enough(), room.free_bytes / kMiB, (room.needed_bytes + kMiB - 1) / kMiB};
}

void install_shell_commands(CommandTable& table, ShellSeams seams) {
  if (!seams.backend) throw std::invalid_argument("the shell's commands need the backend's owner");
  if (!seams.storage) seams.storage = std::make_shared<StorageKeeper>();
  auto shared = std::make_shared<const ShellSeams>(std::move(seams));

  install_handler(table, "greet", {"name"}, [](CallContext&, const std::string& name) -> platform::Result<nlohmann::json> {
    return nlohmann::json(greeting(name));
  });

  install_handler(table, "get_bundle_dir", [shared](CallContext&) -> platform::Result<nlohmann::json> {
    auto dir = bundle_dir(*shared);
    if (!dir.ok()) return dir.error();
    return nlohmann::json(std::move(dir).value());
  });

  install_handler(table, "open_external_url", {"url"},
                  [shared](CallContext&, const std::string& url) -> platform::Result<nlohmann::json> {
    if (auto ok = check_external_url(url); !ok.ok()) return ok.error();
    if (!shared->open_url) return platform::make_error("Failed to open URL: no opener is available");
    if (auto opened = shared->open_url(url); !opened.ok()) {
      return platform::make_error(fmt::format("Failed to open URL: {}", opened.error_text()));
    }
    return nlohmann::json(true);
  });

  // The room left where the page's data is kept, asked again during a run (after a file write
  // failed, at a sign-in): what the page then stores may be lost when the program closes.
  install_handler(table, "check_disk_room", [shared](CallContext&) -> CommandResult {
    if (!shared->web_data_room) return platform::make_error("cannot check the free space: no data folder is known");
    auto room = shared->web_data_room();
    if (!room.ok()) return room.error();
    const WebDataRoom record = web_data_room_record(*room);
    if (record.full) {
      shared->storage->note_full();
      platform::log::linef("[STORAGE] The disk is full: {} MiB free where Velms keeps its data ({}), {} MiB needed. "
                           "What is stored now may be lost when Velms closes.",
                           platform::mebibytes(room->free_bytes), record.folder, platform::mebibytes(room->needed_bytes));
    }
    return WrittenJson{model::to_json(record)};
  });

  install_handler(table, "keep_storage_value", {"key", "value"},
                  [shared](CallContext&, const std::string& key, std::optional<std::string> value) -> platform::Result<nlohmann::json> {
    return nlohmann::json(shared->storage->keep(key, std::move(value)));
  });
  install_handler(table, "kept_storage_values", [shared](CallContext&) -> CommandResult {
    return WrittenJson{model::to_json(shared->storage->kept())};
  });
  install_handler(table, "forget_storage_values", {"upTo"},
                  [shared](CallContext&, std::uint64_t up_to) -> platform::Result<nlohmann::json> {
    shared->storage->forget(up_to);
    return nlohmann::json(true);
  });

  // Ends the process with exit code 0 by the program's one road out (the backend owner's
  // end_program): the backend calls that must not be cut off finish first (the owner's bound,
  // 20 s, counted from the first road), unless quitAnyway is true, then the backend is sent its
  // shutdown, once. The call is never answered. The end begins at once: no such call starts any
  // more while the others finish; the wait runs off the main thread, whose loop goes on meanwhile.
  // When another road (a signal) is ending the program already, this one waits with it.
  install_handler(table, "force_exit", {"quitAnyway"},
                  [shared](CallContext& ctx, std::optional<bool> quit_anyway) -> platform::Result<nlohmann::json> {
    ctx.leave_unanswered = true;
    const bool wait = !quit_anyway.value_or(false);
    bridge::RunningCalls& running = shared->backend->calls();
    if (!wait && !running.empty()) {
      platform::log::linef("[force_exit] Quitting anyway, cutting off {}", bridge::list_names(running.names()));
    }
    bridge::EndRoad road;
    road.who = "force_exit";
    road.wait = wait;
    shared->backend->end_program(std::move(road), [shared](std::function<void()> rest) {
      if (shared->in_background) return shared->in_background(std::move(rest));
      try {
        std::thread(std::move(rest)).detach();
      } catch (const std::system_error& e) {
        platform::log::linef("[force_exit] no thread to end the program on ({}): ending it here", e.what());
        rest();
      }
    });
    // The end goes on off the main thread: the call stays unanswered.
    return nlohmann::json(nullptr);
  });
}

void install_bridge_commands(CommandTable& table, bridge::RunningCalls* running) {
  install_handler(table, "get_backend_diagnostics",
                  [](CallContext&) -> platform::Result<nlohmann::json> { return bridge::backend_diagnostics(); });
  install_handler(table, "list_running_writes", [running](CallContext&) -> platform::Result<nlohmann::json> {
    return nlohmann::json((running ? *running : bridge::running_calls()).names());
  });
}

}  // namespace shell
