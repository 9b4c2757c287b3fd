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
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/hook_slot.hpp"
#include "platform/runtime/run_presence.hpp"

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

int folder_flock(int fd, int operation) {
  const FlockFn fn = flock_slot().get();
  return fn ? fn(fd, operation) : ::flock(fd, operation);
}

void before(std::string_view step, const fs::path& path) {
  if (const TakeoverHook fn = takeover_slot().get()) fn(step, path);
}

// Who holds a lock file (or a takeover's marker), as it names its holder: "pid=<id> start=<ticks>
// boot=<boot id> machine=<machine id> pidns=<id> timens=<id> [flock=1] since=<seconds>\n", the run
// as run_presence.hpp names it (flock=1: its holder holds an flock on this very file) and since when
// it holds (seconds of the Unix epoch). Each but the id may be missing where it cannot be read.
// Earlier releases wrote the process id alone ("<id>\n"): the old form.
struct LockHolder {
  RunName run;
  std::optional<std::time_t> since;
  // The inode of the file it wrote, where it names it: a copy elsewhere names another inode than
  // its own, and an earlier release's line none.
  std::optional<std::string> ino;
  bool old_form = false;
};

// This process as a lock file names it, without the flock and the moment.
std::string holder_text() { return run_items(this_run()); }

// The line of the file open at `fd`, with its inode ("" where it cannot be read).
std::string holder_line(bool flocked, int fd) {
  struct stat st {};
  const std::string ino = ::fstat(fd, &st) == 0 ? fmt::format(" ino={}", st.st_ino) : std::string();
  return fmt::format("{}{} since={}{}\n", holder_text(), flocked ? " flock=1" : "", static_cast<long long>(::time(nullptr)), ino);
}

// Whether a lock file's line is this process's (whatever moment it names).
bool is_mine(std::string_view text) {
  const std::string mine = holder_text();
  if (!text.starts_with(mine)) return false;
  text.remove_prefix(mine.size());
  if (text.starts_with(" flock=1")) text.remove_prefix(8);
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
  std::string path;  // where it was found
  int err = 0;  // failed: the errno value
  std::string text;
  LockHolder holder;
  dev_t dev = 0;
  ino_t ino = 0;
  std::time_t mtime = 0;
  // A regular file of this program's user: the only kind that is ever removed.
  bool own = false;
  // What the flock on it says (held by its holder while it runs).
  RunSeen held = RunSeen::unknown;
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
    out.holder.run.pid = *pid;
    out.holder.old_form = true;
    out.kind = Judged::Kind::holder;
    return;
  }
  const bool whole = read_run_line(line, out.holder.run, [&out](std::string_view key, std::string_view value) {
    if (key == "ino") {
      if (value.empty() || value.size() > 20 || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
      out.holder.ino = std::string(value);
      return true;
    }
    if (key != "since") return true;  // other names: a later release's, not needed to judge the holder
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out.holder.since = static_cast<std::time_t>(std::stoll(std::string(value)));
    return true;
  });
  if (whole && out.holder.run.pid != 0) out.kind = Judged::Kind::holder;
}

