#include "platform/runtime/folder_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/hook_slot.hpp"

namespace platform::durable {
namespace {

HookSlot<FlockFn>& flock_slot() {
  static HookSlot<FlockFn> slot;
  return slot;
}
HookSlot<TakeoverHook>& takeover_slot() {
  static HookSlot<TakeoverHook> slot;
  return slot;
}
HookSlot<std::chrono::milliseconds>& renew_slot() {
  static HookSlot<std::chrono::milliseconds> slot{kRenewEvery};
  return slot;
}

int folder_flock(int fd, int operation) {
  const FlockFn fn = flock_slot().get();
  return fn ? fn(fd, operation) : ::flock(fd, operation);
}

void before(std::string_view step, const fs::path& path) {
  if (const TakeoverHook fn = takeover_slot().get()) fn(step, path);
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A small file of /proc, whole ("" and errno set when it cannot be read).
std::string proc_text(const std::string& path) {
  const ReadOutcome read = read_regular_file(path, 4096);
  if (read.kind == ReadOutcome::Kind::read) return read.bytes;
  errno = read.kind == ReadOutcome::Kind::missing ? ENOENT : (read.err ? read.err : EIO);
  return {};
}

// What /proc tells of a process: its start (clock ticks after the boot), whether it has ended
// (a zombie waiting for its parent holds nothing) and its name.
struct ProcessSeen {
  enum class State { runs, gone, unknown } state = State::unknown;
  std::string start;
  std::string name;
};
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

std::string trimmed(std::string id) {
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return id;
}

std::string this_boot() { return trimmed(proc_text("/proc/sys/kernel/random/boot_id")); }

// The machine's id (/etc/machine-id): a folder on a network file system may be locked from
// another machine, whose processes and boots this one cannot see. Empty when it cannot be read.
std::string this_machine() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string id = trimmed(proc_text(path));
    if (!id.empty() && id.find_first_of(" \t\r\n") == std::string::npos) return id;
  }
  return {};
}

// Who holds a lock file (or a takeover's marker), as it names its holder: "pid=<id>
// start=<ticks> boot=<boot id> machine=<machine id> since=<seconds>\n", where the start (field
// 22 of /proc/<pid>/stat) and the boot (/proc/sys/kernel/random/boot_id) tell the holder from a
// later process that was given the same id, the machine tells which machine's processes these
// are, and since when it holds (seconds of the Unix epoch). Each but the id may be missing where
// it cannot be read. Earlier releases wrote the process id alone ("<id>\n"): the old form.
struct LockHolder {
  pid_t pid = 0;
  std::string start;
  std::string boot;
  std::string machine;
  std::optional<std::time_t> since;
  bool old_form = false;
};

// This process as a lock file names it, without the moment.
std::string holder_text() {
  std::string text = fmt::format("pid={}", ::getpid());
  const ProcessSeen self = see_process("self");
  if (!self.start.empty()) text += " start=" + self.start;
  if (const std::string boot = this_boot(); !boot.empty()) text += " boot=" + boot;
  if (const std::string machine = this_machine(); !machine.empty()) text += " machine=" + machine;
  return text;
}

std::string holder_line() { return fmt::format("{} since={}\n", holder_text(), static_cast<long long>(::time(nullptr))); }

// Whether a lock file's line is this process's (whatever moment it names).
bool is_mine(std::string_view text) {
  const std::string mine = holder_text();
  if (!text.starts_with(mine)) return false;
  text.remove_prefix(mine.size());
  return text == "\n" || (text.starts_with(" since=") && text.ends_with("\n"));
}

std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long long pid = std::stoll(std::string(text));
  if (pid <= 0 || pid > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// What is found at a lock file's (or a marker's) name, read through one descriptor: what it holds
// and which file it is (its device, inode and bytes: its identity).
struct Judged {
  enum class Kind { missing, unwritten, garbage, holder, failed } kind = Kind::missing;
  int err = 0;  // failed: the errno value
  std::string text;
  LockHolder holder;
  dev_t dev = 0;
  ino_t ino = 0;
  std::time_t mtime = 0;
  bool same_file(const Judged& other) const {
    return kind != Kind::missing && other.kind != Kind::missing && dev == other.dev && ino == other.ino &&
           text == other.text;
  }
  // A short name for the identity (FNV-1a over the device, the inode and the bytes).
  std::string identity() const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
      const auto* p = static_cast<const unsigned char*>(data);
      for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto d = static_cast<std::uint64_t>(dev), i = static_cast<std::uint64_t>(ino);
    mix(&d, sizeof d);
    mix(&i, sizeof i);
    mix(text.data(), text.size());
    return fmt::format("{:016x}", h);
  }
};

void parse_line(Judged& out) {
  // Every form ends with its line's end; before it, the file is still being written (or a kill cut
  // it short).
  if (out.text.empty() || out.text.back() != '\n') {
    out.kind = Judged::Kind::unwritten;
    return;
  }
  std::string_view line(out.text);
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  out.kind = Judged::Kind::garbage;
  if (const auto pid = parse_pid(line)) {
    out.holder.pid = *pid;
    out.holder.old_form = true;
    out.kind = Judged::Kind::holder;
    return;
  }
  bool has_pid = false;
  while (!line.empty()) {
    const auto space = line.find(' ');
    const std::string_view item = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    const bool digits = !value.empty() && value.size() <= 18 && value.find_first_not_of("0123456789") == std::string_view::npos;
    if (key == "pid") {
      const auto pid = parse_pid(value);
      if (!pid) return;
      out.holder.pid = *pid;
      has_pid = true;
    } else if (key == "start") {
      if (!digits) return;
      out.holder.start = value;
    } else if (key == "boot") {
      if (value.empty()) return;
      out.holder.boot = value;
    } else if (key == "machine") {
      if (value.empty()) return;
      out.holder.machine = value;
    } else if (key == "since") {
      if (!digits) return;
      out.holder.since = static_cast<std::time_t>(std::stoll(std::string(value)));
    }  // other names: a later release's, not needed to judge the holder
  }
  if (has_pid) out.kind = Judged::Kind::holder;
}

Judged judge(const fs::path& file) {
  before("judge", file);
  Judged out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return out;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) return out;
      out.kind = Judged::Kind::failed;
      out.err = errno;
      return out;
    }
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.mtime = st.st_mtime;
    // A link names no holder; a file unreadable for now is judged as one not yet written (taken
    // over once it is old).
    out.kind = err == ELOOP || S_ISLNK(st.st_mode) ? Judged::Kind::garbage : Judged::Kind::unwritten;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.kind = Judged::Kind::failed;
    out.err = errno;
    ::close(fd);
    return out;
  }
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime = st.st_mtime;
  if (!S_ISREG(st.st_mode) || st.st_size > 256) {
    // A folder, a device, or too large to be one of ours: no holder is named.
    out.kind = Judged::Kind::garbage;
    ::close(fd);
    return out;
  }
  char buffer[257];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.kind = Judged::Kind::unwritten;
      ::close(fd);
      return out;
    }
    if (n == 0 || got + static_cast<std::size_t>(n) == sizeof buffer) {
      got += static_cast<std::size_t>(n);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.text.assign(buffer, got);
  if (got > 256) {
    out.kind = Judged::Kind::garbage;
    return out;
  }
  parse_line(out);
  return out;
}

