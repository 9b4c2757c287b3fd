/*
 * Moves, copies, replaces and reads files with care for what a crash leaves behind. New content is
 * written and flushed under a temporary name, renamed onto the target, and then the folder is
 * flushed so that the rename itself lasts; move() copies this way only when a plain rename would
 * cross file systems. ReplacingFile takes the same route in steps: construct, write as often as
 * needed, commit, with the destructor cleaning up if commit was not reached. Reads are bounded in
 * size and report a kind of outcome instead of partial bytes. Hook slots shared by the whole
 * process let a caller watch or replace single steps.
 */
#include "platform/runtime/durable_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/runtime/hook_slot.hpp"

namespace platform::durable {
namespace {

// A function-local static is built on first use, so a hook can be set even during static
// initialisation.
HookSlot<RenameFn>& rename_slot() {
  static HookSlot<RenameFn> slot;
  return slot;
}
HookSlot<CopyHook>& copy_hook_slot() {
  static HookSlot<CopyHook> slot;
  return slot;
}

// copy_tree calls this after each entry it has copied; for a folder that is after everything
// inside it.
void after_copy(const fs::path& copied) {
  if (const CopyHook fn = copy_hook_slot().get()) fn(copied);
}

Error fs_error(const std::error_code& ec) { return make_error(ec.message()); }
Error errno_error(int err) { return make_error(errno_text(err)); }

// A bare name such as "a.txt" has an empty parent, which could not be opened for a flush, so "."
// stands in for it.
fs::path parent_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// Copies the link's own text and not what it points to, so a relative link is resolved from its
// new place afterwards.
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
    // The leftover may be a file or a folder whatever is being copied now, so it is removed as a
    // tree, which handles both.
    remove_path(partial, true, ec);
    if (ec) return fs_error(ec);
  }
  Status copied = copy_whole(source, partial, folder);
  if (copied) {
    fs::rename(partial, target, ec);
    if (ec) copied = fs_error(ec);
  }
  // The cleanup has its own error code so that the first failure is the one reported.
  if (!copied) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return copied;
  }
  // The rename is an entry in the target's folder, and flushing the file alone would not make that
  // entry last.
  return flush_path(parent_of(target), true);
}

