#include "platform/runtime/run_presence.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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
  const std::time_t now = ::time(nullptr);
  const std::time_t distance = now >= when ? now - when : when - now;
  return distance > static_cast<std::time_t>(age.count());
}

bool run_still_runs(const RunName& run, RunSeen held, std::optional<std::time_t> renewed, std::chrono::seconds bound) {
  const bool kept_by_renewal = !renewed || !age_past(*renewed, bound);
  const RunName self = this_run();
  // Another machine's processes cannot be seen from here, nor can its flock be trusted to reach
  // this one (a network file system may keep locks on each client): its renewal alone tells.
  if (differ(run.machine, self.machine)) return kept_by_renewal;
  // Another boot of this machine has ended every process of that boot.
  if (differ(run.boot, self.boot)) return false;
  // This kernel's flock on the run's own file: dropped when the process ends, in any namespace.
  if (run.flock && held != RunSeen::unknown) return held == RunSeen::runs;
  // Without it the process id tells, but only in the pid namespace the run named it in.
  if (differ(run.pid_ns, self.pid_ns)) return kept_by_renewal;
  const ProcessSeen seen = see_process(std::to_string(run.pid));
  if (seen.state == ProcessSeen::State::gone) return false;
  if (seen.state == ProcessSeen::State::unknown) return process_exists(run.pid);
  // Its start is counted on its time namespace's boot clock: in another one it cannot be compared.
  if (differ(run.time_ns, self.time_ns)) return kept_by_renewal;
  return run.start.empty() || seen.start.empty() || seen.start == run.start;
}

bool is_run_file_name(std::string_view name) {
  if (!name.starts_with(kRunFilePrefix)) return false;
  name.remove_prefix(kRunFilePrefix.size());
  const auto dot = name.find('.');
  return dot != std::string_view::npos && digits(name.substr(0, dot), 10) && name.size() - dot - 1 == 16 &&
         name.substr(dot + 1).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// This process's run files, by folder (a forked child makes its own: `pid`).
struct RunFile {
  pid_t pid = 0;
  int fd = -1;
  std::string name;
};
std::mutex run_files_mutex;
std::map<std::string, RunFile>& run_files() {
  static auto* files = new std::map<std::string, RunFile>();
  return *files;
}

// Whether a file of the folder is this user's own regular file (the only kind removed here).
bool own_regular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// Removes the run files of runs that have ended (and what a kill left of one being made).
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
    if (::fstat(fd, &st) == 0 && own_regular(st) && st.st_size <= 512) {
      if (being_made) {
        ended = age_past(st.st_mtime, std::chrono::seconds(60));
      } else {
        char buffer[513];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        RunName run;
        bool whole = n > 0 && buffer[n - 1] == '\n';
        std::string_view line(buffer, whole ? static_cast<std::size_t>(n - 1) : 0);
        while (whole && !line.empty()) {
          const auto space = line.find(' ');
          const std::string_view item = line.substr(0, space);
          line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
          const auto eq = item.find('=');
          if (eq == std::string_view::npos || read_run_item(run, item.substr(0, eq), item.substr(eq + 1)) == RunItem::bad) {
            whole = false;
          }
        }
        // One that names no run is removed once it is a minute old.
        ended = whole && run.pid != 0 ? !run_still_runs(run, seen_by_flock(fd), st.st_mtime)
                                      : age_past(st.st_mtime, std::chrono::seconds(60));
      }
    }
    ::close(fd);
    if (ended) {
      before_run_file_step("unlink");
      ::unlink(it->path().c_str());
    }
  }
}

// Renews the run file's time stamp while the process runs, for those that judge it by its renewal.
void renew_forever(int fd) {
  try {
    std::thread([fd] {
      for (;;) {
        std::this_thread::sleep_for(kRunFileRenewEvery);
        (void)::futimens(fd, nullptr);
      }
    }).detach();
  } catch (const std::system_error& e) {
    platform::log::linef("[RUN] no thread to renew this run's file ({}): it is renewed by nothing", e.what());
  }
}

}  // namespace

std::string this_runs_file(const fs::path& folder) {
  std::lock_guard lock(run_files_mutex);
  RunFile& file = run_files()[folder.string()];
  const pid_t pid = ::getpid();
  if (file.pid == pid) return file.name;
  // A forked child's copy of its parent's: the parent's lock stays the parent's.
  if (file.fd >= 0) ::close(file.fd);
  file = RunFile{pid, -1, {}};
  std::random_device random;
  const std::string name =
      fmt::format("{}{}.{:08x}{:08x}", kRunFilePrefix, pid, static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  const fs::path target = folder / name;
  const fs::path made = folder / (name + ".new");
  before_run_file_step("open");
  const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {};
  // Held before it has its name: no one finds it there unheld while this run runs.
  RunName run = this_run();
  before_run_file_step("flock");
  run.flock = hold_run_file(fd);
  const auto written = [&] {
    before_run_file_step("write");
    return write_all(fd, run_items(run) + "\n");
  };
  const auto renamed = [&] {
    before_run_file_step("rename");
    return ::rename(made.c_str(), target.c_str()) == 0;
  };
  if (!run.flock || !written() || !renamed()) {
    ::close(fd);
    ::unlink(made.c_str());
    return {};
  }
  file.fd = fd;
  file.name = name;
  renew_forever(fd);
  remove_ended_run_files(folder, name);
  return name;
}

}  // namespace platform::durable
