#pragma once
// The page's web-storage writes kept in the shell's memory until they are known to be on disk. The
// web engine takes every value and says nothing when the disk is full: it may keep a value only in
// memory, or drop it. The page hands each value it writes here (keep_storage_value); once a check
// finds room again after the disk was found full, the page writes every kept value again and the
// shell forgets them (kept_storage_values, forget_storage_values). The shell's memory outlasts a
// reload of the page, so nothing kept is lost with it.
//
// Everything kept is bounded, and so is the answer that hands it to the page: each kept write (a
// value, or a removal) costs its key's and value's size as JSON text plus a fixed share for the
// record around it and its place in memory, and all of them together stay within the bound. A
// write that does not fit is refused and its key named as lost, within a smaller bound of its own
// for the names; past that only their number is kept. So the list always reaches the page in one
// answer, well under the page's answer limit, and what was kept is always restored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/commands/records.hpp"

namespace shell {

class StorageKeeper {
 public:
  // The most the kept writes take together (the engine's own quota per page is smaller).
  static constexpr std::size_t kDefaultBound = std::size_t{64} << 20;
  // The most the names of lost keys take together.
  static constexpr std::size_t kDefaultLostBound = std::size_t{1} << 20;
  // What one kept write costs beyond its key and value: the record around them in the answer and
  // the entry that holds them in memory.
  static constexpr std::size_t kEntryCost = 160;
  // What one lost name costs beyond its text.
  static constexpr std::size_t kLostCost = 64;

  explicit StorageKeeper(std::size_t bound = kDefaultBound, std::size_t lost_bound = kDefaultLostBound)
      : bound_(bound), lost_bound_(lost_bound) {}

  // Keeps the key's newest write (a value, or none: the key was removed) in place of any earlier
  // one; its serial. 0 when it does not fit: nothing of the key is kept then (an earlier write of
  // it is older than what the page holds), and the key is listed as lost until a later write of it
  // fits, or only counted as lost when its name does not fit either.
  std::uint64_t keep(const std::string& key, std::optional<std::string> value);
  // A check found the disk full: what is kept from now on, and what was, must be written again.
  void note_full();
  // What is kept, with the newest serial in it.
  KeptStorage kept() const;
  // Forgets what was kept up to and including serial `up_to` (written again, or known on disk), and
  // that the disk was found full when nothing newer is kept.
  void forget(std::uint64_t up_to);
  // What the kept writes and the lost names take now, as they are counted against the bounds.
  std::size_t held_bytes() const;

 private:
  struct Entry {
    std::optional<std::string> value;
    bool lost = false;
    std::uint64_t serial = 0;
    std::size_t cost = 0;  // what it counts against its bound
  };
  void erase(std::map<std::string, Entry>::iterator it);  // under mutex_

  mutable std::mutex mutex_;
  std::size_t bound_;
  std::size_t lost_bound_;
  std::size_t bytes_ = 0;       // the kept writes
  std::size_t lost_bytes_ = 0;  // the lost names
  std::uint64_t serial_ = 0;
  bool full_seen_ = false;
  // Keys lost whose names did not fit, and the newest serial among them.
  std::uint64_t lost_unnamed_ = 0;
  std::uint64_t lost_unnamed_serial_ = 0;
  std::map<std::string, Entry> entries_;
};

}  // namespace shell