// A lock file that holds no line yet is one its writer is still writing, or one a kill cut short:
// after this long it is the latter.
constexpr std::chrono::seconds kUnwrittenLockFileAge{10};
constexpr std::chrono::seconds kLockFileDebrisAge{60};

bool age_past(std::time_t mtime, std::chrono::seconds age) {
  return ::time(nullptr) - mtime > static_cast<time_t>(age.count());
}

bool older_than(const fs::path& file, std::chrono::seconds age) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  return age_past(st.st_mtime, age);
}

// The holder of another machine a file names, where it does.
bool on_another_machine(const LockHolder& holder) {
  if (holder.old_form || holder.machine.empty()) return false;
  const std::string machine = this_machine();
  return !machine.empty() && machine != holder.machine;
}

// Whether the holder a lock file names still runs. A file of this form names its holder for
// sure: another boot, an ended process or one that started at another moment (its id given to a
// later process, pid 1 included) holds nothing. Where /proc says nothing the process id alone
// decides, as it must. A holder on another machine is judged by its file's last renewal.
//
// The old form names the id alone, and that id may have been given to any later process. It is
// judged as well as it can be without taking a lock from a holder that runs: the holder is gone
// when no process of that id runs, when that id is this process's own (which writes only the new
// form), or when the process of that id is not this program (another name in /proc, as pid 1 is
// after a reboot). A process of this program's name with that id keeps it: it may be an earlier
// release at work in the folder.
bool holder_runs(const LockHolder& holder, std::time_t mtime) {
  if (on_another_machine(holder)) return !age_past(mtime, kOtherMachineBound);
  const ProcessSeen seen = see_process(std::to_string(holder.pid));
  if (seen.state == ProcessSeen::State::gone) return false;
  if (holder.old_form) {
    if (holder.pid == ::getpid()) return false;
    if (seen.state == ProcessSeen::State::unknown) return process_runs(holder.pid);
    const ProcessSeen self = see_process("self");
    return self.name.empty() || seen.name == self.name;
  }
  if (!holder.boot.empty()) {
    const std::string boot = this_boot();
    if (!boot.empty() && boot != holder.boot) return false;
  }
  if (seen.state == ProcessSeen::State::unknown) return process_runs(holder.pid);
  return holder.start.empty() || seen.start.empty() || seen.start == holder.start;
}

