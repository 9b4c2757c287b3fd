#include "platform/runtime/durable_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform::durable {
namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
RenameFn& rename_slot() {
  static RenameFn fn;
  return fn;
}
CopyHook& copy_hook_slot() {
  static CopyHook fn;
  return fn;
}

void after_copy(const fs::path& copied) {
  CopyHook fn;
  {
    std::lock_guard lock(hooks_mutex());
    fn = copy_hook_slot();
  }
  if (fn) fn(copied);
}

Error fs_error(const std::error_code& ec) { return make_error(ec.message()); }
Error errno_error(int err) { return make_error(errno_text(err)); }

fs::path parent_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

void copy_link(const fs::path& source, const fs::path& target, std::error_code& ec) {
  const fs::path to = fs::read_symlink(source, ec);
  if (ec) return;
  fs::create_symlink(to, target, ec);
}

void remove_path(const fs::path& p, bool folder, std::error_code& ec) {
  if (folder) {
    fs::remove_all(p, ec);
  } else {
    fs::remove(p, ec);
  }
}

// Copies source to a partial copy beside the target, flushed, then renames it into place.
Status copy_into_place(const fs::path& source, const fs::path& target, bool folder) {
  const fs::path partial = parent_of(target) / partial_name(target.filename().string());
  std::error_code ec;
  if (present(partial)) {
    remove_path(partial, true, ec);
    if (ec) return fs_error(ec);
  }
  Status copied = copy_whole(source, partial, folder);
  if (copied) {
    fs::rename(partial, target, ec);
    if (ec) copied = fs_error(ec);
  }
  if (!copied) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return copied;
  }
  return flush_path(parent_of(target), true);
}

bool is_hex8(std::string_view s) {
  if (s.size() != 8) return false;
  for (const char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// flush_path's errno value (0: flushed).
int flush_errno(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    break;
  }
  ::close(fd);
  // A file system that cannot flush a folder says so with EINVAL; there is nothing more to do.
  if (err && folder && err == EINVAL) return 0;
  return err;
}

}  // namespace

Status flush_path(const fs::path& path, bool folder) {
  if (const int err = flush_errno(path, folder)) return errno_error(err);
  return {};
}

Status flush_tree(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fs_error(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::file_status st = fs::symlink_status(it->path(), ec);
    if (ec) return fs_error(ec);
    Status flushed;
    if (fs::is_directory(st)) {
      flushed = flush_tree(it->path());
    } else if (fs::is_regular_file(st)) {
      flushed = flush_path(it->path(), false);
    }
    if (!flushed) return flushed;
  }
  if (ec) return fs_error(ec);
  return flush_path(root, true);
}

bool present(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

Status copy_regular_file(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) return errno_error(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(in);
    if (S_ISREG(st.st_mode)) return errno_error(err);
    return make_error(fmt::format("{} is not a file", source.generic_string()));
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return errno_error(err);
  }
  int err = 0;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      err = errno;
      break;
    }
  }
  if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  while (!err && ::fsync(out) != 0) {
    if (errno != EINTR) err = errno;
  }
  if (::close(out) != 0 && !err && errno != EINTR) err = errno;
  ::close(in);
  if (err) {
    ::unlink(target.c_str());
    return errno_error(err);
  }
  return {};
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fs_error(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) return fs_error(ec);
    if (fs::is_symlink(st)) {
      copy_link(from, to, ec);
    } else if (fs::is_directory(st)) {
      if (auto sub = copy_tree(from, to); !sub) return sub;
      fs::permissions(to, st.permissions(), ec);
    } else if (fs::is_regular_file(st)) {
      if (present(to)) fs::remove(to, ec);
      if (!ec) {
        if (auto copied = copy_regular_file(from, to); !copied) return copied;
      }
    } else {
      return make_error(fmt::format("{} is neither a file, a folder nor a link", from.generic_string()));
    }
    if (ec) return fs_error(ec);
    after_copy(to);
  }
  if (ec) return fs_error(ec);
  return flush_path(target, true);
}

Status copy_whole(const fs::path& source, const fs::path& copy, bool folder) {
  Status copied;
  std::error_code ec;
  if (folder) {
    copied = copy_tree(source, copy);
  } else {
    const fs::file_status st = fs::symlink_status(source, ec);
    if (!ec && fs::is_symlink(st)) {
      copy_link(source, copy, ec);
    } else if (!ec) {
      copied = copy_regular_file(source, copy);
    }
    if (ec) copied = fs_error(ec);
  }
  if (copied) copied = flush_path(parent_of(copy), true);
  if (!copied) {
    std::error_code ignored;
    fs::remove_all(copy, ignored);
  }
  return copied;
}

