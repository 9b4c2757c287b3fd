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
#include <vector>

#include "platform/core/result.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "platform/runtime/errno_text.hpp"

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

// The system's text for an errno value ("No space left on device").
using platform::errno_text;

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
// The same read of the version file in this backend folder; none when it cannot be read.
std::optional<std::string> read_version_in(const fs::path& backend_folder);
// The trimming the version file gets.
std::string trim_unicode_space(std::string_view text);

// Whether the backend executable exists in the program folder (anything at that path counts).
bool is_heavy_bundle();

// The installation's record in the program folder, written (flushed) before its first change and
// rewritten as complete after its last: while it says the installation is running, nothing that
// stands under a part's name is known to be whole, and the next start puts every backup back.
inline constexpr std::string_view kInstallJournal = "velms-update.journal";
struct InstallJournal {
  bool complete = false;
  std::vector<std::string> added;  // support folders the installation brings that were not there before
  std::string version;             // the version it installs (the package's version file); empty: not known
};
// Writes the journal beside a partial copy first, flushed, then renamed over the journal. A
// failure names its cause ("... could not be written: No space left on device").
platform::Status write_install_journal(const fs::path& program_folder, const InstallJournal& journal);
// The journal as read: none; read (its lines exactly as written, a trailing carriage return or
// space aside); or unreadable, with why (a link, not a regular file, larger than a few kilobytes,
// a read error, or lines this program never writes, such as the backend or the program file named
// as added, or a version that is not a short printable text). The file is opened without following links and without waiting on a FIFO.
struct JournalRead {
  enum class State { none, read, unreadable } state = State::none;
  InstallJournal journal;
  std::string why;  // unreadable: "is a link", "is damaged (line 2 reads 'added velms')", ...
};
JournalRead read_install_journal(const fs::path& program_folder);

// The trial of an installation that passed its check: the new version is kept, but its record
// beside the complete journal keeps the ".old" backups until the backend has started and served
// at a later start of the program. Each such start is recorded (record_trial_start): one that
// serves ends the trial (the backups go), one that fails is counted, and at the second failure in
// a row the kept version is put back. The journal itself stays as older versions of the program
// read it; a record beside no journal or an unfinished one is left over, and the clean-up removes it.
inline constexpr std::string_view kTrialRecord = "velms-update.trial";
// The put-back's notice, kept on disk from before the put-back changes anything until the update
// screen has been told it (or another installation begins): a kill anywhere in the put-back still
// tells it at the next start.
inline constexpr std::string_view kUpdateNoticeFile = "velms-update.notice";
inline constexpr int kTrialFailuresToPutBack = 2;
struct TrialRecord {
  std::string version;  // the version on trial (the journal's); empty: not known
  int failures = 0;     // its failed starts in a row so far
};
// Written beside a partial copy first, flushed, then renamed over the record.
platform::Status write_trial_record(const fs::path& program_folder, const TrialRecord& record);
// The trial under way in the folder: its record beside a complete journal. A record that cannot
// be read (not a file this program wrote) counts as a trial with no failure so far: its backups stay.
std::optional<TrialRecord> trial_in(const fs::path& program_folder);
// What a start of the backend on trial led to.
enum class TrialStep {
  none,      // no trial (or the folder is locked by another process): nothing recorded
  kept,      // it served: the trial is over and the backups are gone
  counted,   // it failed, the first time in a row: counted
  put_back,  // it failed again: the kept version is to be put back (put_back_failed_trial)
  failed,    // the record could not be written (why)
};
struct TrialOutcome {
  TrialStep step = TrialStep::none;
  std::string why;
};
// Records a start of the backend on trial (`served`: it started and served, as an installation's
// check asks), under the folder's lock.
TrialOutcome record_trial_start(const fs::path& program_folder, bool served);
// Puts back the version kept by a trial that failed twice in a row (its notice written to
// kUpdateNoticeFile first, then the journal marked unfinished, so that a kill leaves what every
// version of the program undoes at its start and tells; then
// restore_parts, the journal and the record removed) and says so in update_notice ("The update to
// 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs."), under the folder's lock. The
// clean-up at start does the same for a trial whose record counts two failures. Only while nothing
// runs from the folder (the backend stopped, its starts held).
bool put_back_failed_trial(const fs::path& program_folder);

// Whether a part's backup is there and whole: the program file's a non-empty regular file, a
// folder's a folder, the backend's a folder with the backend executable in it.
bool backup_is_whole(const PackagedPart& part, const fs::path& backup);

// Whether an update's step may go on under the folder's lock as taken: held, or a file system
// without locks ("[UPDATE] The program folder <folder> cannot be locked (<why>); <step> goes on
// without the lock", as before there was a lock); not while another process holds it (busy), which
// each step answers in its own way.
bool lock_lets_go_on(const platform::durable::FolderLock& lock, const fs::path& program_folder, std::string_view step);

