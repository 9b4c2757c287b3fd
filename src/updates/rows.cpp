#include "updates/rows.hpp"

#include <string>
#include <utility>

#include "model/typescript.hpp"
#include "updates/check.hpp"

namespace updates {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- backend updates ----
  add(local("check_heavy_update", {}).answers<HeavyUpdateInfo>());
  add(sync("cleanup_old_backend", {}).answers<bool>());
  // The path of the downloaded package.
  add(local("download_heavy_update", {T("url")})
          .timeout(3600)
          .sends<HeavyUpdateProgress>("heavy-update-progress")
          .answers<std::string>());
  add(sync("get_backend_version", {}).answers<std::string>());
  // What the last update left unfinished and could not undo, as the update screen says it; else
  // what this start undid of an update that did not finish ("The update to 2.0.0 did not finish and
  // was undone; 1.0.0 runs."); empty when the program folder was left whole.
  add(sync("get_update_problem", {}).answers<std::string>());
  add(local("install_heavy_update", {T("archivePath")}).answers<bool>());
  add(sync("is_heavy_bundle", {}).answers<bool>());
  // Whether the file is the download offered with that digest, and matches it.
  add(local("verify_heavy_update", {T("path"), T("expectedSha256")}).answers<bool>());
  return r;
}

}  // namespace updates