void rename_for_moves(const fs::path& from, const fs::path& to, std::error_code& ec) {
  RenameFn fn;
  {
    std::lock_guard lock(hooks_mutex());
    fn = rename_slot();
  }
  if (fn) return fn(from, to, ec);
  fs::rename(from, to, ec);
}

Status move(const fs::path& source, const fs::path& target, bool folder) {
  std::error_code ec;
  rename_for_moves(source, target, ec);
  if (!ec) {
    if (auto flushed = flush_path(parent_of(target), true); !flushed) return flushed;
    return flush_path(parent_of(source), true);
  }
  if (ec != std::errc::cross_device_link) return fs_error(ec);
  if (auto copied = copy_into_place(source, target, folder); !copied) return copied;
  remove_path(source, folder, ec);
  if (ec) return fs_error(ec);
  return {};
}

Status rename_flushed(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
  return flush_path(parent_of(to), true);
}

RenameFn set_rename_for_moves(RenameFn rename) {
  std::lock_guard lock(hooks_mutex());
  return std::exchange(rename_slot(), std::move(rename));
}

CopyHook set_copy_hook_for_moves(CopyHook hook) {
  std::lock_guard lock(hooks_mutex());
  return std::exchange(copy_hook_slot(), std::move(hook));
}

// ---- replacing a file ----

namespace {

CallHook& call_hook_slot() {
  static CallHook hook;
  return hook;
}

void before(std::string_view call) {
  CallHook hook;
  {
    std::lock_guard lock(hooks_mutex());
    hook = call_hook_slot();
  }
  if (hook) hook(call);
}

// flush_errno with the calls named for the hook.
int flush_folder_errno(const fs::path& folder) {
  before("open folder");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
  if (fd < 0) return errno;
  int err = 0;
  before("fsync folder");
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    break;
  }
  before("close folder");
  ::close(fd);
  return err == EINVAL ? 0 : err;
}

}  // namespace

CallHook set_call_hook_for_writes(CallHook hook) {
  std::lock_guard lock(hooks_mutex());
  return std::exchange(call_hook_slot(), std::move(hook));
}

ReplacingFile::ReplacingFile(const fs::path& target, const ReplaceOptions& options)
    : target_(target), options_(options), mode_(options.mode) {
  if (options_.fixed_name) {
    temporary_ = fs::path(target_.string() + options_.suffix);
    before("unlink");
    ::unlink(temporary_.c_str());
  } else {
    remove_cut_writes(target_, options_.suffix);
    static std::mutex m;
    static std::mt19937 random{std::random_device{}()};
    std::uint32_t n = 0;
    {
      std::lock_guard lock(m);
      n = static_cast<std::uint32_t>(random());
    }
    temporary_ = fs::path(fmt::format("{}.{:08x}{}", target_.string(), n, options_.suffix));
  }
  if (options_.keep_mode) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode_ = st.st_mode & 07777;
  }
  before("open");
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    failure_ = {"create", errno};
    return;
  }
  owns_temporary_ = true;
  // Held while it is written: a later writer's clean-up leaves it alone.
  before("lock");
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (owns_temporary_) {
    before("unlink");
    ::unlink(temporary_.c_str());
  }
}

void ReplacingFile::fail(std::string_view step, int err) {
  failure_ = {step, err};
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (owns_temporary_) {
    before("unlink");
    ::unlink(temporary_.c_str());
  }
  owns_temporary_ = false;
}

bool ReplacingFile::write(std::string_view data) {
  if (failure_) return false;
  while (!data.empty()) {
    before("write");
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail("write", n < 0 ? errno : EIO);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Failure ReplacingFile::commit() {
  if (failure_) return failure_;
  before("fchmod");
  if (::fchmod(fd_, mode_) != 0) {
    fail("chmod", errno);
    return failure_;
  }
  before("fsync");
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    fail("sync", errno);
    return failure_;
  }
  before("close");
  const int closed = ::close(fd_);
  const int close_err = errno;
  fd_ = -1;
  if (closed != 0 && close_err != EINTR) {
    fail("close", close_err);
    return failure_;
  }
  before("rename");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("rename", errno);
    return failure_;
  }
  owns_temporary_ = false;
  if (const int err = flush_folder_errno(parent_of(target_)); err && options_.folder_flush_counts) failure_ = {"sync folder", err};
  return failure_;
}

