#include "shell/commands/rows.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge/running_calls.hpp"
#include "conversations/turn_records.hpp"
#include "dispatch/command_table.hpp"
#include "model/typescript.hpp"
#include "platform/serving/delivery.hpp"
#include "shell/app.hpp"
#include "shell/commands/records.hpp"
#include "updates/commands.hpp"

namespace shell {

using namespace dispatch;

RowList own_rows() {
  using namespace dispatch::rows;
  RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- the shell itself ----
  // Never answered in practice: the process ends (see install_shell_commands).
  add(sync("force_exit", {OB("quitAnyway")}).answers<std::nullptr_t>());
  add(sync("get_bundle_dir", {}).answers<std::string>());
  add(sync("greet", {T("name")}).answers<std::string>());
  add(local("open_external_url", {T("url")}).answers<bool>());
  // The room on the disk of the page's data folder, as the start checks it (off the main loop: a
  // network disk may be slow to answer).
  add(local("check_disk_room", {}).answers<WebDataRoom>());
  // The page's web-storage writes, kept in the shell's memory (which outlasts a reload of the page)
  // until they are known to be on disk: see storage_keeper.hpp. On the main loop, in the order the
  // page wrote them.
  add(sync("keep_storage_value", {T("key"), OT("value")}).answers<std::uint64_t>());
  add(sync("kept_storage_values", {}).answers<KeptStorage>());
  add(sync("forget_storage_values", {U64("upTo")}).answers<bool>());

  // ---- backend bridge ----
  add(local("get_backend_diagnostics", {}).answers<BackendDiagnostics>());
  // The names of the backend calls still running that must not be cut off.
  add(sync("list_running_writes", {}).answers<std::vector<std::string>>());
  return r;
}

std::vector<dispatch::EventSpec> own_events() {
  using dispatch::event_of;
  // The shell's alone: no backend stream line reaches a page under its name.
  const auto shell_only = [](dispatch::EventSpec event) {
    event.shell_only = true;
    return event;
  };
  return {
      // The bridge forwards the tool events of any backend request (a stream line "tool_call", or a
      // one-shot run's marked line), whichever row's call it is.
      event_of<conversations::TurnToolCall>("tool-call-event"),
      // The names of the backend calls the program's end no longer waits for.
      shell_only(event_of<std::vector<std::string>>(bridge::kStopWaitingEvent)),
      shell_only(event_of<std::nullptr_t>("app-exit-requested")),
      shell_only(event_of<std::nullptr_t>(kExitBegunEvent)),
      shell_only(event_of<std::nullptr_t>("window:close-requested")),
      // Told to a page in the place of the events it was behind on (platform::PageDelivery).
      shell_only(event_of<MissedEventsNotice>(platform::kMissedEventsEvent)),
      // What the update screen reads with get_update_problem changed (the kept version put back).
      shell_only(event_of<std::nullptr_t>(updates::kUpdateNoticeEvent)),
      // The updater's steps of a download ({event, data, rid}), read by the page's bridge itself.
      shell_only(event_of<model::json>("updater-download-progress")),
  };
}

std::vector<std::string> shell_only_event_names() {
  std::vector<std::string> names;
  for (const dispatch::EventSpec& event : own_events()) {
    if (event.shell_only) names.emplace_back(event.name);
  }
  return names;
}

}  // namespace shell