Judged judge(const fs::path& file) {
  before("judge", file);
  Judged out;
  out.path = file.string();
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
    out.own = S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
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
  out.own = S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (S_ISREG(st.st_mode)) out.held = seen_by_flock(fd);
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

// The holder of another machine a file names, where it does.
bool on_another_machine(const LockHolder& holder) {
  if (holder.old_form || holder.run.machine.empty()) return false;
  const std::string machine = this_run().machine;
  return !machine.empty() && machine != holder.run.machine;
}

// Whether the holder a lock file (judged as `j`) names still runs: the answer of run_presence.hpp,
// with the file's last renewal for a holder that nothing here can tell (another machine's, or one
// in another pid namespace where there is no flock).
//
// The old form names the id alone, and that id may have been given to any later process. It is
// judged as well as it can be without taking a lock from a holder that runs: the holder is gone
// when no process of that id runs, when that id is this process's own (which writes only the new
// form), or when the process of that id is not this program (another name in /proc, as pid 1 is
// after a reboot). A process of this program's name with that id keeps it: it may be an earlier
// release at work in the folder.
bool holder_runs(const LockHolder& holder, const Judged& j) {
  if (!holder.old_form) {
    // Its flock tells only on the very file it wrote: a copy put in its place (another inode) or a
    // line that names none is judged as a holder without flock is.
    RunName run = holder.run;
    RunSeen held = j.held;
    if (!holder.ino || *holder.ino != std::to_string(j.ino)) {
      run.flock = false;
      held = RunSeen::unknown;
    }
    return run_still_runs(run, held, j.mtime, kOtherMachineBound, j.path);
  }
  const pid_t pid = holder.run.pid;
  const ProcessSeen seen = see_process(std::to_string(pid));
  if (seen.state == ProcessSeen::State::gone) return false;
  if (pid == ::getpid()) return false;
  if (seen.state == ProcessSeen::State::unknown) return process_exists(pid);
  const ProcessSeen self = see_process("self");
  return self.name.empty() || seen.name == self.name;
}

// Whether what was found is kept: a holder that runs (this process's own other holder too), or a
// file its writer may still be writing. Garbage names no holder and is taken over at once.
bool kept(const Judged& j) {
  if (j.kind == Judged::Kind::holder) return holder_runs(j.holder, j);
  if (j.kind == Judged::Kind::unwritten) return !age_past(j.mtime, kUnwrittenLockFileAge);
  return false;
}

// A holder's claim beside the lock file: "<lock file>.<pid>.<n>.held".
bool is_claim_name(std::string_view name) {
  return name.starts_with(kFolderLockFile) && name.size() > kFolderLockFile.size() && name[kFolderLockFile.size()] == '.' &&
         name.ends_with(".held") && name.find(".gone.") == std::string_view::npos;
}

// Whether a claim other than `mine` names a holder that runs (a lock file deleted or replaced under
// that holder leaves its claim).
bool another_claim_holds(const fs::path& folder, const fs::path& mine) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->path() == mine || !is_claim_name(it->path().filename().string())) continue;
    const Judged claim = judge(it->path());
    if (claim.kind == Judged::Kind::holder && holder_runs(claim.holder, claim)) return true;
  }
  return false;
}

// The name a file of this process is written under before it is linked to its place, or moved to
// when it is taken away: "<lock file>.<pid>.<n>.<kind>", n drawn at random (processes of other pid
// namespaces, or forked from one process, may bear the same id and count alike).
fs::path own_name(const fs::path& folder, std::string_view kind) {
  std::random_device random;
  const std::uint64_t n = (static_cast<std::uint64_t>(random()) << 32) | random();
  return folder / fmt::format("{}.{}.{}.{}", kFolderLockFile, ::getpid(), n, kind);
}

enum class Made { created, exists, failed };
struct Creation {
  Made made = Made::failed;
  int err = 0;
  int fd = -1;  // created: the file, held by flock where there is one (the caller closes it)
};

// Creates `file` whole with this holder's line, or finds it there: written beside it (and held by
// flock before it has its name, so that no one finds it there unheld while its holder runs), then
// linked to its name (which fails when it exists). Where the file system has no links it is created
// in place, empty for a moment.
Creation create_once(const fs::path& folder, const fs::path& file);

Creation create_whole(const fs::path& folder, const fs::path& file) {
  // The written file may be swept away as debris before it is linked (by a start that cannot tell
  // its writer runs): it is written again, a few times.
  for (int round = 0;; ++round) {
    const Creation made = create_once(folder, file);
    if (made.made != Made::failed || made.err != ENOENT || round == 3) return made;
  }
}

