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

// As many links as the kernel follows on one path.
constexpr int kMostLinks = 40;

}  // namespace

Owners real_owners() {
  Owners o;
  o.owner_of = [](const fs::path& p) -> std::optional<EntryOwner> {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return EntryOwner{static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_mode)};
  };
  o.user = [] { return static_cast<std::uint32_t>(::geteuid()); };
  o.link_target = [](const fs::path& p) -> std::optional<fs::path> {
    std::error_code ec;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    return target;
  };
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
  if (!owners.link_target) owners.link_target = real.link_target;
  std::lock_guard lock(owners_mutex());
  return std::exchange(installed_owners(), std::move(owners));
}

std::optional<std::string> run_refusal(const Owners& owners, const fs::path& entry, EntryKind kind, fs::path* resolved) {
  const Owners real = real_owners();
  const auto& owner_of = owners.owner_of ? owners.owner_of : real.owner_of;
  const auto& link_of = owners.link_target ? owners.link_target : real.link_target;
  const std::uint32_t user = owners.user ? owners.user() : real.user();
  std::error_code ec;
  const fs::path named = fs::absolute(entry, ec);
  if (ec) return fmt::format("{} cannot be resolved: {}", shown(entry), ec.message());
  // The components still to walk, the next one last. A link's target takes its place here, so
  // every link is read where it stands, in a folder already judged.
  std::vector<std::string> left;
  const auto push_front = [&left](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t slash = std::min(text.find('/', at), text.size());
      if (slash > at) parts.emplace_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    left.insert(left.end(), parts.rbegin(), parts.rend());
  };
  push_front(named.string());
  // The walk stands in a folder that was judged, with every link on the way to it read: the road
  // holds no link, so what it ends at is what runs.
  fs::path at("/");
  const auto judge = [&](const fs::path& place) -> std::optional<std::string> {
    const auto owner = owner_of(place);
    if (!owner) return fmt::format("{} cannot be checked", shown(place));
    return change_refusal(*owner, user, place);
  };
  if (auto refusal = judge(at)) return refusal;
  bool at_folder = true;
  int links = 0;
  while (!left.empty()) {
    const std::string part = std::move(left.back());
    left.pop_back();
    if (!at_folder) return fmt::format("{} is not a folder", shown(at));
    if (part == ".") continue;
    if (part == "..") {
      at = at.parent_path();  // a folder of the road, already judged
      continue;
    }
    const fs::path next = at / part;
    const auto owner = owner_of(next);
    if (!owner) return fmt::format("{} cannot be checked", shown(next));
    if (S_ISLNK(owner->mode)) {
      // Its folder (`at`) was judged: whoever may change the link may change that folder.
      if (++links > kMostLinks) return fmt::format("{} leads through too many links", shown(entry));
      const auto target = link_of(next);
      if (!target) return fmt::format("{} cannot be read", shown(next));
      if (target->is_absolute()) at = "/";
      push_front(target->string());
      continue;
    }
    if (auto refusal = change_refusal(*owner, user, next)) return refusal;
    at = next;
    at_folder = S_ISDIR(owner->mode);
    if (!at_folder && !S_ISREG(owner->mode)) return fmt::format("{} is not a regular file", shown(at));
  }
  if (kind == EntryKind::file && at_folder) return fmt::format("{} is not a regular file", shown(at));
  if (kind == EntryKind::folder && !at_folder) return fmt::format("{} is not a folder", shown(at));
  if (resolved) *resolved = at;
  return std::nullopt;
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
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        fs::path resolved;
        if (const auto refusal = run_refusal(owners, candidate, EntryKind::file, &resolved)) {
          search.skipped.push_back(fmt::format("\"{}\" ({})", entry, *refusal));
        } else if (::access(resolved.c_str(), X_OK) == 0) {
          search.found = resolved;
          return search;
        }
      }
    }
    if (colon == std::string_view::npos) return search;
    path_variable.remove_prefix(colon + 1);
  }
}

}  // namespace platform::proc
