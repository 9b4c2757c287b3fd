#pragma once
// Whether code at a place may be run, and the search of PATH for a program by that rule: the
// program is taken only from an absolute PATH entry, walked link by link through folders that the
// user or root owns and no one else may change, and is named from then on by the path it leads to,
// which holds no link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::proc {

// Who owns an entry of the file system, and its mode bits (st_uid, st_mode).
struct EntryOwner {
  std::uint32_t uid = 0;
  std::uint32_t mode = 0;
};

// What the judge of a place sees of the machine: the owner and mode of an entry, not following a
// link (lstat; nothing when it cannot be read), the user the program runs as (its effective user
// id), and what a link holds (readlink; nothing when it cannot be read).
struct Owners {
  std::function<std::optional<EntryOwner>(const std::filesystem::path&)> owner_of;
  std::function<std::uint32_t()> user;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> link_target;
};
// The machine as it is.
Owners real_owners();

// What an entry whose code is run must be.
enum class EntryKind { file, folder };

// Why the code at `entry` may not be run ("/tmp is writable by others"); nothing when it may. The
// path is walked from the root one component at a time, as the kernel does: each link is read
// where it stands and its target walked in its place, and every entry the walk stands on (the root,
// each folder entered, the file it ends at) must be owned by the user or by root and writable by no
// one else (no group or other write bit, a sticky folder such as /tmp included). So the folder
// holding each link and each file on the way is judged, and the walk ends at a path without links,
// a regular file (or a folder, as `kind` says). `resolved` receives that path: what is run is that
// path, never the one named, so no link can be swapped between the judgement and the start.
std::optional<std::string> run_refusal(const Owners& owners, const std::filesystem::path& entry, EntryKind kind,
                                       std::filesystem::path* resolved = nullptr);

// The search of PATH for a program name.
struct PathSearch {
  // The program: an executable regular file in the first entry that may be searched and holds
  // one of that name that may be run, by the path run_refusal() resolved and judged (absolute,
  // without links). Nothing when none is found.
  std::optional<std::filesystem::path> found;
  // The entries passed over, each as "\"<entry>\" (<why>)": every empty or relative entry (it names
  // a folder of wherever the program was started), and an entry holding a file of that name that
  // may not be run (run_refusal), up to the one found.
  std::vector<std::string> skipped;
};
// The owners a search judges by when it is given none (the launcher's look-up of a bare name,
// exists_on_path): the machine's, unless a test installed others (parts left empty are the
// machine's); set_path_owners returns the previous ones.
Owners path_owners();
Owners set_path_owners(Owners owners);

// The folders searched when there is no PATH at all.
inline constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// `name` is a bare program name (no "/"); anything else is never searched for.
PathSearch search_path(std::string_view name, std::string_view path_variable, const Owners& owners = path_owners());

}  // namespace platform::proc