// Whether what was found is kept: a holder that runs (this process's own other holder too), or a
// file its writer may still be writing. Garbage names no holder and is taken over at once.
bool kept(const Judged& j) {
  if (j.kind == Judged::Kind::holder) return holder_runs(j.holder, j.mtime);
  if (j.kind == Judged::Kind::unwritten) return !age_past(j.mtime, kUnwrittenLockFileAge);
  return false;
}

std::atomic<unsigned> next_write{0};

// The name a file of this process is written under before it is linked to its place, or moved to
// when it is taken away: "<lock file>.<pid>.<n>.<kind>".
fs::path own_name(const fs::path& folder, std::string_view kind) {
  return folder / fmt::format("{}.{}.{}.{}", kFolderLockFile, ::getpid(), next_write.fetch_add(1), kind);
}

enum class Made { created, exists, failed };
struct Creation {
  Made made = Made::failed;
  int err = 0;
};

// Creates `file` whole with `text`, or finds it there: written beside it, then linked to its name
// (which fails when it exists). Where the file system has no links it is created in place, empty
// for a moment.
Creation create_whole(const fs::path& folder, const fs::path& file, const std::string& text) {
  const fs::path written = own_name(folder, "new");
  const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return {Made::failed, errno};
  const bool complete = write_all(fd, text) && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!complete) {
    ::unlink(written.c_str());
    return {Made::failed, err};
  }
  bool taken = ::link(written.c_str(), file.c_str()) == 0;
  err = errno;
  if (!taken && err != EEXIST && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK)) {
    const int direct = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    err = errno;
    if (direct >= 0) {
      taken = write_all(direct, text) && ::fsync(direct) == 0;
      err = errno;
      ::close(direct);
      if (!taken) {
        ::unlink(file.c_str());
        ::unlink(written.c_str());
        return {Made::failed, err};
      }
    }
  }
  ::unlink(written.c_str());
  if (taken) return {Made::created, 0};
  if (err == EEXIST) return {Made::exists, 0};
  return {Made::failed, err};
}

constexpr std::string_view kGone = ".gone.";
// How many markers deep a takeover goes (a marker's taker killed, then that marker's, ...); past
// it the folder stays busy until the deepest marker is a minute old.
constexpr int kMaxMarkerDepth = 8;

enum class Retired { removed, changed, busy, failed };
struct Retirement {
  Retired how = Retired::busy;
  int err = 0;
};