Creation create_once(const fs::path& folder, const fs::path& file) {
  const fs::path written = own_name(folder, "new");
  int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {Made::failed, errno};
  const bool flocked = hold_run_file(fd);
  const bool complete = write_all(fd, holder_line(flocked, fd)) && ::fsync(fd) == 0;
  int err = errno;
  if (!complete) {
    ::close(fd);
    ::unlink(written.c_str());
    return {Made::failed, err};
  }
  bool taken = ::link(written.c_str(), file.c_str()) == 0;
  err = errno;
  if (!taken && err != EEXIST && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK)) {
    ::close(std::exchange(fd, -1));
    const int direct = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    err = errno;
    if (direct >= 0) {
      const bool held = hold_run_file(direct);
      taken = write_all(direct, holder_line(held, direct)) && ::fsync(direct) == 0;
      err = errno;
      if (!taken) {
        ::unlink(file.c_str());
        ::close(direct);
        ::unlink(written.c_str());
        return {Made::failed, err};
      }
      fd = direct;
    }
  }
  ::unlink(written.c_str());
  if (taken) return {Made::created, 0, fd};
  if (fd >= 0) ::close(fd);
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
  // Only a regular file of this user is removed: anything else named like one of ours (a FIFO, a
  // link, a folder, another user's file in a shared folder) is left as it is, and the folder with it.
  if (!j.own) return {Retired::failed, EPERM};
  const fs::path marker = file.string() + std::string(kGone) + j.identity();
  if (depth >= kMaxMarkerDepth) {
    // Deeper than a run of kills goes in practice: a minute-old one is removed as debris.
    const Judged m = judge(marker);
    if (m.kind != Judged::Kind::missing && m.own && !kept(m) && age_past(m.mtime, kLockFileDebrisAge)) {
      ::unlink(marker.c_str());
    }
    return {Retired::busy, 0};
  }
  for (int round = 0; round < 4; ++round) {
    const Creation made = create_whole(folder, marker);
    if (made.made == Made::failed) return {Retired::failed, made.err};
    if (made.made == Made::created) {
      Retirement out{Retired::changed, 0};
      const Judged again = judge(file);
      if (again.same_file(j) && again.own) {
        const fs::path aside = own_name(folder, "aside");
        before("rename", file);
        if (::rename(file.c_str(), aside.c_str()) == 0) {
          struct stat st {};
          if (::lstat(aside.c_str(), &st) == 0 && st.st_dev == j.dev && st.st_ino == j.ino) {
            before("unlink", aside);
            ::unlink(aside.c_str());
            out.how = Retired::removed;
          } else if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
            // Not the file judged: its holder replaced it meanwhile (which a holder that is gone
            // cannot do). It is put back unless another holder's is there by now.
            platform::log::linef("[LOCK] {} changed while it was taken over and could not be put back ({})",
                                 file.generic_string(), errno_text(errno));
            if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(aside.c_str());
          }
        } else if (errno != ENOENT) {
          out = {Retired::failed, errno};
        }
      }
      // The marker goes once its work is done (while it is still this start's).
      if (is_mine(judge(marker).text)) ::unlink(marker.c_str());
      if (made.fd >= 0) ::close(made.fd);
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
// removed once its writer's flock on it is free, or once it is a minute old (each lives a moment);
// and markers whose taker is gone, removed as a takeover removes them. Only this user's regular
// files are removed.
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
    if (is_claim_name(name)) {
      // A claim goes once the holder it names has ended (one that names none, once a minute old).
      const Judged claim = judge(it->path());
      if (claim.kind == Judged::Kind::missing || claim.kind == Judged::Kind::failed || !claim.own) continue;
      const bool gone = claim.kind == Judged::Kind::holder ? !holder_runs(claim.holder, claim) : age_past(claim.mtime, kLockFileDebrisAge);
      if (gone) ::unlink(it->path().c_str());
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
    // Only this user's regular files. One its writer holds by flock is at work (in whatever pid
    // namespace), one it has written and let go of is not; one still empty (its writer about to hold
    // it) is at work while a process of that id runs (a writer in another pid namespace bears an id
    // of its own: one whose file went from under it makes it again); where there is no flock the id
    // tells nothing for sure, and each goes once a minute old.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    const RunSeen held = own ? seen_by_flock(fd) : RunSeen::unknown;
    ::close(fd);
    if (!own || held == RunSeen::runs) continue;
    // Its writer holds it before it writes a byte: an empty one free of flock may be one whose
    // writer is about to, and goes only once a minute old.
    const bool ended = held == RunSeen::ended && (st.st_size > 0 || (pid != ::getpid() && !process_exists(pid)));
    if (ended || age_past(st.st_mtime, kLockFileDebrisAge)) {
      ::unlink(it->path().c_str());
    }
  }
  for (const fs::path& marker : markers) {
    const Judged m = judge(marker);
    if (m.kind == Judged::Kind::missing || m.kind == Judged::Kind::failed || !m.own || kept(m)) continue;
    (void)retire(folder, marker, m, marker_depth(marker.filename().string()));
  }
}

}  // namespace

