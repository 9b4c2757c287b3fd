/*
 * Runs the checks a command row declares on a call's arguments and refuses the call with the first
 * error. check_guards walks the row's guards in their declared order and changes no argument; once
 * it passes, run_command calls apply_normal_forms, which rewrites the arguments the handler will
 * read. Two objects carry state from one call to the next, the rate limiter's last times and the
 * record of user paths, each behind its own mutex because commands run on several threads.
 */
#include "dispatch/guards.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <variant>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bridge/location.hpp"
#include "platform/core/utf8.hpp"

namespace dispatch {

bool has_control_character(std::string_view value) {
  // Below U+0020, and U+007F to U+009F (C1 controls are C2 80..C2 9F in UTF-8).
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // A byte from 80 to 9F counts only straight after C2, since other letters carry such bytes
    // too: "À" is C3 80 and passes, C2 85 is refused. A C2 at the very end has no partner and
    // passes.
    const bool c1 = c == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(value[i + 1]) <= 0x9f;
    if (c < 0x20 || c == 0x7f || c1) return true;
  }
  return false;
}

platform::Status validate_input(std::string_view value, std::string_view name) {
  if (value.empty()) return platform::make_error(fmt::format("{} cannot be empty", name));
  // Two dots are refused anywhere, so "a..b" fails while "a.b" passes.
  if (value.find("..") != std::string_view::npos || value.find_first_of("/\\") != std::string_view::npos) {
    return platform::make_error(fmt::format("{} contains invalid characters (path traversal attempt)", name));
  }
  if (has_control_character(value)) return platform::make_error(fmt::format("{} contains invalid control characters", name));
  // size() counts bytes, so a text of 256 bytes passes and one of 257 is refused.
  if (value.size() > 256) return platform::make_error(fmt::format("{} is too long (max 256 characters)", name));
  return {};
}

// Zero means the key has no limit, and RateLimiter::check relies on that. A new row needs the
// array's size raised with it, or the table does not compile.
std::chrono::milliseconds rate_limit_interval(std::string_view key) {
  using std::chrono::milliseconds;
  static constexpr std::array<std::pair<std::string_view, int>, 7> table{{
      {"mint_velm", 5000},
      {"create_velm", 5000},
      {"send_message", 500},
      {"save_api_key", 1000},
      {"analyze_image", 1000},
      {"anchor_session", 2000},
      {"generate_speech", 100},
  }};
  for (const auto& [k, ms] : table) {
    if (k == key) return milliseconds(ms);
  }
  return milliseconds(0);
}

RateLimiter::RateLimiter(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// The time stored for a key is that of its last allowed call; a refused call leaves it alone, so
// retrying early does not lengthen the wait. With 500 ms for send_message: allowed at 0, refused
// at 200 with "Please wait 300 ms", allowed at 500.
platform::Status RateLimiter::check(std::string_view key) {
  const auto interval = rate_limit_interval(key);
  if (interval.count() == 0) return {};  // no entry: no limit, no lock

  std::lock_guard lock(mutex_);
  if (poisoned_) return platform::make_error("Rate limiter lock poisoned");
  try {
    const auto now = clock_();
    auto it = last_.find(key);
    if (it != last_.end()) {
      // A clock reading at or before the stored time counts as no time passed, which asks for the
      // whole interval. Fractions are cut off, so 499.9 ms counts as 499 and is still refused.
      const auto elapsed = now > it->second
                               ? std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second)
                               : std::chrono::milliseconds(0);
      if (elapsed < interval) {
        return platform::make_error(
            fmt::format("Please wait {} ms before retrying this action", (interval - elapsed).count()));
      }
      it->second = now;
    } else {
      last_.emplace(std::string(key), now);
    }
  } catch (...) {
    // After an exception here every key with an interval is refused from then on, as nothing in
    // this class's code resets the flag; keys without one return before it is read.
    poisoned_ = true;
    throw;
  }
  return {};
}

RateLimiter& process_rate_limiter() {
  static RateLimiter limiter;
  return limiter;
}

