#include "platform/runtime/path_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace platform::proc {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return p.generic_string(); }

// Why an entry that someone other than the user or root may change could not hold code that is run.
std::optional<std::string> change_refusal(const EntryOwner& owner, std::uint32_t user, const fs::path& at) {
  if (owner.uid != user && owner.uid != 0) return fmt::format("{} is owned by another user", shown(at));
  if ((owner.mode & (S_IWGRP | S_IWOTH)) != 0) return fmt::format("{} is writable by others", shown(at));
  return std::nullopt;
}

bool is_root(const fs::path& at) { return !at.has_parent_path() || at.parent_path() == at; }

}  // namespace

Owners real_owners() {
  Owners o;
  o.owner_of = [](const fs::path& p) -> std::optional<EntryOwner> {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return EntryOwner{static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_mode)};
  };
  o.user = [] { return static_cast<std::uint32_t>(::geteuid()); };
  return o;
}

namespace {
std::mutex& owners_mutex() {
  static std::mutex m;
  return m;
}
Owners& installed_owners() {
  static Owners* o = new Owners(real_owners());  // never destroyed: detached threads may still search
  return *o;
}
}  // namespace

Owners path_owners() {
  std::lock_guard lock(owners_mutex());
  return installed_owners();
}

Owners set_path_owners(Owners owners) {
  const Owners real = real_owners();
  if (!owners.owner_of) owners.owner_of = real.owner_of;
  if (!owners.user) owners.user = real.user;
  std::lock_guard lock(owners_mutex());
  return std::exchange(installed_owners(), std::move(owners));
}

std::optional<std::string> run_refusal(const Owners& owners, const fs::path& entry, EntryKind kind, fs::path* resolved) {
  const Owners real = real_owners();
  const auto& owner_of = owners.owner_of ? owners.owner_of : real.owner_of;
  const std::uint32_t user = owners.user ? owners.user() : real.user();
  std::error_code ec;
  fs::path found = fs::absolute(entry, ec).lexically_normal();
  if (ec) return fmt::format("{} cannot be resolved: {}", shown(entry), ec.message());
  if (found.filename().empty() && !is_root(found)) found = found.parent_path();  // a trailing "/"
  // Where it was found: the entry and each folder above it, as named. Whoever may change one of
  // them may put a link there, or replace one, and so choose what is run. A link's own owner and
  // bits say nothing (no one changes a link in place): it is judged by the folder that holds it.
  for (fs::path at = found;; at = at.parent_path()) {
    const auto owner = owner_of(at);
    if (!owner) return fmt::format("{} cannot be checked", shown(at));
    if (!S_ISLNK(owner->mode)) {
      if (auto refusal = change_refusal(*owner, user, at)) return refusal;
    }
    if (is_root(at)) break;
  }
  // Where it leads: the file itself, then each folder above it.
  const fs::path real_path = fs::canonical(found, ec);
  if (ec) return fmt::format("{} cannot be resolved: {}", shown(entry), ec.message());
  if (resolved) *resolved = real_path;
  for (fs::path at = real_path;; at = at.parent_path()) {
    const auto owner = owner_of(at);
    if (!owner) return fmt::format("{} cannot be checked", shown(at));
    if (at == real_path && kind == EntryKind::file && !S_ISREG(owner->mode)) {
      return fmt::format("{} is not a regular file", shown(at));
    }
    if (at == real_path && kind == EntryKind::folder && !S_ISDIR(owner->mode)) {
      return fmt::format("{} is not a folder", shown(at));
    }
    if (auto refusal = change_refusal(*owner, user, at)) return refusal;
    if (is_root(at)) return std::nullopt;
  }
}

PathSearch search_path(std::string_view name, std::string_view path_variable, const Owners& owners) {
  PathSearch search;
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return search;
  for (;;) {
    const auto colon = path_variable.find(':');
    const std::string_view entry = path_variable.substr(0, colon);
    if (entry.empty()) {
      // The shell reads an empty entry as the current folder: wherever the program was started,
      // which may be a folder anyone writes.
      search.skipped.push_back("\"\" (an empty entry: the current folder)");
    } else if (entry.front() != '/') {
      search.skipped.push_back(fmt::format("\"{}\" (a relative entry: a folder of wherever the program is started)", entry));
    } else {
      const fs::path candidate = fs::path(std::string(entry)) / std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        if (const auto refusal = run_refusal(owners, candidate, EntryKind::file)) {
          search.skipped.push_back(fmt::format("\"{}\" ({})", entry, *refusal));
        } else {
          search.found = candidate.lexically_normal();
          return search;
        }
      }
    }
    if (colon == std::string_view::npos) return search;
    path_variable.remove_prefix(colon + 1);
  }
}

}  // namespace platform::proc