// Removes the file judged `j` at `file` so that no one else can remove it meanwhile, nor this
// start anything but that file: the right to remove it is the marker "<file>.gone.<identity>",
// created whole and exclusively; its creator judges the file again and, still the same, moves it
// aside (the file's holder is gone, and only the marker's creator takes it away) and removes it.
// A marker found there is another start's takeover (busy), or one whose taker was killed: that
// marker is removed the same way first, a level further down.
Retirement retire(const fs::path& folder, const fs::path& file, const Judged& j, int depth) {
  const fs::path marker = file.string() + std::string(kGone) + j.identity();
  if (depth >= kMaxMarkerDepth) {
    // Deeper than a run of kills goes in practice: a minute-old one is removed as debris.
    const Judged m = judge(marker);
    if (m.kind != Judged::Kind::missing && !kept(m) && age_past(m.mtime, kLockFileDebrisAge)) {
      ::unlink(marker.c_str());
    }
    return {Retired::busy, 0};
  }
  for (int round = 0; round < 4; ++round) {
    const std::string mine = holder_line();
    const Creation made = create_whole(folder, marker, mine);
    if (made.made == Made::failed) return {Retired::failed, made.err};
    if (made.made == Made::created) {
      Retirement out{Retired::changed, 0};
      const Judged again = judge(file);
      if (again.same_file(j)) {
        const fs::path aside = own_name(folder, "aside");
        before("rename", file);
        if (::rename(file.c_str(), aside.c_str()) == 0) {
          struct stat st {};
          if (::lstat(aside.c_str(), &st) == 0 && st.st_dev == j.dev && st.st_ino == j.ino) {
            before("unlink", aside);
            ::unlink(aside.c_str());
            out.how = Retired::removed;
          } else {
            // Not the file judged: its holder replaced it meanwhile (which a holder that is gone
            // cannot do). It is put back unless another holder's is there by now.
            if (::link(aside.c_str(), file.c_str()) != 0) {
              platform::log::linef("[LOCK] {} changed while it was taken over and could not be put back ({})",
                                   file.generic_string(), errno_text(errno));
            }
            ::unlink(aside.c_str());
          }
        } else if (errno != ENOENT) {
          out = {Retired::failed, errno};
        }
      }
      // The marker goes once its work is done (while it is still this start's).
      if (is_mine(judge(marker).text)) ::unlink(marker.c_str());
      return out;
    }
    // Another start's marker: at work (busy), or left by a kill (removed first).
    const Judged m = judge(marker);
    if (m.kind == Judged::Kind::missing) continue;
    if (m.kind == Judged::Kind::failed) return {Retired::failed, m.err};
    if (kept(m)) return {Retired::busy, 0};
    const Retirement under = retire(folder, marker, m, depth + 1);
    if (under.how == Retired::busy || under.how == Retired::failed) return under;
  }
  return {Retired::busy, 0};
}

// How deep a marker's name is: the count of ".gone." in it.
int marker_depth(std::string_view name) {
  int depth = 0;
  for (auto at = name.find(kGone); at != std::string_view::npos; at = name.find(kGone, at + 1)) ++depth;
  return depth;
}

// What takeovers and lock files cut short by a kill left: "<lock file>.<pid>[.<n>].new" (written
// before it is linked into place), "...aside" and ".stale" (a lock file being taken away), each
// removed once no process of that id runs, or once it is a minute old (each lives a moment; its id
// may have been given to a later process); and markers whose taker is gone, removed as a
// takeover removes them.
void remove_lock_file_debris(const fs::path& folder) {
  const std::string prefix = std::string(kFolderLockFile) + ".";
  std::vector<fs::path> markers;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    if (name.find(kGone) != std::string::npos) {
      markers.push_back(it->path());
      continue;
    }
    std::string rest = name.substr(prefix.size());
    const auto dot = rest.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string kind = rest.substr(dot);
    if (kind != ".new" && kind != ".stale" && kind != ".aside") continue;
    rest.resize(dot);
    if (const auto counter = rest.find('.'); counter != std::string::npos) {
      if (rest.find_first_not_of("0123456789", counter + 1) != std::string::npos || counter + 1 == rest.size()) continue;
      rest.resize(counter);
    }
    if (rest.empty() || rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoll(rest));
    // This process's own are its other holders' at work (threads), unless a minute old.
    if ((pid != ::getpid() && !process_runs(pid)) || older_than(it->path(), kLockFileDebrisAge)) {
      ::unlink(it->path().c_str());
    }
  }
  for (const fs::path& marker : markers) {
    const Judged m = judge(marker);
    if (m.kind == Judged::Kind::missing || m.kind == Judged::Kind::failed || kept(m)) continue;
    (void)retire(folder, marker, m, marker_depth(marker.filename().string()));
  }
}

}  // namespace

std::string lock_moment_text(std::time_t when) {
  std::tm tm{};
  if (!::gmtime_r(&when, &tm)) return "an unknown moment";
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm) == 0) return "an unknown moment";
  return text;
}

FlockFn set_flock_for_folder_locks(FlockFn fn) { return flock_slot().set(std::move(fn)); }

