#include "shell/commands/storage_keeper.hpp"

#include <utility>

#include "platform/core/utf8.hpp"

namespace shell {

void StorageKeeper::erase(std::map<std::string, Entry>::iterator it) {
  (it->second.lost ? lost_bytes_ : bytes_) -= it->second.cost;
  entries_.erase(it);
}

std::uint64_t StorageKeeper::keep(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = ++serial_;
  // The earlier write of the key is older than this one, kept or not.
  if (auto it = entries_.find(key); it != entries_.end()) erase(it);
  const std::size_t key_size = platform::json_string_size(key);
  const std::size_t cost = kEntryCost + key_size + (value ? platform::json_string_size(*value) : 0);
  if (cost <= bound_ - bytes_ && bytes_ <= bound_) {
    // Held at its size: a text parsed from a request may have room to spare.
    if (value) value->shrink_to_fit();
    std::string own = key;
    own.shrink_to_fit();
    bytes_ += cost;
    entries_.emplace(std::move(own), Entry{std::move(value), false, serial, cost});
    return serial;
  }
  // Refused: the key named as lost while the names fit, else only counted.
  const std::size_t lost_cost = kLostCost + key_size;
  if (lost_cost <= lost_bound_ - lost_bytes_ && lost_bytes_ <= lost_bound_) {
    lost_bytes_ += lost_cost;
    entries_.emplace(key, Entry{std::nullopt, true, serial, lost_cost});
  } else {
    ++lost_unnamed_;
    lost_unnamed_serial_ = serial;
  }
  return 0;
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
  out.lostUnnamed = lost_unnamed_;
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
    auto next = std::next(it);
    if (it->second.serial <= up_to) erase(it);
    it = next;
  }
  if (lost_unnamed_serial_ <= up_to) lost_unnamed_ = 0;
  if (entries_.empty() && lost_unnamed_ == 0) full_seen_ = false;
}

std::size_t StorageKeeper::held_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_ + lost_bytes_;
}

}  // namespace shell