bool is_hex8(std::string_view s) {
  if (s.size() != 8) return false;
  for (const char c : s) {
    // The cast matters: isxdigit is undefined for negative values, which a plain char can hold.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Writes everything or returns false with errno set. write() may take only part: of 10 bytes it
// may accept 6, and the next round offers the remaining 4. Empty data succeeds without a call.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of nothing sets no errno, so one is supplied for callers that report it; going on
      // instead could loop forever.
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
  // A read-only descriptor is enough for fsync. A link at the path fails with ELOOP, and a path
  // expected to be a folder that is not one fails with ENOTDIR.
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

// Flushes depth first, each folder after its contents, and stops at the first failure. Links and
// special files are passed over; their names are covered by the flush of the folder that holds
// them.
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
  // A failed increment makes the iterator equal to end, so the loop finishes without its body
  // seeing the error.
  if (ec) return fs_error(ec);
  return flush_path(root, true);
}

// Looks at the entry itself, so a dangling link counts as present. An error, such as a folder that
// may not be searched, counts as not present.
bool present(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Carries over the bytes and the permission bits, flushed before success is returned. The target
// must not exist yet, not even as a link, and one created here is removed again if a later step
// fails.
Status copy_regular_file(const fs::path& source, const fs::path& target) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the kind is checked right
  // after.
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
  // The copy is created with 0600 and gets the source's bits only once it is complete. The mask
  // drops the file type: 0100644 becomes 0644. fchmod is not narrowed by the umask, as a mode
  // given to open() would be.
  if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  // An interrupted fsync leaves err at 0 and is tried again; any other failure sets err and ends
  // the loop.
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

// Copies into the target folder, which may already exist: regular files there are replaced, while
// a link whose name is taken fails. On failure what was copied so far stays, and copy_whole does
// the removing.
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
      // Set after the contents are in, because a folder without write permission would refuse new
      // entries.
      fs::permissions(to, st.permissions(), ec);
    } else if (fs::is_regular_file(st)) {
      // copy_regular_file insists on creating its target, so an entry of that name has to go
      // first.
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

// Copies a tree, a link or a single file and flushes the folder that holds the copy. The caller
// must own the copy path: on failure everything there is removed, including anything that stood
// there before the call.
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

// Only move() goes through this slot. A hook that reports cross_device_link therefore drives the
// copying route without a second file system.
void rename_for_moves(const fs::path& from, const fs::path& to, std::error_code& ec) {
  if (const RenameFn fn = rename_slot().get()) return fn(from, to, ec);
  fs::rename(from, to, ec);
}

Status move(const fs::path& source, const fs::path& target, bool folder) {
  std::error_code ec;
  rename_for_moves(source, target, ec);
  if (!ec) {
    // The new name is flushed before the disappearance of the old one. An error from either flush
    // is returned with the rename already made, so failure here does not mean that the source is
    // still in place.
    if (auto flushed = flush_path(parent_of(target), true); !flushed) return flushed;
    return flush_path(parent_of(source), true);
  }
  // Only a rename across file systems falls back to copying; any other error is returned with
  // nothing copied.
  if (ec != std::errc::cross_device_link) return fs_error(ec);
  if (auto copied = copy_into_place(source, target, folder); !copied) return copied;
  // The source goes last, once the copy is flushed and under its final name, so a crash before
  // this leaves both rather than neither. If the removal fails, the target is complete and part of
  // the source may remain.
  remove_path(source, folder, ec);
  if (ec) return fs_error(ec);
  return {};
}

// An error can come from the folder flush as well, in which case the rename has already taken
// effect.
Status rename_flushed(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
  return flush_path(parent_of(to), true);
}

RenameFn set_rename_for_moves(RenameFn rename) { return rename_slot().set(std::move(rename)); }

CopyHook set_copy_hook_for_moves(CopyHook hook) { return copy_hook_slot().set(std::move(hook)); }

// ---- replacing a file ----

namespace {

HookSlot<CallHook>& call_hook_slot() {
  static HookSlot<CallHook> slot;
  return slot;
}

// Runs just ahead of the named call, so a hook that ends the process leaves the disk as it was
// before that call. Retries after EINTR are not announced in the fsync loops.
void before(std::string_view call) {
  if (const CallHook hook = call_hook_slot().get()) hook(call);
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

CallHook set_call_hook_for_writes(CallHook hook) { return call_hook_slot().set(std::move(hook)); }

// Opens the temporary file beside the target, since a rename works only within one file system. A
// constructor cannot return the failure, so it is kept in failure_, and write() and commit() then
// do nothing but report it.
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
    // With suffix ".tmp" and n = 0xbeef, "a.json" gets "a.json.0000beef.tmp". The zero padding to
    // 8 digits is what remove_cut_writes relies on to recognise these names.
    temporary_ = fs::path(fmt::format("{}.{:08x}{}", target_.string(), n, options_.suffix));
  }
  if (options_.keep_mode) {
    struct stat st {};
    // stat() follows links, so the mode kept is that of the file a link leads to. If there is no
    // regular file, the mode from the options stands.
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode_ = st.st_mode & 07777;
  }
  before("open");
  // O_EXCL refuses a name already in use, and 0600 keeps the unfinished content to its owner until
  // commit() sets the final mode.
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

// Records the failure and undoes what exists so far; afterwards the destructor has nothing left to
// do. The error comes in as a value because close and unlink below may overwrite errno.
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

// The order carries the guarantee: content and mode are flushed before the rename makes them
// visible, so the target name leads to the old file or the complete new one. It works once: fd_ is
// -1 afterwards, and a second commit fails at fchmod with EBADF.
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
  // Cleared before fail() can run, which would otherwise close the same number again, perhaps by
  // then another thread's file.
  fd_ = -1;
  // On Linux the descriptor is released even when close reports EINTR, so that counts as closed.
  if (closed != 0 && close_err != EINTR) {
    fail("close", close_err);
    return failure_;
  }
  before("rename");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("rename", errno);
    return failure_;
  }
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  owns_temporary_ = false;
  // The target is already replaced at this point; a failed folder flush says only that the rename
  // may not survive a crash, and the options decide whether that counts.
  if (const int err = flush_folder_errno(parent_of(target_)); err && options_.folder_flush_counts) failure_ = {"sync folder", err};
  return failure_;
}

Failure replace_file(const fs::path& target, std::string_view contents, const ReplaceOptions& options) {
  ReplacingFile file(target, options);
  if (!file.write(contents)) return file.failure();
  return file.commit();
}

// Removes temporary files left by writers that were killed, whose locks ended with them. It is
// best effort: whatever cannot be listed, opened or locked is left without a report.
void remove_cut_writes(const fs::path& target, std::string_view suffix) {
  if (!target.has_filename()) return;
  const std::string prefix = target.filename().string() + ".";
  std::error_code ec;
  fs::directory_iterator it(parent_of(target), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // For "a.json" and ".tmp" a match has 7 + 8 + 4 = 19 characters, as in "a.json.0f3c9a12.tmp".
    // The length is tested first, which keeps the positions used by the later comparisons in
    // range.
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
  // Each text continues a sentence that begins with the file's name. For too_large, err holds the
  // size bound and not an errno value.
  switch (kind) {
    case Kind::read: return "was read";
    case Kind::missing:
    case Kind::failed: return fmt::format("could not be read: {}", errno_text(err));
    case Kind::link: return "is a link";
    case Kind::folder: return "is a folder, not a file";
    case Kind::not_regular: return fmt::format("is {}, not a regular file", what.empty() ? "something else" : what);
    case Kind::live: return fmt::format("is a live file of the kernel ({}), not a regular file of fixed size", what);
    case Kind::too_large: return fmt::format("is larger than {} bytes", err);
    case Kind::changed: return "changed while it was read: try again";
  }
  return "could not be read";
}

namespace {

HookSlot<ReadHook>& reread_hook_slot() {
  static HookSlot<ReadHook> slot;
  return slot;
}

// The same file, as it was: the same one (device and inode), of the same size, neither written
// nor changed otherwise (its modification and change times, to the nanosecond).
bool same_file(const struct stat& a, const struct stat& b) {
  // The change time catches a write whose modification time was set back afterwards. The access
  // time is left out, as reading may move it.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What an entry that is neither a folder nor a regular file is.
std::string special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Where an open file lives when its file system is one of the kernel's live state, whose files
// report a size (0, a page) that says nothing of what a read gives; nothing for any other.
std::optional<std::string> live_file_system(int fd) {
  struct statfs fs {};
  // If the file system cannot be determined, the file is treated as an ordinary one.
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0UL: return std::string("/proc");
    case 0x62656572UL: return std::string("/sys");
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x62656570UL:  // configfs
    case 0xde5e81e4UL:  // efivarfs
    case 0xcafe4a11UL:  // bpf
    case 0x6165676cUL:  // pstore
      return std::string("a kernel file system");
    default: return std::nullopt;
  }
}

ReadOutcome read_file_at(const fs::path& path, std::size_t max_bytes, bool follow_links, bool whole) {
  ReadOutcome out;
  // Never waiting for a writer (a FIFO) or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    out.err = errno;
    // ELOOP means a link at the path only when links are not followed; when they are, it means too
    // many links in a row and is a plain failure.
    out.kind = out.err == ENOENT ? ReadOutcome::Kind::missing
               : (!follow_links && out.err == ELOOP) ? ReadOutcome::Kind::link
                                                    : ReadOutcome::Kind::failed;
    // A socket (or a device without its driver) refuses the open before its kind is looked at:
    // it is named for what it is.
    struct stat st {};
    if (out.err == ENXIO && (follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      out.kind = ReadOutcome::Kind::not_regular;
      out.what = special_kind(st.st_mode);
    }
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
    out.what = special_kind(st.st_mode);
  } else if (auto live = whole ? live_file_system(fd) : std::nullopt) {
    out.kind = ReadOutcome::Kind::live;
    out.what = std::move(*live);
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
        // For a 10-byte file and a bound of 100 the buffer starts at 11. If the file grows and
        // fills it, the next size is min(101, 11 * 2 + 4096) = 101, so no more than one byte past
        // the bound is ever read.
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
      // The size is taken anew but is never given as less than what was read: 101 bytes read from
      // a file since cut to 50 are reported as 101.
      out.size = ::fstat(fd, &now) == 0 ? std::max<std::uintmax_t>(static_cast<std::uintmax_t>(now.st_size), got) : got;
    }
    // A file within the bound when its size was taken that then gave more is one that grew.
    if (whole && out.kind == ReadOutcome::Kind::too_large && static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
      out.kind = ReadOutcome::Kind::changed;
    }
    if (whole && out.kind == ReadOutcome::Kind::read) {
      // Runs between the last read and the comparison, so a hook that alters the file here makes
      // the outcome "changed".
      if (const ReadHook hook = reread_hook_slot().get()) hook(path);
      // The open file as it was when its size was taken, as many bytes as it had, and still the
      // file at its path (not replaced meanwhile).
      struct stat open_now {};
      struct stat at_path {};
      const bool same = ::fstat(fd, &open_now) == 0 && same_file(st, open_now) &&
                        got == static_cast<std::size_t>(st.st_size) &&
                        (follow_links ? ::stat(path.c_str(), &at_path) : ::lstat(path.c_str(), &at_path)) == 0 &&
                        same_file(st, at_path);
      if (!same) out.kind = ReadOutcome::Kind::changed;
    }
  }
  ::close(fd);
  // why() prints this as the bound; one too large for an int is shown as 2147483647.
  if (out.kind == ReadOutcome::Kind::too_large) out.err = static_cast<int>(std::min<std::size_t>(max_bytes, 0x7fffffff));
  // A caller thus gets the complete content or none, even when a read failed halfway.
  if (out.kind != ReadOutcome::Kind::read) out.bytes.clear();
  return out;
}

}  // namespace

ReadHook set_reread_hook_for_reads(ReadHook hook) { return reread_hook_slot().set(std::move(hook)); }

ReadOutcome read_regular_file(const fs::path& path, std::size_t max_bytes, bool follow_links) {
  return read_file_at(path, max_bytes, follow_links, false);
}

ReadOutcome read_whole_regular_file(const fs::path& path, std::size_t max_bytes, bool follow_links) {
  return read_file_at(path, max_bytes, follow_links, true);
}

}  // namespace platform::durable
