#pragma once
// Whether a run of the program still runs: the one answer for every record that names the run
// that wrote it (a folder's lock file, a mark of the approvals record), right across pid
// namespaces (a sandbox numbers its processes on its own), time namespaces (another boot clock),
// a process that has ended but is not yet waited for, and other machines sharing a folder (the
// rules, in full: docs/platform.md, "Whether a run still runs").
//
// A run names itself by items "pid=<id> start=<ticks> boot=<boot id> machine=<machine id>
// pidns=<pid namespace> timens=<time namespace>", and "flock=1" when it holds an flock on the file
// that goes with its name (a lock file itself, or a run file of its own) for as long as it runs.
// That flock is the answer wherever it can be had: the kernel drops it when the process ends, in
// whatever namespace, before the process is waited for. Where it cannot be had (no flock there, or
// an earlier release's record) the process id and start decide, but only within this pid and time
// namespace; a run on another machine, or one that nothing here can tell, is kept until its file
// has not been renewed for the bound.

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::durable {

namespace fs = std::filesystem;

// How long a run that nothing here can tell (another machine's) is kept without renewing its file,
// and how often a run renews its run file (a small part of that bound).
inline constexpr std::chrono::seconds kUnseenRunBound{3600};
inline constexpr std::chrono::seconds kRunFileRenewEvery{600};

// A run as it names itself; an empty text is a part it could not read.
struct RunName {
  pid_t pid = 0;
  std::string start;    // field 22 of /proc/<pid>/stat: clock ticks after the boot (in its time namespace)
  std::string boot;     // /proc/sys/kernel/random/boot_id
  std::string machine;  // /etc/machine-id
  std::string pid_ns;   // the inode of /proc/self/ns/pid
  std::string time_ns;  // the inode of /proc/self/ns/time
  bool flock = false;   // it holds an flock on the file that goes with this name
};

// This process now (a forked child is a run of its own); `flock` is left false.
RunName this_run();
// The items of a run's name, in their order, space-separated (parts it could not read left out).
std::string run_items(const RunName& run);
// One "key=value" item of a line read into `run`: `bad` when it is one of a run's items but its
// value is none that a run writes; `other` for the names of other items (the caller's own).
enum class RunItem { read, other, bad };
RunItem read_run_item(RunName& run, std::string_view key, std::string_view value);

// What /proc of this pid namespace tells of a process ("self" too): its start, whether it has ended
// (a zombie waiting for its parent holds nothing) and its name.
struct ProcessSeen {
  enum class State { runs, gone, unknown } state = State::unknown;
  std::string start;
  std::string name;
};
ProcessSeen see_process(const std::string& which);
// Whether a process of that id exists here (a signal 0 reaches it, or may not).
bool process_exists(pid_t pid);

enum class RunSeen { runs, ended, unknown };
// What the flock on a file its run holds says, tried through `fd` (shared, never waiting, let go at
// once): runs while it is held, ended once it is not; unknown where there is no flock.
RunSeen seen_by_flock(int fd);

// Whether the run still runs. `held`: what the flock on its file says (unknown where there is no
// such file); `renewed`: when that file was last renewed (none: never known). A date further
// ahead than the bound counts as a renewal that long ago.
bool run_still_runs(const RunName& run, RunSeen held, std::optional<std::time_t> renewed,
                    std::chrono::seconds bound = kUnseenRunBound);

// Whether `when` lies more than `age` away from now, either way.
bool age_past(std::time_t when, std::chrono::seconds age);

// The file of this run in `folder`, "<kRunFilePrefix><pid>.<random>", created once per process and
// held by flock (and renewed) for as long as the process runs; its name, or empty where the folder
// has no flock (or the file could not be made). Files of ended runs found there are removed.
inline constexpr std::string_view kRunFilePrefix = ".velms-run.";
std::string this_runs_file(const fs::path& folder);
// Whether `name` names a run file (no folder in it).
bool is_run_file_name(std::string_view name);

// Called before each file-system call of making this run's file and of removing ended ones
// ("open", "flock", "write", "rename", "unlink"); tests end the process there. Returns the one it
// replaces.
using RunFileHook = std::function<void(std::string_view step)>;
RunFileHook set_run_file_hook(RunFileHook hook);

// The flock that run files and held lock files take (tests make it fail as a file system without
// locks does); empty: ::flock. Returns the one it replaces.
using RunFlockFn = std::function<int(int fd, int operation)>;
RunFlockFn set_flock_for_runs(RunFlockFn fn);
int run_flock(int fd, int operation);
// Holds the file (just made by its run) by flock for as long as `fd` stays open; waits only for
// judges, which hold it a moment each. False where there is no flock.
bool hold_run_file(int fd);

}  // namespace platform::durable