std::string lock_moment_text(std::time_t when) {
  // 0 is what an unreadable or unset moment reads as: not the first minute of 1970.
  if (when <= 0) return "an unknown moment";
  std::tm tm{};
  if (!::gmtime_r(&when, &tm)) return "an unknown moment";
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm) == 0) return "an unknown moment";
  return text;
}

FlockFn set_flock_for_folder_locks(FlockFn fn) { return flock_slot().set(std::move(fn)); }

TakeoverHook set_takeover_hook(TakeoverHook hook) { return takeover_slot().set(std::move(hook)); }

std::chrono::milliseconds set_renew_interval(std::chrono::milliseconds every) { return set_run_renew_interval(every); }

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
  // `fd`: the lock file, held by flock while this holder holds it, where there is flock.
  auto held = [&](int fd) {
    (void)flush_path(folder, true);
    remove_lock_file_debris(folder);
    // This holder's claim, then the others': a holder whose lock file was deleted or replaced while
    // it holds still holds (its claim names it), and this start does not.
    const fs::path claim = own_name(folder, "held");
    const Creation claimed = create_whole(folder, claim);
    if (another_claim_holds(folder, claim)) {
      platform::log::linef("[LOCK] {} was gone or replaced while its holder still holds {}: that holder keeps it",
                           file.generic_string(), folder.generic_string());
      if (claimed.made == Made::created) {
        ::unlink(claim.c_str());
        if (claimed.fd >= 0) ::close(claimed.fd);
      }
      if (is_mine(judge(file).text)) ::unlink(file.c_str());
      if (fd >= 0) ::close(fd);
      return FolderLock(State::busy, -1, 0);
    }
    FolderLock lock(State::held, fd, 0);
    lock.file_ = file;
    if (claimed.made == Made::created) {
      lock.claim_ = claim;
      lock.claim_fd_ = claimed.fd;
    }
    // Renewed by the run's one renewal thread until the holder lets go.
    lock.renewal_ = std::make_unique<RenewalTicket>([file, claim = lock.claim_] {
      if (is_mine(judge(file).text)) (void)::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
      if (!claim.empty()) (void)::utimensat(AT_FDCWD, claim.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    });
    return lock;
  };
  // A few rounds: a lock file of an ended process is taken over, then created again.
  for (int round = 0; round < 4; ++round) {
    const Creation made = create_whole(folder, file);
    if (made.made == Made::created) return held(made.fd);
    if (made.made == Made::failed) return FolderLock(State::failed, -1, made.err);
    const Judged found = judge(file);
    if (found.kind == Judged::Kind::missing) continue;  // let go meanwhile
    if (found.kind == Judged::Kind::failed) return FolderLock(State::failed, -1, found.err);
    if (kept(found)) {
      FolderLock busy(State::busy, -1, 0);
      if (found.kind == Judged::Kind::holder && on_another_machine(found.holder)) {
        // A moment of 0 (or none readable) is one not known.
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
      claim_(std::exchange(other.claim_, {})),
      claim_fd_(std::exchange(other.claim_fd_, -1)),
      other_machine_since_(other.other_machine_since_),
      renewal_(std::move(other.renewal_)) {
  other.state_ = State::failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = other.state_;
    fd_ = std::exchange(other.fd_, -1);
    err_ = other.err_;
    file_ = std::exchange(other.file_, {});
    claim_ = std::exchange(other.claim_, {});
    claim_fd_ = std::exchange(other.claim_fd_, -1);
    other_machine_since_ = other.other_machine_since_;
    renewal_ = std::move(other.renewal_);
    other.state_ = State::failed;
  }
  return *this;
}

void FolderLock::release() {
  renewal_.reset();
  if (!file_.empty()) {
    // Only while it is still this holder's (and still held by its flock: no one takes it meanwhile).
    if (is_mine(judge(file_).text)) {
      ::unlink(file_.c_str());
      (void)flush_path(file_.parent_path(), true);
    }
    file_.clear();
  }
  if (!claim_.empty()) {
    if (is_mine(judge(claim_).text)) ::unlink(claim_.c_str());
    claim_.clear();
  }
  if (claim_fd_ >= 0) ::close(std::exchange(claim_fd_, -1));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FolderLock::~FolderLock() { release(); }

}  // namespace platform::durable
