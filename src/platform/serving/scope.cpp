/*
 * Decides at run time whether a file path lies within a scope. Folder variables are expanded once,
 * when a PathScope is built, into globs over resolved folders; each check then resolves the path
 * the same way, so links on either side agree. Deny patterns are tried first and beat both the
 * initial allow list and later grants. A mutex covers the lists while grants are added or read.
 */
#include "platform/serving/scope.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/serving/glob.hpp"
#include "platform/core/log.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

// A variable set to an empty text counts as unset and gives the fallback.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

// XDG user folders from user-dirs.dirs in the XDG configuration home, e.g. XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string user_dir(const std::string& home, const std::string& config_home, const std::string& key,
                     const std::string& fallback) {
  std::ifstream in(config_home + "/user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home /home/u, $HOME/Docs becomes /home/u/Docs (5 is the length of $HOME). A value that
    // is still not absolute is skipped, and the search goes on to later lines.
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    if (!v.empty() && v.front() == '/') return v;
  }
  return home + "/" + fallback;
}

// A path holding a NUL or another control character names no file of the scope: the system would
// cut it at the NUL, so what is checked and what is opened could differ.
bool has_control(const std::string& path) {
  return std::any_of(path.begin(), path.end(), [](char ch) {
    // Where char is signed, bytes of UTF-8 letters are negative and would count as control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

}  // namespace

fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  auto p = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return p;
}

PathVars PathVars::from_environment(std::string_view app_identifier) {
  PathVars v;
  const std::string home = env_or("HOME", "/");
  const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
  const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
  const std::string id(app_identifier);
  v.folders["HOME"] = home;
  v.folders["APPDATA"] = data + "/" + id;
  v.folders["APPLOCALDATA"] = data + "/" + id;
  v.folders["APPCONFIG"] = config + "/" + id;
  v.folders["TEMP"] = env_or("TMPDIR", "/tmp");
  v.folders["DOCUMENT"] = user_dir(home, config, "XDG_DOCUMENTS_DIR", "Documents");
  v.folders["DOWNLOAD"] = user_dir(home, config, "XDG_DOWNLOAD_DIR", "Downloads");
  v.folders["PICTURE"] = user_dir(home, config, "XDG_PICTURES_DIR", "Pictures");
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  v.folders["RESOURCE"] = ec ? std::string("/nonexistent-resource-folder") : exe.parent_path().string();
  return v;
}

PathScope::PathScope(ScopePatterns patterns, PathVars vars) : vars_(std::move(vars)) {
  for (const auto& p : patterns.allow) allow_.push_back(expand(p));
  for (const auto& p : patterns.deny) deny_.push_back(expand(p));
}

// "$NAME/rest" -> escaped(resolved folder) + "/rest". An unknown variable gives a pattern that
// matches nothing (a relative text never equals an absolute path).
std::string PathScope::expand(const std::string& pattern) const {
  if (pattern.empty() || pattern.front() != '$') return pattern;
  const auto slash = pattern.find('/');
  const std::string name = pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const auto it = vars_.folders.find(name);
  if (it == vars_.folders.end()) {
    log::linef("[SCOPE] unknown folder variable in {}", pattern);
    return "\\$unknown";
  }
  std::string folder = resolved_path(it->second).string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Only the folder is escaped: glob characters in its real name stay literal, those in the rest
  // keep their meaning.
  return glob_escape(folder) + (slash == std::string::npos ? "" : pattern.substr(slash));
}

// Takes no lock itself: callers hold mutex_. An empty list matches nothing.
bool PathScope::matches_any(const std::vector<std::string>& patterns, const std::string& path) const {
  for (const auto& p : patterns) {
    if (glob_match(p, path, GlobMode::path)) return true;
  }
  return false;
}

bool PathScope::is_allowed(const fs::path& path) const {
  if (!path.is_absolute() || has_control(path.native())) return false;
  // A deny pattern may name a link: with /a/link leading to /b, /a/link/x is caught as written
  // though it resolves to /b/x. The allow side sees only the resolved form, so a link inside an
  // allowed folder does not by itself open its target.
  const std::string written = path.lexically_normal().string();
  const std::string real = resolved_path(path).string();
  std::lock_guard lock(mutex_);
  if (matches_any(deny_, written) || matches_any(deny_, real)) return false;
  return matches_any(allow_, real) || matches_any(granted_, real);
}

bool PathScope::is_granted(const fs::path& path) const {
  if (!path.is_absolute() || has_control(path.native())) return false;
  const std::string written = path.lexically_normal().string();
  const std::string real = resolved_path(path).string();
  std::lock_guard lock(mutex_);
  if (matches_any(deny_, written) || matches_any(deny_, real)) return false;
  return matches_any(granted_, real);
}

// The name is escaped, so picking a file called a*.txt grants that file alone. Deny patterns still
// win over the grant.
void PathScope::allow_file(const fs::path& path) {
  if (has_control(path.native())) return;
  const std::string p = glob_escape(resolved_path(path).string());
  std::lock_guard lock(mutex_);
  granted_.push_back(p);
}

void PathScope::allow_directory(const fs::path& path, bool recursive) {
  if (has_control(path.native())) return;
  std::string p = glob_escape(resolved_path(path).string());
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::lock_guard lock(mutex_);
  granted_.push_back(p);
  granted_.push_back(p + (recursive ? "/**" : "/*"));
}

}  // namespace platform