platform::Status check_rate_limit(std::string_view key) { return process_rate_limiter().check(key); }

// Refuses only when APPIMAGE is set to valid UTF-8 and no backend executable is found; in every
// other case the call goes on.
platform::Status check_packaging() {
  const char* appimage = std::getenv("APPIMAGE");
  if (!appimage || !platform::is_valid_utf8(appimage)) return {};
  if (bridge::find_backend_exe()) return {};
  return platform::make_error("APPIMAGE_NO_BACKEND");
}

// The match is exact, byte for byte, and an empty list refuses every value.
platform::Status check_one_of(std::string_view value, std::string_view name,
                              const std::vector<std::string_view>& allowed) {
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return {};
  return platform::make_error(fmt::format("Invalid {}: {}. Must be one of: {}", name, value, fmt::join(allowed, ", ")));
}

namespace {

// An absolute path with its dot segments folded, as text; empty for a relative one.
std::string written_key(const std::filesystem::path& path) {
  // The folding works on the text alone and never asks the disk, so the file need not exist:
  // "/a/x/../b.txt" gives "/a/b.txt". Callers take the empty key as no match.
  if (!path.is_absolute()) return {};
  return path.lexically_normal().string();
}

// The text of a path argument, or none when it names no file (absent, or the empty text).
std::optional<std::string> path_argument(const Args& args, std::string_view key) {
  const ArgValue& v = args.value(key);
  const auto* text = std::get_if<std::string>(&v);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// Whether the row declares the argument as optional.
bool is_optional_param(const CommandSpec& spec, std::string_view key) {
  const auto param = std::find_if(spec.params.begin(), spec.params.end(), [&](const ParamSpec& p) { return p.key == key; });
  return param != spec.params.end() && is_optional(param->kind);
}

// An optional identifier that has no value, or is the empty text, keeps the meaning its command
// gives it and is not checked; a required one always is.
platform::Status check_identifier(const CommandSpec& spec, const Args& args, const Guard& guard) {
  if (is_optional_param(spec, guard.key)) {
    const auto* text = std::get_if<std::string>(&args.value(guard.key));
    if (!text || text->empty()) return {};
    return validate_input(*text, guard.name);
  }
  return validate_input(args.text(guard.key), guard.name);
}

// Looser than validate_input: slashes, dots and any length pass. Only the first character may not
// be a dash, so "a-b" passes and "-a", which could be taken for a flag, does not.
platform::Status check_names_thing(const Args& args, const Guard& guard) {
  const auto* text = std::get_if<std::string>(&args.value(guard.key));
  if (!text || text->empty()) return {};
  if (text->front() == '-') return platform::make_error(fmt::format("{} cannot begin with \"-\"", guard.name));
  if (has_control_character(*text)) {
    return platform::make_error(fmt::format("{} contains invalid control characters", guard.name));
  }
  return {};
}

// Only asks whether a normal form exists and drops it, since the arguments are const here;
// apply_normal_forms computes it again, so the function must answer the same both times.
platform::Status check_normal_form(const CommandSpec& spec, const Args& args, const Guard& guard) {
  const auto* text = std::get_if<std::string>(&args.value(guard.key));
  if (!text) return {};  // an absent optional value
  if (text->empty() && is_optional_param(spec, guard.key)) return {};  // an optional one names nothing
  if (!guard.normal_form(*text)) return platform::make_error(fmt::format("{} is not a valid {}", guard.name, guard.what));
  return {};
}

}  // namespace

// Must run after check_guards and before the handler's view of the arguments is built, or the
// handler would see the text as it was sent. A text without a normal form stays unchanged.
void apply_normal_forms(const CommandSpec& spec, Args& args) {
  for (const auto& guard : spec.guards) {
    if (guard.kind != Guard::Kind::normal_form) continue;
    const auto* text = std::get_if<std::string>(&args.value(guard.key));
    if (!text) continue;
    if (auto normal = guard.normal_form(*text)) args.set(guard.key, std::move(*normal));
  }
}

// The purpose is part of the entry, so a file recorded for one purpose does not count as written
// for another. A relative path is dropped silently.
void UserPaths::record_written(std::string_view purpose, const std::filesystem::path& file) {
  std::string key = written_key(file);
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  written_.emplace(std::string(purpose), std::move(key));
}

bool UserPaths::written(std::string_view purpose, const std::filesystem::path& path) const {
  const std::string key = written_key(path);
  if (key.empty()) return false;
  std::lock_guard lock(mutex_);
  return written_.count(std::pair<std::string, std::string>(std::string(purpose), key)) > 0;
}

void UserPaths::set_picked_query(PickedQuery query) {
  std::lock_guard lock(mutex_);
  picked_ = std::move(query);
}

bool UserPaths::picked(const std::filesystem::path& path) const {
  PickedQuery query;
  {
    std::lock_guard lock(mutex_);
    // The query is copied under the lock and called outside it, so a slow one holds up no other
    // thread and one that calls back into this object does not deadlock. With no query set, no
    // path counts as picked.
    query = picked_;
  }
  return path.is_absolute() && query && query(path);
}

UserPaths& process_user_paths() {
  static UserPaths paths;
  return paths;
}

platform::Status path_not_allowed(std::string_view path) {
  // A control character is shown as its escape, so the text stays one readable line.
  std::string shown;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    const bool c1 = c == 0xc2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(path[i + 1]) <= 0x9f;
    if (c < 0x20 || c == 0x7f) {
      shown += fmt::format("\\u{:04x}", c);
    } else if (c1) {
      shown += fmt::format("\\u{:04x}", static_cast<unsigned char>(path[++i]));
    } else {
      shown += path[i];
    }
  }
  return platform::make_error(fmt::format("Path not allowed: {}", shown));
}