TakeoverHook set_takeover_hook(TakeoverHook hook) { return takeover_slot().set(std::move(hook)); }

std::chrono::milliseconds set_renew_interval(std::chrono::milliseconds every) { return renew_slot().set(every); }

// Renews the lock file of a holder by file on a thread of its own until the holder lets go.
struct FolderLock::Renewer {
  std::mutex m;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
  ~Renewer() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

FolderLock::FolderLock(State state, int fd, int err) : state_(state), fd_(fd), err_(err) {}

FolderLock FolderLock::try_lock(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock(State::failed, -1, errno);
  for (;;) {
    if (folder_flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(State::held, fd, 0);
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return FolderLock(State::busy, -1, 0);
    // No flock on this file system: the lock file instead.
    if (err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL) return lock_by_file(folder);
    return FolderLock(State::failed, -1, err);
  }
}

FolderLock FolderLock::lock_by_file(const fs::path& folder) {
  const fs::path file = folder / kFolderLockFile;
  auto held = [&] {
    (void)flush_path(folder, true);
    remove_lock_file_debris(folder);
    FolderLock lock(State::held, -1, 0);
    lock.file_ = file;
    auto renewer = std::make_unique<Renewer>();
    Renewer* r = renewer.get();
    try {
      r->thread = std::thread([r, file] {
        std::unique_lock guard(r->m);
        for (;;) {
          const std::chrono::milliseconds every = renew_slot().get();
          if (r->wake.wait_for(guard, every, [r] { return r->done; })) return;
          guard.unlock();
          const Judged now = judge(file);
          if (is_mine(now.text)) (void)::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
          guard.lock();
        }
      });
      lock.renewer_ = std::move(renewer);
    } catch (const std::system_error& e) {
      platform::log::linef("[LOCK] no thread to renew {} ({}): it is renewed by nothing", file.generic_string(), e.what());
    }
    return lock;
  };
  // A few rounds: a lock file of an ended process is taken over, then created again.
  for (int round = 0; round < 4; ++round) {
    const Creation made = create_whole(folder, file, holder_line());
    if (made.made == Made::created) return held();
    if (made.made == Made::failed) return FolderLock(State::failed, -1, made.err);
    const Judged found = judge(file);
    if (found.kind == Judged::Kind::missing) continue;  // let go meanwhile
    if (found.kind == Judged::Kind::failed) return FolderLock(State::failed, -1, found.err);
    if (kept(found)) {
      FolderLock busy(State::busy, -1, 0);
      if (found.kind == Judged::Kind::holder && on_another_machine(found.holder)) {
        busy.other_machine_since_ = found.holder.since.value_or(found.mtime);
      }
      return busy;
    }
    const Retirement r = retire(folder, file, found, 0);
    if (r.how == Retired::failed) return FolderLock(State::failed, -1, r.err);
    if (r.how == Retired::busy) return FolderLock(State::busy, -1, 0);
  }
  return FolderLock(State::busy, -1, 0);
}

FolderLock FolderLock::lock_within(const fs::path& folder, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    FolderLock lock = try_lock(folder);
    if (lock.state() != State::busy || std::chrono::steady_clock::now() >= until) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool FolderLock::renew() const {
  if (file_.empty() || !is_mine(judge(file_).text)) return false;
  return ::utimensat(AT_FDCWD, file_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_),
      fd_(std::exchange(other.fd_, -1)),
      err_(other.err_),
      file_(std::exchange(other.file_, {})),
      other_machine_since_(other.other_machine_since_),
      renewer_(std::move(other.renewer_)) {
  other.state_ = State::failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = other.state_;
    fd_ = std::exchange(other.fd_, -1);
    err_ = other.err_;
    file_ = std::exchange(other.file_, {});
    other_machine_since_ = other.other_machine_since_;
    renewer_ = std::move(other.renewer_);
    other.state_ = State::failed;
  }
  return *this;
}

void FolderLock::release() {
  renewer_.reset();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!file_.empty()) {
    // Only while it is still this holder's.
    if (is_mine(judge(file_).text)) {
      ::unlink(file_.c_str());
      (void)flush_path(file_.parent_path(), true);
    }
    file_.clear();
  }
}

FolderLock::~FolderLock() { release(); }

}  // namespace platform::durable
