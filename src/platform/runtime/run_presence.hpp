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
// namespace; a run on another machine, or one that nothing here can tell, is judged by its
// renewals alone: it is ended only once its judge has itself watched what it knows of its renewals
// (its file's time stamp, or what else the judge knows of it) stay unchanged for the bound, on the
// judge's own monotonic clock. Time stamps alone (a clock stepped, two machines apart) never end
// it; a renewal that is not known is watched as none. Only proof ends a run: its flock free on its own file, its process gone
// in the judge's pid namespace, another boot. A run file that is gone, replaced by another file
// (a copy names another inode than its own) or by something else proves nothing; its run makes it
// again at its next renewal.
//
// This unit owns the renewal: one thread of the process renews every run file (and every lock file
// held by file, folder_lock.hpp) and removes the run files of ended runs it finds beside its own.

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

// The clock the bounds are judged on (seconds since the epoch); tests put their own in place.
// Empty: the system's. Returns the one it replaces.
using RunClock = std::function<std::time_t()>;
RunClock set_run_clock(RunClock clock);
std::time_t run_clock_now();

// The judge's own monotonic clock, on which it watches a run judged by its renewals alone; tests
// put their own in place. Empty: std::chrono::steady_clock. Returns the one it replaces.
using RunWatchClock = std::function<std::chrono::steady_clock::time_point()>;
RunWatchClock set_run_watch_clock(RunWatchClock clock);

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
// A whole line of space-separated "key=value" items read into `run`; `other` is asked about each
// item that is not a run's (false: the line is refused; empty: such items are left alone). False
// for an item without "=" or a run's item with a value no run writes.
using OtherRunItem = std::function<bool(std::string_view key, std::string_view value)>;
bool read_run_line(std::string_view line, RunName& run, const OtherRunItem& other = {});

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
// such file); `renewed`: when it was last known renewed (none: never known). Where its renewals
// alone can tell, the run has ended only once this process has seen `renewed` unchanged for the
// bound on its watch clock; `watched` names what the renewal is of (a lock file, a run file, a
// record's mark), so that each thing judged is watched on its own.
bool run_still_runs(const RunName& run, RunSeen held, std::optional<std::time_t> renewed,
                    std::chrono::seconds bound = kUnseenRunBound, std::string_view watched = {});

// Whether `when` lies more than `age` away from now (run_clock_now), either way.
bool age_past(std::time_t when, std::chrono::seconds age);

// The file of this run in `folder`, "<kRunFilePrefix><pid>.<random>", created once per process,
// held by flock where the folder has it, and renewed for as long as the process runs; at each
// renewal it is made again if what is at its name is no longer it. Its name, or empty where it
// could not be made. Files of ended runs found there are removed, then and at each renewal.
// Its line: the run's items and "ino=<its own inode>", which no copy of it bears.
inline constexpr std::string_view kRunFilePrefix = ".velms-run.";
std::string this_runs_file(const fs::path& folder);
// Whether this run's file in `folder` is held by flock (false where it has none, or none was made).
bool holds_run_file(const fs::path& folder);
// Whether `name` names a run file (no folder in it).
bool is_run_file_name(std::string_view name);

// Whether the run that named itself `run` (and, when `file` is not empty, its run file of that
// name in `folder`) still runs; `renewed`: a renewal its judge knows of besides that file's
// (the time the run last wrote a record of its own). The file counts only when it is the run's
// own: a regular file of this user naming that run and its own inode.
bool named_run_still_runs(const RunName& run, const fs::path& folder, const std::string& file,
                          std::optional<std::time_t> renewed, std::chrono::seconds bound = kUnseenRunBound);

// The one renewal thread's work: `renew` is called every renewal interval, in this process only,
// until the returned ticket is let go (after which it is not running and never called again).
class RenewalTicket {
 public:
  RenewalTicket() = default;
  explicit RenewalTicket(std::function<void()> renew);
  RenewalTicket(RenewalTicket&& other) noexcept;
  RenewalTicket& operator=(RenewalTicket&& other) noexcept;
  RenewalTicket(const RenewalTicket&) = delete;
  RenewalTicket& operator=(const RenewalTicket&) = delete;
  ~RenewalTicket();

 private:
  void release();
  long id_ = 0;
};
// How often the renewal thread renews (kRunFileRenewEvery; tests shorten it). Returns the previous.
std::chrono::milliseconds set_run_renew_interval(std::chrono::milliseconds every);

// Called before each file-system call of making this run's file (also again) and of removing ended
// ones ("open", "flock", "write", "rename", "unlink"); tests end the process there. Returns the one it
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