// The order of the guards matters: a rate limit that passes has already stored its time, so a call
// refused by a later guard still uses up the interval.
platform::Status check_guards(const CommandSpec& spec, const Args& args, RateLimiter& limiter,
                              const UserPaths& paths) {
  for (const auto& guard : spec.guards) {
    platform::Status r;
    switch (guard.kind) {
      case Guard::Kind::rate_limit: r = limiter.check(guard.key); break;
      case Guard::Kind::identifier: r = check_identifier(spec, args, guard); break;
      case Guard::Kind::packaging: r = check_packaging(); break;
      case Guard::Kind::one_of: r = check_one_of(args.text(guard.key), guard.name, guard.allowed); break;
      // A path with a control character (a NUL above all, where the system would end it) names
      // no file the user chose, whatever its start.
      case Guard::Kind::written_file:
        // Here guard.name is the purpose the file was recorded under. An absent or empty path
        // passes, as it names no file.
        if (auto p = path_argument(args, guard.key); p && (has_control_character(*p) || !paths.written(guard.name, *p))) {
          r = path_not_allowed(*p);
        }
        break;
      case Guard::Kind::picked_path:
        if (auto p = path_argument(args, guard.key); p && (has_control_character(*p) || !paths.picked(*p))) {
          r = path_not_allowed(*p);
        }
        break;
      case Guard::Kind::names_thing: r = check_names_thing(args, guard); break;
      case Guard::Kind::normal_form: r = check_normal_form(spec, args, guard); break;
      case Guard::Kind::nonzero:
        // The value is looked for as unsigned, then as signed; an absent optional one matches
        // neither and passes.
        if (const auto* n = std::get_if<std::uint64_t>(&args.value(guard.key)); n && *n == 0) {
          r = platform::make_error(fmt::format("{} must be greater than 0", guard.name));
        } else if (const auto* i = std::get_if<std::int64_t>(&args.value(guard.key)); i && *i == 0) {
          r = platform::make_error(fmt::format("{} must be greater than 0", guard.name));
        }
        break;
    }
    if (!r.ok()) return r;
  }
  return {};
}

}  // namespace dispatch
