#pragma once
// A file scope at run time: glob patterns whose leading folder variable ($HOME, $APPDATA, ...)
// is replaced by its folder, the deny side winning, and an allow side that grows while the
// program runs (paths picked in a dialog). Thread-safe.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serving/security_policy.hpp"

namespace platform {

// The folders the pattern variables stand for, by name without the "$".
struct PathVars {
  std::map<std::string, std::string> folders;

  // This user's folders on Linux: HOME, APPDATA and APPLOCALDATA ($XDG_DATA_HOME or
  // ~/.local/share, then the application identifier), APPCONFIG, RESOURCE (the executable's
  // folder), TEMP, DOCUMENT, DOWNLOAD, PICTURE.
  static PathVars from_environment(std::string_view app_identifier);
};

class PathScope {
 public:
  PathScope(ScopePatterns patterns, PathVars vars);

  // True when the path is absolute, holds no control character (a NUL above all), lies inside an
  // allow pattern and inside no deny pattern.
  // The check runs on the path with symbolic links and "." / ".." resolved (as far as it
  // exists), and the deny side also on the path as written.
  bool is_allowed(const std::filesystem::path& path) const;

  // Scope growth: one file, or a folder (with everything beneath it when recursive, otherwise
  // its direct entries).
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);

  // As is_allowed, but only by what the scope grew by at run time (the patterns it was built
  // with do not count).
  bool is_granted(const std::filesystem::path& path) const;

 private:
  std::string expand(const std::string& pattern) const;
  bool matches_any(const std::vector<std::string>& patterns, const std::string& path) const;

  mutable std::mutex mutex_;
  std::vector<std::string> allow_;  // expanded
  std::vector<std::string> granted_;  // added at run time
  std::vector<std::string> deny_;
  PathVars vars_;
};

// The path with links resolved as far as it exists and the rest normalized.
std::filesystem::path resolved_path(const std::filesystem::path& path);

}  // namespace platform