Failure replace_file(const fs::path& target, std::string_view contents, const ReplaceOptions& options) {
  ReplacingFile file(target, options);
  if (!file.write(contents)) return file.failure();
  return file.commit();
}

void remove_cut_writes(const fs::path& target, std::string_view suffix) {
  if (!target.has_filename()) return;
  const std::string prefix = target.filename().string() + ".";
  std::error_code ec;
  fs::directory_iterator it(parent_of(target), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 8 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        !is_hex8(std::string_view(name).substr(prefix.size(), 8))) {
      continue;
    }
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file that no writer holds (a writer holds its file's lock while it writes).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
    ::close(fd);
  }
}

// ---- bounded reads ----

std::string ReadOutcome::why() const {
  switch (kind) {
    case Kind::read: return "was read";
    case Kind::missing:
    case Kind::failed: return fmt::format("could not be read: {}", errno_text(err));
    case Kind::link: return "is a link";
    case Kind::folder: return "is a folder, not a file";
    case Kind::not_regular: return "is not a regular file";
    case Kind::too_large: return fmt::format("is larger than {} bytes", err);
  }
  return "could not be read";
}

ReadOutcome read_regular_file(const fs::path& path, std::size_t max_bytes, bool follow_links) {
  ReadOutcome out;
  // Never waiting for a writer (a FIFO) or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    out.err = errno;
    out.kind = out.err == ENOENT ? ReadOutcome::Kind::missing
               : (!follow_links && out.err == ELOOP) ? ReadOutcome::Kind::link
                                                    : ReadOutcome::Kind::failed;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.err = errno;
    out.kind = ReadOutcome::Kind::failed;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = ReadOutcome::Kind::folder;
  } else if (!S_ISREG(st.st_mode)) {
    out.kind = ReadOutcome::Kind::not_regular;
  } else if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    out.kind = ReadOutcome::Kind::too_large;
    out.size = static_cast<std::uintmax_t>(st.st_size);
  } else {
    // One byte more than the bound: a file that grew since its size was taken is caught too.
    out.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      if (got == out.bytes.size()) {
        if (got > max_bytes) break;
        out.bytes.resize(std::min(max_bytes + 1, out.bytes.size() * 2 + 4096));
      }
      const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.err = errno;
        out.kind = ReadOutcome::Kind::failed;
      }
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.bytes.resize(got);
    if (out.kind == ReadOutcome::Kind::read && got > max_bytes) {
      out.kind = ReadOutcome::Kind::too_large;
      struct stat now {};
      out.size = ::fstat(fd, &now) == 0 ? std::max<std::uintmax_t>(static_cast<std::uintmax_t>(now.st_size), got) : got;
    }
  }
  ::close(fd);
  if (out.kind == ReadOutcome::Kind::too_large) out.err = static_cast<int>(std::min<std::size_t>(max_bytes, 0x7fffffff));
  if (out.kind != ReadOutcome::Kind::read) out.bytes.clear();
  return out;
}

// ---- the folder lock ----

