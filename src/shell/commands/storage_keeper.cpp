#include "shell/commands/storage_keeper.hpp"

#include <utility>

namespace shell {

std::uint64_t StorageKeeper::keep(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  Entry next{std::move(value), false, ++serial_};
  auto it = entries_.find(key);
  const std::size_t before = it == entries_.end() ? 0 : size_of(key, it->second);
  const std::size_t after = size_of(key, next);
  const bool fits = bytes_ - before + after <= bound_;
  if (!fits) {
    // The value is not kept; the key is, as lost.
    next.value.reset();
    next.lost = true;
  }
  bytes_ = bytes_ - before + size_of(key, next);
  const std::uint64_t serial = next.serial;
  entries_.insert_or_assign(key, std::move(next));
  return fits ? serial : 0;
}

void StorageKeeper::note_full() {
  std::lock_guard lock(mutex_);
  full_seen_ = true;
}

KeptStorage StorageKeeper::kept() const {
  std::lock_guard lock(mutex_);
  KeptStorage out;
  out.fullSeen = full_seen_;
  out.upTo = serial_;
  for (const auto& [key, e] : entries_) {
    if (e.lost) {
      out.lost.push_back(key);
    } else {
      out.values.push_back(KeptStorageValue{key, e.value, e.serial});
    }
  }
  return out;
}

void StorageKeeper::forget(std::uint64_t up_to) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.serial <= up_to) {
      bytes_ -= size_of(it->first, it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (entries_.empty()) full_seen_ = false;
}

}  // namespace shell
