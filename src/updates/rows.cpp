#include "updates/rows.hpp"

#include <utility>

namespace updates {

shell::RowList command_rows() {
  using namespace shell::rows;
  shell::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- backend updates ----
  add(local("check_heavy_update", {}));
  add(sync("cleanup_old_backend", {}));
  add(local("download_heavy_update", {T("url")}).timeout(3600));
  add(sync("get_backend_version", {}));
  add(local("install_heavy_update", {T("archivePath")}));
  add(sync("is_heavy_bundle", {}));
  add(local("verify_heavy_update", {T("path"), T("expectedSha256")}));
  return r;
}

}  // namespace updates
