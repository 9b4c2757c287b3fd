#pragma once
// A lock on a folder that every process of the program takes before it changes the folder (the
// rules, in full: docs/platform.md, "The folder lock").
//
// flock on the folder itself (nothing is written there), released when the object goes, or when
// the process ends. Two holders in one process exclude each other too. Where the file system has
// no flock (ENOLCK, as on a network file system without its lock service) the lock is the file
// kFolderLockFile in the folder (0600), created whole and exclusively (written beside it, then linked to
// its name), held by its writer's flock on the file itself where there is one, and naming its
// holder for sure as a run names itself (run_presence.hpp), with since when: "pid=<id>
// start=<ticks> boot=<boot id> machine=<machine id> pidns=<id> timens=<id> [flock=1]
// since=<seconds>\n". It is removed when the object goes. A lock file whose holder is gone (killed;
// run_presence.hpp judges it) is taken over, and each takeover is itself exclusive: the one start
// that creates the marker "<file>.gone.<the file's identity>" may remove that file, and only while
// it is still the file judged; a marker whose own taker was killed is removed the same way, one
// level further down. Only regular files of this program's user are ever removed; anything else
// at those names is left as it is (at the lock file's name the lock is refused). A holder on
// A holder by file also leaves its claim beside the lock file while it holds; a start that finds
// the lock file gone (or taken over) while a claim names a holder that runs does not hold the folder.
// another machine cannot be seen from here: its lock file is kept while its holder renews it
// (every kRenewEvery) and taken over once the start that judges it has itself watched it
// unrenewed for kOtherMachineBound (run_presence.hpp: never by its date alone).

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/run_presence.hpp"

namespace platform::durable {

namespace fs = std::filesystem;

inline constexpr std::string_view kFolderLockFile = ".velms-folder.lock";
// How long a lock file of another machine is kept without its holder renewing it, and how often a
// holder by file renews it: the bounds of every run's renewal (run_presence.hpp).
inline constexpr std::chrono::seconds kOtherMachineBound = kUnseenRunBound;
inline constexpr std::chrono::seconds kRenewEvery = kRunFileRenewEvery;

class FolderLock {
 public:
  enum class State { held, busy, failed };
  // Never waits: busy when another holder has it.
  static FolderLock try_lock(const fs::path& folder);
  // Tries again every 20 ms until `wait` has passed (measured by the steady clock).
  static FolderLock lock_within(const fs::path& folder, std::chrono::milliseconds wait);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  State state() const { return state_; }
  bool held() const { return state_ == State::held; }
  int error() const { return err_; }  // failed: the errno value
  // Held through the lock file (flock was not available).
  bool by_file() const { return !file_.empty(); }
  // Busy: the lock file names a holder on another machine, locked since this moment (the time
  // its holder wrote, else the file's last renewal).
  std::optional<std::time_t> other_machine_since() const { return other_machine_since_; }
  // Marks the lock file as renewed now (the holder's renewer does it every kRenewEvery); false
  // when it is not held by file or the file is no longer this holder's.
  bool renew() const;

 private:
  FolderLock(State state, int fd, int err);
  static FolderLock lock_by_file(const fs::path& folder);
  void release();
  State state_;
  int fd_;
  int err_;
  fs::path file_;  // the lock file this object created, when held by file
  // Beside it, while held by file, this holder's claim ("<lock file>.<pid>.<n>.held", naming it as
  // the lock file does): a lock file deleted or replaced under a holder that runs leaves its claim,
  // and no later start holds the folder beside it.
  fs::path claim_;
  int claim_fd_ = -1;
  std::optional<std::time_t> other_machine_since_;
  std::unique_ptr<RenewalTicket> renewal_;
};

// "the program folder is locked by Velms on another machine since 2026-12-24 21:40 UTC"'s time:
// the moment in UTC, to the minute ("an unknown moment" for 0, what an unreadable date reads as).
std::string lock_moment_text(std::time_t when);

// The flock the folder locks call (tests make it fail as a file system without locks does);
// empty: ::flock. Returns the one it replaces.
using FlockFn = std::function<int(int fd, int operation)>;
FlockFn set_flock_for_folder_locks(FlockFn fn);

// Called before each step of a lock file's takeover ("judge", "rename", "unlink") with the path
// the step is about; tests slow a step there or end the process. Returns the one it replaces.
using TakeoverHook = std::function<void(std::string_view step, const fs::path& path)>;
TakeoverHook set_takeover_hook(TakeoverHook hook);

// How often a holder by file renews its lock file (and every run its run files: one renewal for
// all); tests shorten it. Returns the previous one.
std::chrono::milliseconds set_renew_interval(std::chrono::milliseconds every);

}  // namespace platform::durable
