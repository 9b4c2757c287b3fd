#pragma once
// The installation of a verified package: the gzip-compressed tar archive is unpacked into the
// staging folder, then each packaged part the archive carries replaces the one beside the program.
// The new part is first put beside its place under its partial name (renamed there, or copied whole
// and flushed across volumes); the present part is kept under its ".old" name (the program file by
// a hard link, or a copy where the file system has none, so that it stays in place; a folder moved
// aside); then the new part is renamed to the part's name: the program file is replaced by that one
// rename and is there at every moment. The installation's journal in the program folder says, from
// before the first change until after the last, that it is running, so a process killed part-way
// is undone at the next start; the journal is marked complete only once the caller's check of the
// parts in place (the new backend starts) has passed. Any failure puts every part back as it was and ends the
// installation (an undo that fails is said in the error and to the update screen); the ".old"
// backups of a successful one stay until the next start removes them (one kept on trial: until its
// backend has served at a later start).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"

namespace updates {

// What the unpacking takes at most (a package larger than this is refused).
struct ExtractLimits {
  std::uint64_t max_bytes = 16ull << 30;
  std::uint64_t max_entries = 1'000'000;
};

// Unpacks the archive read from the descriptor under the staging folder and flushes it to the
// disk. Refuses (and fails on) absolute paths and ".." steps, writing through a link, links that
// point out of the package (absolute ones, and ones that leave it only through other links of the
// package), hard links to anything outside it, devices, FIFOs and sockets. A write the disk
// refuses names its cause ("No space left on device").
platform::Status extract_package(int fd, const std::filesystem::path& staging, const ExtractLimits& limits = {});

// The steps of a swap, in order, as the fault hook sees them: "install <part>" (the new part put
// beside its place), "backup <part>" (the present part kept as the backup; only for a part that is
// there), "trial" (the trial's record written, for a swap kept on trial), "finish" (the journal
// marked complete).
// A hook that fails a step makes it fail as a file-system error would.
using FaultHook = std::function<platform::Status(std::string_view step)>;

struct SwapOutcome {
  platform::Status status;     // the installation's error text on failure
  std::vector<std::string> warnings;  // lines written to standard error
  // Refused before anything was changed (the folder's lock held elsewhere, an earlier update left
  // unsettled): the same package may be installed later.
  bool refused = false;
  // The check was cut short by the program's end: every part is in place but the journal still
  // says the installation runs, so the next start undoes it as it does after a kill.
  bool left_unfinished = false;
};

// Whether the parts now in place work (the installed backend starts), run once every part is in
// place, before the installation is recorded complete. A failure undoes the installation as a
// failed step does; its text, followed by kRolledBackText, is the error.
// A check that the program's end cut short answers kCheckCutShortText: nothing is undone or
// recorded complete (see SwapOutcome::left_unfinished).
using SwapCheck = std::function<platform::Status()>;
inline constexpr std::string_view kRolledBackText = ": the update was rolled back";
inline constexpr std::string_view kCheckCutShortText = "The program is closing before the new backend was checked";

// Replaces the parts staged under `staging` in the program folder (see the top of this file),
// holding the folder's lock (platform::durable::FolderLock) from before the journal is written until
// it is complete or the undo is done; a lock another process keeps for longer than `lock_wait`
// fails the installation before anything is changed. With `trial`, an installation whose check
// passed is kept on trial (see TrialRecord in places.hpp): its backups stay until its backend has
// served at a later start. A version on trial that the swap replaces ends its trial first.
SwapOutcome swap_parts(const std::filesystem::path& staging, const std::filesystem::path& program_folder,
                       const FaultHook& fault = {}, std::chrono::milliseconds lock_wait = std::chrono::seconds(10),
                       const SwapCheck& check = {}, bool trial = false);

}  // namespace updates