// Puts back every part as it was before an unfinished installation, the program file first: a
// file's backup renamed over it (one rename: the file is there at every moment; a backup that is a
// link to the file in place is only removed), a folder moved aside and its backup renamed to its
// name, each support folder the installation added removed. A required part is only put back from
// a whole backup and never removed. Partial copies go first. Fails with the first step that failed
// (every part is tried); the journal then stays, so the next start tries again.
platform::Status restore_parts(const fs::path& program_folder, const std::vector<std::string>& added);

// The steps an installation replaces a part with. put_new_beside: the new part renamed (through the
// rename of the moves) or, across volumes, copied whole and flushed to its partial name beside the
// target. keep_file_backup: the present file kept under its backup name by a hard link, or by a
// whole copy (renamed to the backup name once flushed) where the file system has no links.
// replace_with: the one rename that puts the new part under its name, flushed.
platform::Status put_new_beside(const fs::path& fresh, const fs::path& beside, bool folder);
platform::Status keep_file_backup(const fs::path& current, const fs::path& backup);
platform::Status replace_with(const fs::path& beside, const fs::path& target);

// What the last update left unfinished and could not undo, as the update screen says it (a plain
// sentence with what to do); empty when the program folder was left whole. Set by the clean-up of
// an earlier installation and by an installation whose undo failed.
std::string update_problem();
void set_update_problem(std::string problem);
// What the clean-up at this start undid, for the update screen to tell ("The update to 2.0.0 did not
// finish and was undone; 1.0.0 runs."); empty when it undid nothing. Kept for the run, until an
// installation begins.
std::string update_notice();
void set_update_notice(std::string notice);
// The update screen has been told update_notice(): its copy on disk (kUpdateNoticeFile in the
// program folder) goes.
void update_notice_told(const fs::path& program_folder);
// An installation begins: the notice goes, in memory and on disk.
void forget_update_notice(const fs::path& program_folder);
// The screen's sentence for an undo that failed with `cause`.
std::string undo_problem_text(const fs::path& program_folder, const std::string& cause);

// The name a part is copied to across volumes before it is renamed into place.
using platform::durable::partial_name;

// Removes what an earlier installation left beside the program. After a complete installation
// (or one recorded by no journal) each ".old" backup whose part is in place is removed, and a
// backup whose part is missing is put back under the part's name. After an unfinished one every
// part is put back as it was (restore_parts). Partial copies are removed in both cases. A failure
// never stops the next part. An unreadable journal leaves every file as it is (backups and partial
// copies too) and logs one line. Either that, an undo that failed or a backup that could not be put
// back under its part's name (it stays, for the next start) logs the failure and sets
// update_problem; a folder left whole clears it. False when the program folder is not known (nothing is touched).
// cleanup_old_files also removes an interrupted self-update's leftovers beside the AppImage the
// program runs from (the APPIMAGE environment variable).
// The folder is changed under its lock (platform::durable::FolderLock), which an installation
// holds from its journal's first line to its last: while another holder has it, every file stays
// as it is, update_problem is left as it was, and the answer is true.
bool cleanup_old_files();
bool cleanup_old_files_in(const fs::path& program_folder);
// The same for a caller that holds the folder's lock already (the installation itself).
// While a trial runs (trial_in) the backups, the journal and the trial's record stay; a trial
// whose record counts two failures is put back (put_back_failed_trial). `end_trial` (an
// installation about to replace the version on trial) ends a trial that has not failed twice first.
bool cleanup_old_files_locked(const fs::path& program_folder, const platform::durable::FolderLock& held, bool end_trial = false);

// Removes what a run that ended while it downloaded or unpacked an update left in the updates
// folder: the staging folder and the downloads' ".part" files (either may take gigabytes, and no
// later run can use them). Called at start, before any download can run.
void remove_update_leftovers(const fs::path& updates_folder);

// Removes what an interrupted self-update of the program file at `program` left beside it: the
// installer's temporary copies, named after the program file, a dot, eight hexadecimal digits
// and ".update". Nothing else is touched.
void remove_self_update_leftovers(const fs::path& program);

// The durable-file unit's flushes, copies and moves (see platform/runtime/durable_file.hpp): a
// move across file systems is a whole, flushed copy renamed into place, then the source's removal.
using platform::durable::flush_path;
using platform::durable::flush_tree;
using platform::durable::present;
using platform::durable::CopyHook;
using platform::durable::RenameFn;
using platform::durable::set_copy_hook_for_moves;
using platform::durable::set_rename_for_moves;
inline platform::Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
  return platform::durable::copy_tree(source, target);
}
inline platform::Status move_dir(const fs::path& source, const fs::path& target) {
  return platform::durable::move(source, target, true);
}
inline platform::Status move_file(const fs::path& source, const fs::path& target) {
  return platform::durable::move(source, target, false);
}

}  // namespace updates
