#include "shell/commands/rows.hpp"

#include <utility>

namespace shell {

RowList own_rows() {
  using namespace shell::rows;
  RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- the shell itself ----
  add(sync("force_exit", {OB("quitAnyway")}));
  add(sync("get_bundle_dir", {}));
  add(sync("greet", {T("name")}));
  add(local("open_external_url", {T("url")}));

  // ---- backend bridge ----
  add(local("get_backend_diagnostics", {}));
  add(sync("list_running_writes", {}));
  return r;
}

}  // namespace shell
