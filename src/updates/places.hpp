#pragma once
// The places the heavy update works with: the program folder and the packaged parts in it (the
// backend's folder, the support folders "covenant" and "node", the program file) with their ".old"
// backups, the backend's version file, and the per-user updates folder. Also the clean-up of an
// earlier update's leftovers at start, and the folder and file moves the installation is made of.
// Nothing here talks to the network or to the backend.

#include <array>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/core/result.hpp"

namespace updates {

namespace fs = std::filesystem;

// One part packaged beside the program. Its backup is its name followed by ".old".
struct PackagedPart {
  std::string_view name;
  bool folder;
  // A failure to install it ends the installation (all parts are rolled back either way).
  bool required;
};
inline constexpr PackagedPart kBackendPart{"velms-backend", true, true};
inline constexpr PackagedPart kCovenantPart{"covenant", true, false};
inline constexpr PackagedPart kNodePart{"node", true, false};
inline constexpr PackagedPart kProgramPart{"velms", false, true};
// In the order the installation replaces them.
inline constexpr std::array<PackagedPart, 4> kPackagedParts{kBackendPart, kCovenantPart, kNodePart, kProgramPart};

inline std::string backup_name(const PackagedPart& part) { return std::string(part.name) + ".old"; }

// The backend executable inside its folder: "velms-backend/velms-backend".
inline constexpr std::string_view kBackendExecutable = "velms-backend";
inline constexpr std::string_view kVersionFile = "VERSION";
inline constexpr std::string_view kDefaultVersion = "0.0.0";

// The folder of the running program (the bridge's host reports the program file); none when the
// program's own path cannot be had.
std::optional<fs::path> program_dir();

// Where the updates folder lies, from the environment: LOCALAPPDATA when set, else the XDG data
// folder (XDG_DATA_HOME when absolute, else HOME/.local/share, else ./.local/share), then
// "Velms/updates". A variable that is unset, empty or not valid UTF-8 counts as absent.
fs::path updates_dir_path();
// The same, created with its parents: "Failed to create updates directory: {}".
platform::Result<fs::path> updates_dir();

// The installed backend package's version: the version file's text with Unicode white space cut
// at both ends; "0.0.0" when it cannot be read (no program folder, no file, not UTF-8, too large).
std::string read_backend_version();
// The trimming the version file gets.
std::string trim_unicode_space(std::string_view text);

// Whether the backend executable exists in the program folder (anything at that path counts).
bool is_heavy_bundle();

// Removes what an earlier installation left beside the program: each ".old" backup whose part is
// in place. A backup whose part is missing (an installation that was cut short) is put back under
// the part's name instead, never removed. A failure never stops the next part. False when the
// program folder is not known (nothing is touched).
bool cleanup_old_files();
bool cleanup_old_files_in(const fs::path& program_folder);

// Copies a folder tree: folders recursively, regular files with their permission bits, symbolic
// links as links (never followed). Anything else (devices, FIFOs, sockets) fails the copy. The
// first error ends it; what was copied stays.
platform::Status copy_dir_recursive(const fs::path& source, const fs::path& target);

// Renames source to target; across file systems copies (links as links) and then removes the
// source. A copy that fails removes its partial target (the target did not exist before), so the
// caller finds the path free again.
platform::Status move_dir(const fs::path& source, const fs::path& target);
platform::Status move_file(const fs::path& source, const fs::path& target);

// The rename the moves start with. Tests replace it (for instance to report a cross-volume
// rename); empty: std::filesystem::rename.
using RenameFn = std::function<void(const fs::path&, const fs::path&, std::error_code&)>;
RenameFn set_rename_for_moves(RenameFn rename);

// Whether something exists at the path (a dangling link counts).
bool present(const fs::path& path);

}  // namespace updates
