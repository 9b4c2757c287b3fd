#include "shell/commands/rows.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "model/typescript.hpp"
#include "shell/commands/records.hpp"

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

  // ---- backend bridge ----
  add(local("get_backend_diagnostics", {}).answers<BackendDiagnostics>());
  // The names of the backend calls still running that must not be cut off.
  add(sync("list_running_writes", {}).answers<std::vector<std::string>>());
  return r;
}

}  // namespace shell
