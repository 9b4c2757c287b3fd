#pragma once
// The page's web-storage writes kept in the shell's memory until they are known to be on disk. The
// web engine takes every value and says nothing when the disk is full: it may keep a value only in
// memory, or drop it. The page hands each value it writes here (keep_storage_value); once a check
// finds room again after the disk was found full, the page writes every kept value again and the
// shell forgets them (kept_storage_values, forget_storage_values). The shell's memory outlasts a
// reload of the page, so nothing kept is lost with it. The values kept are bounded in total: one
// that does not fit is named as lost instead.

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
  // The most the kept keys and values take together (the engine's own quota per page is smaller).
  static constexpr std::size_t kDefaultBound = std::size_t{64} << 20;

  explicit StorageKeeper(std::size_t bound = kDefaultBound) : bound_(bound) {}

  // Keeps the key's newest value (none: the key was removed) in place of any earlier one; its
  // serial. 0 when it does not fit: the key is then listed as lost until a later value of it fits.
  std::uint64_t keep(const std::string& key, std::optional<std::string> value);
  // A check found the disk full: what is kept from now on, and what was, must be written again.
  void note_full();
  // What is kept, with the newest serial in it.
  KeptStorage kept() const;
  // Forgets what was kept up to and including serial `up_to` (written again, or known on disk), and
  // that the disk was found full when nothing newer is kept.
  void forget(std::uint64_t up_to);

 private:
  struct Entry {
    std::optional<std::string> value;
    bool lost = false;
    std::uint64_t serial = 0;
  };
  static std::size_t size_of(const std::string& key, const Entry& e) { return key.size() + (e.value ? e.value->size() : 0); }

  mutable std::mutex mutex_;
  std::size_t bound_;
  std::size_t bytes_ = 0;
  std::uint64_t serial_ = 0;
  bool full_seen_ = false;
  std::map<std::string, Entry> entries_;
};

}  // namespace shell
