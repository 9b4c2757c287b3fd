#pragma once
// The commands the shell answers by itself: force_exit, get_bundle_dir, open_external_url, greet,
// check_disk_room and the keeping of the page's storage writes (keep_storage_value,
// kept_storage_values, forget_storage_values), and the bridge's get_backend_diagnostics. Everything they reach outside the process
// goes through a seam.

#include <chrono>
#include <functional>
#include <string>

#include "bridge/backend_life.hpp"
#include "bridge/running_calls.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/core/result.hpp"
#include "platform/core/storage_room.hpp"
#include "shell/commands/records.hpp"
#include "shell/commands/storage_keeper.hpp"

namespace shell {

struct ShellSeams {
  // The owner of the backend's life: force_exit's end (its beginning, its wait for the running
  // calls, bounded, the backend's stop and the process's end) is its one road out of the program,
  // and the features that stop the backend (the update's install) are handed it. Required.
  std::shared_ptr<bridge::BackendLife> backend;
  // The backend calls that must not be cut off (those never sent twice). While one runs,
  // force_exit lets it finish (up to the owner's bound) before it stops the backend, unless the
  // caller quits anyway; the wait runs off the main thread (whose loop may bring the replies).
  // Null: the process's list.
  bridge::RunningCalls* running = nullptr;
  // Runs that wait. Empty: a thread of its own.
  std::function<void(std::function<void()>)> in_background;
  // The full path of the running program file. Empty: read from /proc/self/exe.
  std::function<platform::Result<std::string>()> exe_path;
  // Opens a web address with the system's default handler (the platform's opener; never a
  // shell). Empty: every open fails.
  std::function<platform::Status(const std::string& url)> open_url;
  // The room on the disk of the web engine's data folder, as the start asks it
  // (shell::web_data_room). Empty: check_disk_room fails, there is nothing to ask.
  std::function<platform::Result<platform::StorageRoom>()> web_data_room;
  // What the page's web storage was given and is not yet known to be on disk (kept across the
  // page's reloads). Null: one of the table's own.
  std::shared_ptr<StorageKeeper> storage;
};

// The room as check_disk_room answers it, and as the start tells the page of a full disk.
WebDataRoom web_data_room_record(const platform::StorageRoom& room);

// The checks an address must pass before it is handed to the opener.
platform::Status check_external_url(const std::string& url);

// The greeting that greet answers with.
std::string greeting(const std::string& name);

// The folder of the running program, from the program file's path.
platform::Result<std::string> bundle_dir(const ShellSeams& seams);

// Gives the table's rows force_exit, get_bundle_dir, open_external_url, greet and check_disk_room
// their handlers.
void install_shell_commands(dispatch::CommandTable& table, ShellSeams seams);

// Gives the bridge's own commands, get_backend_diagnostics and list_running_writes (the names of
// the commands whose backend calls must not be cut off and are running now, oldest first), their
// handlers.
void install_bridge_commands(dispatch::CommandTable& table, bridge::RunningCalls* running = nullptr);

}  // namespace shell
