#pragma once
// Files and folders that outlast a kill or a power cut, for every writer of the program: a file is
// written beside its target under a temporary name, flushed, renamed over it and its folder flushed;
// a copy (a file or a folder tree) is written whole and flushed before it is renamed into place; a
// move across volumes is such a copy, then the source's removal. Reads of a file are bounded and
// refuse anything but a regular file without waiting on it (a FIFO with no writer). (The folder
// lock that guards a folder more than one process may change: folder_lock.hpp.) Failures carry the system's text for their errno ("No space left on device").

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/core/result.hpp"
#include "platform/runtime/errno_text.hpp"

namespace platform::durable {

namespace fs = std::filesystem;

// Writes all of the bytes, a short write or EINTR continued; false with errno set on failure.
bool write_all(int fd, std::string_view data);

// Flushes a file, or a folder's entries, to the disk (a file system that cannot flush a folder is
// no failure).
Status flush_path(const fs::path& path, bool folder);
// Flushes every file and folder of a tree (links are covered by their folder's flush).
Status flush_tree(const fs::path& root);

// Whether something exists at the path (a dangling link counts).
bool present(const fs::path& path);

// The name a copy is written to beside its target before it is renamed into place.
inline std::string partial_name(std::string_view name) { return std::string(name) + ".partial"; }

// Copies a regular file to a new path (which must not exist) with its permission bits, flushed. A
// failure removes the copy.
Status copy_regular_file(const fs::path& source, const fs::path& target);
// Copies a folder tree: folders recursively, regular files with their permission bits, symbolic
// links as links (never followed); each file and folder flushed. Anything else (devices, FIFOs,
// sockets) fails the copy. The first error ends it; what was copied stays.
Status copy_tree(const fs::path& source, const fs::path& target);
// A complete, flushed copy of source (a folder tree, a file or a link) at `copy`, which must not
// exist; a copy that fails is removed again.
Status copy_whole(const fs::path& source, const fs::path& copy, bool folder);
// Renames source to target and flushes both folders. Across file systems the source is copied
// whole to its partial name beside the target, renamed into place once complete, and then removed;
// a copy that fails removes its partial copy, so the target stays as it was.
Status move(const fs::path& source, const fs::path& target, bool folder);
// One rename, its folder flushed.
Status rename_flushed(const fs::path& from, const fs::path& to);

// The rename the moves make (tests report a cross-volume rename through it); empty:
// std::filesystem::rename.
using RenameFn = std::function<void(const fs::path&, const fs::path&, std::error_code&)>;
RenameFn set_rename_for_moves(RenameFn rename);
void rename_for_moves(const fs::path& from, const fs::path& to, std::error_code& ec);
// Called after each entry a copy has written (the entry's path); tests end the process there.
using CopyHook = std::function<void(const fs::path& copied)>;
CopyHook set_copy_hook_for_moves(CopyHook hook);

// What failed in a file's replacement: the step ("create", "write", "chmod", "sync", "close",
// "rename", "sync folder") and the errno value; no step when nothing failed.
struct Failure {
  std::string_view step;
  int err = 0;
  explicit operator bool() const { return err != 0; }
  std::string text() const { return errno_text(err); }
};

struct ReplaceOptions {
  // The temporary file is "<target>.<8 hexadecimal digits><suffix>", or "<target><suffix>" when
  // fixed_name is set (one writer of that file at a time).
  std::string suffix = ".tmp";
  bool fixed_name = false;
  mode_t mode = 0644;      // the new file's permission bits
  bool keep_mode = true;   // an existing target's permission bits are kept instead
  // Whether a flush of the folder that fails after the rename fails the write (step "sync
  // folder"): for a record whose rename must outlast a power cut before anything else is done.
  bool folder_flush_counts = false;
};

// A file that replaces its target whole: written beside it under a temporary name, then flushed and
// renamed over it by commit(). Until then the target is as it was; one that is not committed is
// removed. Opening it first removes what cut writes of the same target left under its temporary
// names (a temporary file still held by its writer, in this or another process, stays).
class ReplacingFile {
 public:
  ReplacingFile(const fs::path& target, const ReplaceOptions& options);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Why the file could not be opened or written (then nothing more is done).
  const Failure& failure() const { return failure_; }
  bool write(std::string_view data);
  // chmod, flush, close, rename over the target, flush of the folder (a folder flush that fails
  // is no failure: the new content is in place).
  Failure commit();
  const fs::path& temporary() const { return temporary_; }

 private:
  void fail(std::string_view step, int err);
  fs::path target_;
  fs::path temporary_;
  ReplaceOptions options_;
  int fd_ = -1;
  mode_t mode_ = 0644;
  Failure failure_;
  bool owns_temporary_ = false;
};

// Called before each file-system call of a ReplacingFile, with the call's name ("open", "lock",
// "write", "fchmod", "fsync", "close", "rename", "unlink", "open folder", "fsync folder", "close
// folder"). Tests end the process there; empty (the default): nothing. Returns the one it replaces.
using CallHook = std::function<void(std::string_view call)>;
CallHook set_call_hook_for_writes(CallHook hook);

// The whole file written at once.
Failure replace_file(const fs::path& target, std::string_view contents, const ReplaceOptions& options = {});

// Removes what cut writes of `target` left beside it under ReplacingFile's random temporary names
// ("<name>.<8 hexadecimal digits><suffix>"), except those a writer still holds.
void remove_cut_writes(const fs::path& target, std::string_view suffix);

// A bounded read of a regular file. Never waits on what it opens (a FIFO or a device is refused at
// once) and, with follow_links false, never reads through a link. A file of the kernel's live
// state (/proc, /sys and their kind), whose size says nothing of what a read gives, is read as a
// stream up to the bound.
struct ReadOutcome {
  enum class Kind { read, missing, failed, link, folder, not_regular, live, too_large, changed } kind = Kind::read;
  int err = 0;        // failed, missing: the errno value
  std::string bytes;  // read: the file's bytes
  std::uintmax_t size = 0;  // too_large: the file's size (past the bound when it grew while read)
  // not_regular: what it is ("a FIFO", "a character device", "a block device", "a socket");
  // live: where ("/proc", "/sys", "a kernel file system").
  std::string what;
  // The outcome as a plain text, after the file's name: "is a FIFO, not a regular file", "is a
  // live file of the kernel (/proc), not a regular file of fixed size", "is larger than 65536
  // bytes", "could not be read: Permission denied".
  std::string why() const;
};
ReadOutcome read_regular_file(const fs::path& path, std::size_t max_bytes, bool follow_links = true);
// The same read, answered only when the file stayed as it was: after the read the open file and
// the file at the path are taken again, and one whose device, inode, size, modification or change
// time differs from before the read (it grew, shrank, was written or was replaced meanwhile), or
// that gave fewer or more bytes than its size, is `changed` ("changed while it was read: try
// again"), never answered in part. A file of the kernel's live state, which no two reads give alike,
// is refused as `live` before it is read.
ReadOutcome read_whole_regular_file(const fs::path& path, std::size_t max_bytes, bool follow_links = true);
// Called by read_whole_regular_file between its last read and its check, with the path (tests
// change the file there). Returns the hook it replaces.
using ReadHook = std::function<void(const fs::path& path)>;
ReadHook set_reread_hook_for_reads(ReadHook hook);

}  // namespace platform::durable