namespace {

FlockFn& flock_slot() {
  static FlockFn fn;
  return fn;
}

int folder_flock(int fd, int operation) {
  FlockFn fn;
  {
    std::lock_guard lock(hooks_mutex());
    fn = flock_slot();
  }
  return fn ? fn(fd, operation) : ::flock(fd, operation);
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

std::string this_boot() {
  std::string id = proc_text("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return id;
}

// The machine's id (/etc/machine-id): a folder on a network file system may be locked from
// another machine, whose processes and boots this one cannot see. Empty when it cannot be read.
std::string this_machine() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = proc_text(path);
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    if (!id.empty() && id.find_first_of(" \t\r\n") == std::string::npos) return id;
  }
  return {};
}

// Who holds a lock file, as it names its holder: "pid=<id> start=<ticks> boot=<boot id>
// machine=<machine id>\n", where the start (field 22 of /proc/<pid>/stat) and the boot
// (/proc/sys/kernel/random/boot_id) tell the holder from a later process that was given the same
// id, and the machine tells which machine's processes these are. Each but the id may be missing
// where it cannot be read. Earlier releases wrote the process id alone ("<id>\n"): the old form.
struct LockHolder {
  pid_t pid = 0;
  std::string start;
  std::string boot;
  std::string machine;
  bool old_form = false;
};

// This process as a lock file names it.
std::string holder_text() {
  std::string text = fmt::format("pid={}", ::getpid());
  const ProcessSeen self = see_process("self");
  if (!self.start.empty()) text += " start=" + self.start;
  if (const std::string boot = this_boot(); !boot.empty()) text += " boot=" + boot;
  if (const std::string machine = this_machine(); !machine.empty()) text += " machine=" + machine;
  return text + "\n";
}

std::optional<pid_t> parse_pid(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long long pid = std::stoll(std::string(text));
  if (pid <= 0 || pid > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// What a lock file holds.
struct LockFileRead {
  enum class Kind { missing, unwritten, garbage, holder } kind = Kind::missing;
  std::string text;
  LockHolder holder;
};
LockFileRead read_lock_file(const fs::path& file) {
  LockFileRead out;
  const ReadOutcome read = read_regular_file(file, 256, false);
  if (read.kind == ReadOutcome::Kind::missing) return out;
  if (read.kind == ReadOutcome::Kind::failed) {
    // Unreadable for now: judged as one not yet written (taken over once it is old).
    out.kind = LockFileRead::Kind::unwritten;
    return out;
  }
  if (read.kind != ReadOutcome::Kind::read) {
    // A link, a folder, or too large to be one of ours: no holder is named.
    out.kind = LockFileRead::Kind::garbage;
    return out;
  }
  out.text = read.bytes;
  // Every form ends with its line's end; before it, the file is still being written (or a kill cut
  // it short).
  if (out.text.empty() || out.text.back() != '\n') {
    out.kind = LockFileRead::Kind::unwritten;
    return out;
  }
  std::string_view line(out.text);
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  out.kind = LockFileRead::Kind::garbage;
  if (const auto pid = parse_pid(line)) {
    out.holder.pid = *pid;
    out.holder.old_form = true;
    out.kind = LockFileRead::Kind::holder;
    return out;
  }
  bool has_pid = false;
  while (!line.empty()) {
    const auto space = line.find(' ');
    const std::string_view item = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return out;
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "pid") {
      const auto pid = parse_pid(value);
      if (!pid) return out;
      out.holder.pid = *pid;
      has_pid = true;
    } else if (key == "start") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return out;
      out.holder.start = value;
    } else if (key == "boot") {
      if (value.empty()) return out;
      out.holder.boot = value;
    } else if (key == "machine") {
      if (value.empty()) return out;
      out.holder.machine = value;
    }  // other names: a later release's, not needed to judge the holder
  }
  if (has_pid) out.kind = LockFileRead::Kind::holder;
  return out;
}

// Whether the holder a lock file names still runs. A file of this form names its holder for
// sure: another boot, an ended process or one that started at another moment (its id given to a
// later process, pid 1 included) holds nothing. Where /proc says nothing the process id alone
// decides, as it must. A holder on another machine cannot be seen from here: it is taken to run
// (that machine's next lock of the folder judges it).
//
// The old form names the id alone, and that id may have been given to any later process. It is
// judged as well as it can be without taking a lock from a holder that runs: the holder is gone
// when no process of that id runs, when that id is this process's own (which writes only the new
// form), or when the process of that id is not this program (another name in /proc, as pid 1 is
// after a reboot). A process of this program's name with that id keeps it: it may be an earlier
// release at work in the folder.
bool holder_runs(const LockHolder& holder) {
  if (!holder.old_form && !holder.machine.empty()) {
    const std::string machine = this_machine();
    if (!machine.empty() && machine != holder.machine) return true;
  }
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

// A lock file that holds no line yet is one its writer is still writing, or one a kill cut short:
// after this long it is the latter.
constexpr std::chrono::seconds kUnwrittenLockFileAge{10};
constexpr std::chrono::seconds kLockFileDebrisAge{60};

bool older_than(const fs::path& file, std::chrono::seconds age) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  return ::time(nullptr) - st.st_mtime > static_cast<time_t>(age.count());
}

}  // namespace

FlockFn set_flock_for_folder_locks(FlockFn fn) {
  std::lock_guard lock(hooks_mutex());
  return std::exchange(flock_slot(), std::move(fn));
}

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

