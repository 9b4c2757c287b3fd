#include "platform/runtime/run_presence.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/hook_slot.hpp"

namespace platform::durable {
namespace {

HookSlot<RunFlockFn>& runs_flock_slot() {
  static HookSlot<RunFlockFn> slot;
  return slot;
}

HookSlot<RunFileHook>& run_file_hook_slot() {
  static HookSlot<RunFileHook> slot;
  return slot;
}

HookSlot<RunClock>& clock_slot() {
  static HookSlot<RunClock> slot;
  return slot;
}

HookSlot<RunWatchClock>& watch_clock_slot() {
  static HookSlot<RunWatchClock> slot;
  return slot;
}

std::chrono::steady_clock::time_point watch_now() {
  const RunWatchClock clock = watch_clock_slot().get();
  return clock ? clock() : std::chrono::steady_clock::now();
}

// What this process has seen of the renewals of the runs it judges by them alone: by the run and
// what it judged, the renewals last seen and since when (on the watch clock) they have not changed.
struct Watch {
  std::string renewals;
  std::chrono::steady_clock::time_point since;
};
constexpr std::size_t kMostWatched = 4096;
std::mutex& watches_mutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::map<std::string, Watch>& watches() {
  static auto* w = new std::map<std::string, Watch>();
  return *w;
}

// Whether this process has itself seen `renewals` unchanged for `bound` (a first look, or a change,
// starts the watch again).
bool watched_unrenewed(const std::string& key, const std::string& renewals, std::chrono::seconds bound) {
  const auto now = watch_now();
  std::lock_guard lock(watches_mutex());
  auto& all = watches();
  const auto it = all.find(key);
  if (it == all.end() || it->second.renewals != renewals) {
    if (it == all.end() && all.size() >= kMostWatched) {
      // The watch longest unchanged goes: at worst that run is watched again from now on.
      all.erase(std::min_element(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second.since < b.second.since; }));
    }
    all[key] = Watch{renewals, now};
    return false;
  }
  return now - it->second.since >= bound;
}

void before_run_file_step(std::string_view step) {
  if (const RunFileHook fn = run_file_hook_slot().get()) fn(step);
}

// A small file of /proc, whole ("" and errno set when it cannot be read).
std::string proc_text(const std::string& path) {
  const ReadOutcome read = read_regular_file(path, 4096);
  if (read.kind == ReadOutcome::Kind::read) return read.bytes;
  errno = read.kind == ReadOutcome::Kind::missing ? ENOENT : (read.err ? read.err : EIO);
  return {};
}

std::string trimmed(std::string id) {
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return id;
}

bool one_word(const std::string& id) { return !id.empty() && id.find_first_of(" \t\r\n=") == std::string::npos; }

std::string this_boot() {
  const std::string id = trimmed(proc_text("/proc/sys/kernel/random/boot_id"));
  return one_word(id) ? id : std::string();
}

// The machine's id: a folder on a network file system may be used from another machine, whose
// processes and boots this one cannot see.
std::string this_machine() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string id = trimmed(proc_text(path));
    if (one_word(id)) return id;
  }
  return {};
}