namespace {

// What lock files cut short by a kill left: "<lock file>.<pid>.new" (written before it is linked
// into place) and "<lock file>.<pid>.stale" (a lock file being taken over), each removed once no
// process of that id runs, or once it is a minute old (each lives a moment; its id may have been
// given to a later process).
void remove_lock_file_debris(const fs::path& folder) {
  const std::string prefix = std::string(kFolderLockFile) + ".";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos || (rest.substr(dot) != ".new" && rest.substr(dot) != ".stale")) continue;
    rest.resize(dot);
    if (rest.empty() || rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoll(rest));
    if (pid == ::getpid() || !process_runs(pid) || older_than(it->path(), kLockFileDebrisAge)) {
      ::unlink(it->path().c_str());
    }
  }
}

}  // namespace

FolderLock FolderLock::lock_by_file(const fs::path& folder) {
  const fs::path file = folder / kFolderLockFile;
  const std::string mine = holder_text();
  const fs::path written = folder / fmt::format("{}.{}.new", kFolderLockFile, ::getpid());
  auto held = [&] {
    (void)flush_path(folder, true);
    remove_lock_file_debris(folder);
    FolderLock lock(State::held, -1, 0);
    lock.file_ = file;
    return lock;
  };
  // A few rounds: a lock file of an ended process is taken over, then created again.
  for (int round = 0; round < 4; ++round) {
    // The lock file appears whole: written beside it, then linked to its name (which fails when it
    // exists). Where the file system has no links it is created in place, empty for a moment.
    ::unlink(written.c_str());
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return FolderLock(State::failed, -1, errno);
    const bool complete = write_all(fd, mine) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!complete) {
      ::unlink(written.c_str());
      return FolderLock(State::failed, -1, err);
    }
    bool taken = ::link(written.c_str(), file.c_str()) == 0;
    err = errno;
    if (!taken && err != EEXIST && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK)) {
      const int direct = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      err = errno;
      if (direct >= 0) {
        taken = write_all(direct, mine) && ::fsync(direct) == 0;
        err = errno;
        ::close(direct);
        if (!taken) {
          ::unlink(file.c_str());
          ::unlink(written.c_str());
          return FolderLock(State::failed, -1, err);
        }
      }
    }
    ::unlink(written.c_str());
    if (taken) return held();
    if (err != EEXIST) return FolderLock(State::failed, -1, err);
    const LockFileRead found = read_lock_file(file);
    if (found.kind == LockFileRead::Kind::missing) continue;  // let go meanwhile
    // A holder that runs (this process's own other holder too), or a file its writer may still be
    // writing: busy. Garbage names no holder and is taken over at once.
    if (found.kind == LockFileRead::Kind::holder && holder_runs(found.holder)) return FolderLock(State::busy, -1, 0);
    if (found.kind == LockFileRead::Kind::unwritten && !older_than(file, kUnwrittenLockFileAge)) {
      return FolderLock(State::busy, -1, 0);
    }
    // Its holder is gone: the file is moved aside under a name of this process's own, and removed
    // once it proves to be the one judged (another start may have taken it over meanwhile).
    const fs::path aside = folder / fmt::format("{}.{}.stale", kFolderLockFile, ::getpid());
    if (::rename(file.c_str(), aside.c_str()) != 0) {
      if (errno == ENOENT) continue;
      return FolderLock(State::failed, -1, errno);
    }
    const LockFileRead moved = read_lock_file(aside);
    if (moved.kind != found.kind || moved.text != found.text) {
      // A fresh lock of another start: put back (unless a third has created one since).
      (void)::link(aside.c_str(), file.c_str());
      ::unlink(aside.c_str());
      return FolderLock(State::busy, -1, 0);
    }
    ::unlink(aside.c_str());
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

FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), err_(other.err_), file_(std::exchange(other.file_, {})) {
  other.state_ = State::failed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    state_ = other.state_;
    fd_ = std::exchange(other.fd_, -1);
    err_ = other.err_;
    file_ = std::exchange(other.file_, {});
    other.state_ = State::failed;
  }
  return *this;
}

void FolderLock::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!file_.empty()) {
    // Only while it is still this holder's.
    if (read_lock_file(file_).text == holder_text()) {
      ::unlink(file_.c_str());
      (void)flush_path(file_.parent_path(), true);
    }
    file_.clear();
  }
}

FolderLock::~FolderLock() { release(); }

}  // namespace platform::durable