// "pid:[4026531836]" of /proc/self/ns/<kind>: the namespace's inode.
std::string this_namespace(const char* kind) {
  char link[64];
  const ssize_t n = ::readlink(fmt::format("/proc/self/ns/{}", kind).c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  const std::string text(link, static_cast<std::size_t>(n));
  const auto open = text.find('['), close = text.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return {};
  const std::string id = text.substr(open + 1, close - open - 1);
  return id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
}

bool digits(std::string_view value, std::size_t most) {
  return !value.empty() && value.size() <= most && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// Both known and not the same.
bool differ(const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && a != b; }

}  // namespace

RunClock set_run_clock(RunClock clock) { return clock_slot().set(std::move(clock)); }

RunWatchClock set_run_watch_clock(RunWatchClock clock) { return watch_clock_slot().set(std::move(clock)); }

std::time_t run_clock_now() {
  const RunClock clock = clock_slot().get();
  return clock ? clock() : ::time(nullptr);
}

RunFileHook set_run_file_hook(RunFileHook hook) { return run_file_hook_slot().set(std::move(hook)); }

RunFlockFn set_flock_for_runs(RunFlockFn fn) { return runs_flock_slot().set(std::move(fn)); }

int run_flock(int fd, int operation) {
  const RunFlockFn fn = runs_flock_slot().get();
  return fn ? fn(fd, operation) : ::flock(fd, operation);
}

ProcessSeen see_process(const std::string& which) {
  ProcessSeen out;
  const std::string stat = proc_text("/proc/" + which + "/stat");
  if (stat.empty()) {
    out.state = errno == ENOENT || errno == ESRCH ? ProcessSeen::State::gone : ProcessSeen::State::unknown;
    return out;
  }
  // "<pid> (<name>) <state> <ppid> ...": the name may hold anything, the fields follow its last ")".
  const auto close = stat.rfind(')');
  const auto open = stat.find('(');
  if (close == std::string::npos || open == std::string::npos || open > close) return out;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 1; i <= stat.size(); ++i) {
    if (i == stat.size() || std::isspace(static_cast<unsigned char>(stat[i]))) {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field += stat[i];
    }
  }
  // Field 3 is the state, field 22 the start.
  if (fields.size() < 20) return out;
  out.name = stat.substr(open + 1, close - open - 1);
  out.start = fields[19];
  out.state = fields[0] == "Z" || fields[0] == "X" || fields[0] == "x" ? ProcessSeen::State::gone
                                                                       : ProcessSeen::State::runs;
  return out;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

RunName this_run() {
  RunName run;
  run.pid = ::getpid();
  run.start = see_process("self").start;
  run.boot = this_boot();
  run.machine = this_machine();
  run.pid_ns = this_namespace("pid");
  run.time_ns = this_namespace("time");
  return run;
}

std::string run_items(const RunName& run) {
  std::string text = fmt::format("pid={}", run.pid);
  const auto item = [&text](std::string_view key, const std::string& value) {
    if (!value.empty()) text += fmt::format(" {}={}", key, value);
  };
  item("start", run.start);
  item("boot", run.boot);
  item("machine", run.machine);
  item("pidns", run.pid_ns);
  item("timens", run.time_ns);
  if (run.flock) text += " flock=1";
  return text;
}

RunItem read_run_item(RunName& run, std::string_view key, std::string_view value) {
  if (key == "pid") {
    if (!digits(value, 10)) return RunItem::bad;
    const long long pid = std::stoll(std::string(value));
    if (pid <= 0 || pid > 0x7fffffff) return RunItem::bad;
    run.pid = static_cast<pid_t>(pid);
  } else if (key == "start" || key == "pidns" || key == "timens") {
    if (!digits(value, 20)) return RunItem::bad;
    (key == "start" ? run.start : key == "pidns" ? run.pid_ns : run.time_ns) = value;
  } else if (key == "boot" || key == "machine") {
    if (value.empty()) return RunItem::bad;
    (key == "boot" ? run.boot : run.machine) = value;
  } else if (key == "flock") {
    if (value != "1") return RunItem::bad;
    run.flock = true;
  } else {
    return RunItem::other;
  }
  return RunItem::read;
}

bool read_run_line(std::string_view line, RunName& run, const OtherRunItem& other) {
  while (!line.empty()) {
    const auto space = line.find(' ');
    const std::string_view item = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    const RunItem read = read_run_item(run, key, value);
    if (read == RunItem::bad) return false;
    if (read == RunItem::other && other && !other(key, value)) return false;
  }
  return true;
}

bool hold_run_file(int fd) {
  for (;;) {
    if (run_flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

RunSeen seen_by_flock(int fd) {
  for (;;) {
    if (run_flock(fd, LOCK_SH | LOCK_NB) == 0) {
      (void)run_flock(fd, LOCK_UN);
      return RunSeen::ended;
    }
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? RunSeen::runs : RunSeen::unknown;
  }
}

bool age_past(std::time_t when, std::chrono::seconds age) {
  const std::time_t now = run_clock_now();
  const std::time_t distance = now >= when ? now - when : when - now;
  return distance > static_cast<std::time_t>(age.count());
}

namespace {

// run_still_runs with the renewals known as one text (what is watched for a change).
bool still_runs(const RunName& run, RunSeen held, const std::string& renewals, std::chrono::seconds bound,
                std::string_view watched) {
  const RunName self = this_run();
  // Judged by its renewals alone: kept until this judge has seen them unchanged for the bound.
  const auto kept_by_renewal = [&] {
    RunName named = run;
    named.flock = false;
    return !watched_unrenewed(fmt::format("{}\n{}", run_items(named), watched), renewals, bound);
  };
  // Another machine's processes cannot be seen from here, nor can its flock be trusted to reach
  // this one (a network file system may keep locks on each client): its renewal alone tells.
  if (differ(run.machine, self.machine)) return kept_by_renewal();
  // Another boot of this machine has ended every process of that boot.
  if (differ(run.boot, self.boot)) return false;
  // This kernel's flock on the run's own file: dropped when the process ends, in any namespace.
  if (run.flock && held != RunSeen::unknown) return held == RunSeen::runs;
  // Without it the process id tells, but only in the pid namespace the run named it in.
  if (differ(run.pid_ns, self.pid_ns)) return kept_by_renewal();
  const ProcessSeen seen = see_process(std::to_string(run.pid));
  if (seen.state == ProcessSeen::State::gone) return false;
  if (seen.state == ProcessSeen::State::unknown) return process_exists(run.pid);
  // Its start is counted on its time namespace's boot clock: in another one it cannot be compared.
  if (differ(run.time_ns, self.time_ns)) return kept_by_renewal();
  return run.start.empty() || seen.start.empty() || seen.start == run.start;
}

std::string renewal_text(std::optional<std::time_t> renewed) { return renewed ? std::to_string(*renewed) : std::string("none"); }

}  // namespace

bool run_still_runs(const RunName& run, RunSeen held, std::optional<std::time_t> renewed, std::chrono::seconds bound,
                    std::string_view watched) {
  return still_runs(run, held, renewal_text(renewed), bound, watched);
}

bool is_run_file_name(std::string_view name) {
  if (!name.starts_with(kRunFilePrefix)) return false;
  name.remove_prefix(kRunFilePrefix.size());
  const auto dot = name.find('.');
  return dot != std::string_view::npos && digits(name.substr(0, dot), 10) && name.size() - dot - 1 == 16 &&
         name.substr(dot + 1).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// Whether a file of the folder is this user's own regular file (the only kind removed here).
bool own_regular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// A run file as a judge finds it.
struct RunFileFound {
  bool read = false;  // a whole line naming a run
  bool own = false;   // it names its own inode (one that names none, as a hand-made copy, is no run's own)
  RunName run;
  RunSeen held = RunSeen::unknown;  // its flock, where it names one and is its own
  std::time_t renewed = 0;
};

// Reads the run file open at `fd` (a regular file of this user, `st`).
RunFileFound read_run_file(int fd, const struct stat& st) {
  RunFileFound out;
  out.renewed = st.st_mtime;
  if (st.st_size > 512) return out;
  char buffer[513];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  if (n <= 0 || buffer[n - 1] != '\n') return out;
  std::optional<std::string> ino;
  const bool whole = read_run_line(std::string_view(buffer, static_cast<std::size_t>(n - 1)), out.run,
                                   [&ino](std::string_view key, std::string_view value) {
                                     if (key == "ino") ino = std::string(value);
                                     return true;
                                   });
  if (!whole || out.run.pid == 0) return out;
  out.read = true;
  // Without its inode it could be any copy: read, but never its run's own (its flock tells nothing).
  out.own = ino && *ino == std::to_string(st.st_ino);
  if (out.own && out.run.flock) out.held = seen_by_flock(fd);
  return out;
}

// Removes the run files of runs that have ended (and what a kill left of one being made): a file
// of its own whose run has ended, one that names no run once it is a minute old, and a copy of
// another's (it names an inode not its own) unheld for a minute.
void remove_ended_run_files(const fs::path& folder, const std::string& mine) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == mine || !name.starts_with(kRunFilePrefix)) continue;
    const bool being_made = name.ends_with(".new") && is_run_file_name(name.substr(0, name.size() - 4));
    if (!being_made && !is_run_file_name(name)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    bool ended = false;
    if (::fstat(fd, &st) == 0 && own_regular(st)) {
      const RunFileFound found = being_made ? RunFileFound{} : read_run_file(fd, st);
      if (found.read && found.own) {
        ended = !run_still_runs(found.run, found.held, found.renewed, kUnseenRunBound, it->path().string());
      } else {
        ended = seen_by_flock(fd) != RunSeen::runs && age_past(st.st_mtime, std::chrono::seconds(60));
      }
    }
    ::close(fd);
    if (ended) {
      before_run_file_step("unlink");
      ::unlink(it->path().c_str());
    }
  }
}

// The renewal thread and its work.
std::mutex& renewals_lock() {
  static auto* m = new std::mutex();
  return *m;
}
struct Renewals {
  std::mutex& m = renewals_lock();
  std::condition_variable wake;
  std::map<long, std::function<void()>> work;  // by ticket
  std::map<long, pid_t> of;                    // the process each was given in
  long next = 0;
  pid_t thread_of = 0;  // the process the thread runs in
  std::chrono::milliseconds every{kRunFileRenewEvery};
  // Held while work is done: a ticket let go waits for it.
  std::mutex working;
};
std::mutex run_files_mutex;
Renewals& renewals() {
  static Renewals* const r = [] {
    auto* made = new Renewals();
    // A fork takes neither lock while the renewal thread (or a renewal) holds it: the child finds
    // both free.
    ::pthread_atfork([] { run_files_mutex.lock(), renewals_lock().lock(); },
                     [] { renewals_lock().unlock(), run_files_mutex.unlock(); },
                     [] { renewals_lock().unlock(), run_files_mutex.unlock(); });
    return made;
  }();
  return *r;
}

void renew_all() {
  Renewals& r = renewals();
  const pid_t self = ::getpid();
  std::unique_lock guard(r.m);
  for (;;) {
    const auto every = r.every;
    r.wake.wait_for(guard, every);
    std::vector<std::function<void()>> due;
    for (const auto& [id, fn] : r.work) {
      if (r.of[id] == self) due.push_back(fn);
    }
    std::lock_guard working(r.working);
    guard.unlock();
    for (const auto& fn : due) {
      try {
        fn();
      } catch (const std::exception& e) {
        platform::log::linef("[RUN] a renewal failed: {}", e.what());
      }
    }
    guard.lock();
  }
}

// This process's run files, by folder (a forked child makes its own: `pid`).
struct RunFile {
  pid_t pid = 0;
  int fd = -1;
  bool held = false;
  bool lost = false;  // it could not be made again (told once)
  std::string name;
  RenewalTicket renewal;
};
std::map<std::string, RunFile>& run_files() {
  static auto* files = new std::map<std::string, RunFile>();
  return *files;
}

struct MadeRunFile {
  int fd = -1;
  bool held = false;
};

// Makes the run file `name` in `folder` (again, when something else has taken its place): written
// whole beside it, held, then renamed onto its name.
MadeRunFile make_run_file(const fs::path& folder, const std::string& name) {
  const fs::path target = folder / name;
  const fs::path made = folder / (name + ".new");
  before_run_file_step("open");
  int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) {
    // What a renewal of this very run left (names bear this process's id and its own random part).
    ::unlink(made.c_str());
    fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) return {};
  // Held before it has its name: no one finds it there unheld while this run runs.
  RunName run = this_run();
  before_run_file_step("flock");
  run.flock = hold_run_file(fd);
  struct stat st {};
  const auto written = [&] {
    before_run_file_step("write");
    return ::fstat(fd, &st) == 0 && write_all(fd, fmt::format("{} ino={}\n", run_items(run), st.st_ino));
  };
  const auto renamed = [&] {
    before_run_file_step("rename");
    if (::rename(made.c_str(), target.c_str()) == 0) return true;
    // An empty folder in its place is taken away; anything else there stays.
    if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
    return ::rmdir(target.c_str()) == 0 && ::rename(made.c_str(), target.c_str()) == 0;
  };
  if (!written() || !renamed()) {
    ::close(fd);
    ::unlink(made.c_str());
    return {};
  }
  return {fd, run.flock};
}

// Whether what is at the run file's name is the file this run holds open.
bool still_there(const fs::path& path, int fd) {
  struct stat at {}, mine {};
  return ::lstat(path.c_str(), &at) == 0 && ::fstat(fd, &mine) == 0 && at.st_dev == mine.st_dev && at.st_ino == mine.st_ino;
}

// One renewal of this run's file in `folder`: its time stamp, or the file made again where it is no
// longer at its name; then the files of ended runs beside it go.
void renew_run_file(const std::string& folder) {
  std::lock_guard lock(run_files_mutex);
  auto it = run_files().find(folder);
  if (it == run_files().end() || it->second.pid != ::getpid() || it->second.fd < 0) return;
  RunFile& file = it->second;
  const fs::path path = fs::path(folder) / file.name;
  if (still_there(path, file.fd)) {
    (void)::futimens(file.fd, nullptr);
  } else {
    const MadeRunFile made = make_run_file(folder, file.name);
    if (made.fd >= 0) {
      ::close(file.fd);
      file.fd = made.fd;
      file.held = made.held;
      file.lost = false;
      platform::log::linef("[RUN] this run's file {} was no longer its own; it is made again", path.string());
    } else if (!file.lost) {
      file.lost = true;
      platform::log::linef("[RUN] this run's file {} is no longer its own and could not be made again", path.string());
    }
  }
  remove_ended_run_files(folder, file.name);
}

}  // namespace

RenewalTicket::RenewalTicket(std::function<void()> renew) {
  Renewals& r = renewals();
  std::lock_guard guard(r.m);
  id_ = ++r.next;
  r.work[id_] = std::move(renew);
  r.of[id_] = ::getpid();
  if (r.thread_of == ::getpid()) return;
  try {
    std::thread(renew_all).detach();
    r.thread_of = ::getpid();
  } catch (const std::system_error& e) {
    platform::log::linef("[RUN] no thread to renew this run's files ({}): they are renewed by nothing", e.what());
  }
}

RenewalTicket::RenewalTicket(RenewalTicket&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

RenewalTicket& RenewalTicket::operator=(RenewalTicket&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

RenewalTicket::~RenewalTicket() { release(); }

void RenewalTicket::release() {
  if (id_ == 0) return;
  Renewals& r = renewals();
  bool here = false;
  {
    std::lock_guard guard(r.m);
    here = r.of[id_] == ::getpid() && r.thread_of == ::getpid();
    r.work.erase(id_);
    r.of.erase(id_);
  }
  // Work under way ends before this returns (a forked child's copy has no thread doing it).
  if (here) std::lock_guard working(r.working);
  id_ = 0;
}

std::chrono::milliseconds set_run_renew_interval(std::chrono::milliseconds every) {
  Renewals& r = renewals();
  std::chrono::milliseconds previous;
  {
    std::lock_guard guard(r.m);
    previous = std::exchange(r.every, every);
  }
  r.wake.notify_all();
  return previous;
}

std::string this_runs_file(const fs::path& folder) {
  std::lock_guard lock(run_files_mutex);
  RunFile& file = run_files()[folder.string()];
  const pid_t pid = ::getpid();
  if (file.pid == pid) return file.name;
  // A forked child's copy of its parent's: the parent's lock stays the parent's.
  if (file.fd >= 0) ::close(file.fd);
  file = RunFile{pid, -1, false, false, {}, {}};
  std::random_device random;
  const std::string name =
      fmt::format("{}{}.{:08x}{:08x}", kRunFilePrefix, pid, static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  const MadeRunFile made = make_run_file(folder, name);
  if (made.fd < 0) return {};
  file.fd = made.fd;
  file.held = made.held;
  file.name = name;
  file.renewal = RenewalTicket([key = folder.string()] { renew_run_file(key); });
  remove_ended_run_files(folder, name);
  return name;
}

bool holds_run_file(const fs::path& folder) {
  std::lock_guard lock(run_files_mutex);
  const auto it = run_files().find(folder.string());
  return it != run_files().end() && it->second.pid == ::getpid() && it->second.fd >= 0 && it->second.held;
}

bool named_run_still_runs(const RunName& run, const fs::path& folder, const std::string& file,
                          std::optional<std::time_t> renewed, std::chrono::seconds bound) {
  RunSeen held = RunSeen::unknown;
  // The renewal its judge knows of names what is watched (each record of the run on its own: two
  // of them never restart each other's watch); its file's renewals are watched for a change.
  std::string renewals = "none";
  if (!file.empty()) {
    const int fd = ::open((folder / file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && own_regular(st)) {
        const RunFileFound found = read_run_file(fd, st);
        // Only the run's own file tells: a copy, or one of another run at that name, proves nothing.
        if (found.read && found.own && found.run.pid == run.pid && found.run.start == run.start && found.run.boot == run.boot &&
            found.run.pid_ns == run.pid_ns) {
          if (found.run.flock) held = found.held;
          renewals = renewal_text(found.renewed);
        }
      }
      ::close(fd);
    }
  }
  RunName judged = run;
  // Its flock tells only when the file found is its own and held by flock.
  judged.flock = run.flock && held != RunSeen::unknown;
  return still_runs(judged, held, renewals, bound, fmt::format("{} {}", (folder / file).string(), renewal_text(renewed)));
}

}  // namespace platform::durable
