#include "updates/places.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"

namespace updates {
namespace {

// The version file is a short text; anything larger is no version file.
constexpr std::uintmax_t kMaxVersionFileBytes = 64 * 1024;

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  const std::string text(v);
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::mutex& rename_mutex() {
  static std::mutex m;
  return m;
}
RenameFn& rename_slot() {
  static RenameFn fn;
  return fn;
}

CopyHook& copy_hook_slot() {
  static CopyHook fn;
  return fn;
}

void after_copy(const fs::path& copied) {
  CopyHook fn;
  {
    std::lock_guard lock(rename_mutex());
    fn = copy_hook_slot();
  }
  if (fn) fn(copied);
}

void do_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
  RenameFn fn;
  {
    std::lock_guard lock(rename_mutex());
    fn = rename_slot();
  }
  if (fn) return fn(from, to, ec);
  fs::rename(from, to, ec);
}

platform::Error fs_error(const std::error_code& ec) { return platform::make_error(ec.message()); }

// Decodes the code point that starts at i (valid UTF-8 assumed); its length in `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t cp = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

// Unicode's White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void copy_link(const fs::path& source, const fs::path& target, std::error_code& ec) {
  const fs::path to = fs::read_symlink(source, ec);
  if (ec) return;
  fs::create_symlink(to, target, ec);
}

void remove_path(const fs::path& p, bool folder, std::error_code& ec) {
  if (folder) {
    fs::remove_all(p, ec);
  } else {
    fs::remove(p, ec);
  }
}

platform::Status copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fs_error(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return fs_error(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) return fs_error(ec);
    if (fs::is_symlink(st)) {
      copy_link(from, to, ec);
    } else if (fs::is_directory(st)) {
      if (auto sub = copy_tree(from, to); !sub) return sub;
      fs::permissions(to, st.permissions(), ec);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (!ec) {
        if (auto flushed = flush_path(to, false); !flushed) return flushed;
      }
    } else {
      return platform::make_error(fmt::format("{} is neither a file, a folder nor a link", bridge::display_path(from)));
    }
    if (ec) return fs_error(ec);
    after_copy(to);
  }
  if (ec) return fs_error(ec);
  return flush_path(target, true);
}

fs::path parent_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// Copies source to a partial copy beside the target, flushed, then renames it into place.
platform::Status copy_into_place(const fs::path& source, const fs::path& target, bool folder) {
  const fs::path partial = parent_of(target) / partial_name(target.filename().string());
  std::error_code ec;
  if (present(partial)) {
    remove_path(partial, true, ec);
    if (ec) return fs_error(ec);
  }
  platform::Status copied;
  if (folder) {
    copied = copy_tree(source, partial);
  } else {
    const fs::file_status st = fs::symlink_status(source, ec);
    if (!ec && fs::is_symlink(st)) {
      copy_link(source, partial, ec);
    } else if (!ec) {
      fs::copy_file(source, partial, ec);
      if (!ec) copied = flush_path(partial, false);
    }
    if (ec) copied = fs_error(ec);
  }
  if (copied) {
    fs::rename(partial, target, ec);
    if (ec) copied = fs_error(ec);
  }
  if (!copied) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return copied;
  }
  return flush_path(parent_of(target), true);
}

platform::Status move(const fs::path& source, const fs::path& target, bool folder) {
  std::error_code ec;
  do_rename(source, target, ec);
  if (!ec) {
    if (auto flushed = flush_path(parent_of(target), true); !flushed) return flushed;
    return flush_path(parent_of(source), true);
  }
  if (ec != std::errc::cross_device_link) return fs_error(ec);
  if (auto copied = copy_into_place(source, target, folder); !copied) return copied;
  remove_path(source, folder, ec);
  if (ec) return fs_error(ec);
  return {};
}

constexpr std::string_view kJournalRunning = "installing";
constexpr std::string_view kJournalComplete = "complete";
constexpr std::string_view kJournalAdded = "added ";

}  // namespace

bool present(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

std::optional<fs::path> program_dir() {
  const auto host = bridge::current_host();
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

fs::path updates_dir_path() {
  fs::path base;
  if (auto local = env_text("LOCALAPPDATA")) {
    base = *local;
  } else if (auto xdg = env_text("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env_text("HOME")) {
    base = fs::path(*home) / ".local" / "share";
  } else {
    base = fs::path(".") / ".local" / "share";
  }
  return base / "Velms" / "updates";
}

platform::Result<fs::path> updates_dir() {
  const fs::path dir = updates_dir_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return platform::make_error(fmt::format("Failed to create updates directory: {}", ec.message()));
  return dir;
}

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, start, len))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string read_backend_version() {
  const auto dir = program_dir();
  if (!dir) return std::string(kDefaultVersion);
  const fs::path file = *dir / kBackendPart.name / kVersionFile;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxVersionFileBytes) return std::string(kDefaultVersion);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string(kDefaultVersion);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad() || !platform::is_valid_utf8(text)) return std::string(kDefaultVersion);
  return trim_unicode_space(text);
}

bool is_heavy_bundle() {
  const auto dir = program_dir();
  return dir && present(*dir / kBackendPart.name / kBackendExecutable);
}

platform::Status flush_path(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return fs_error(std::error_code(errno, std::generic_category()));
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    break;
  }
  ::close(fd);
  // A file system that cannot flush a folder says so with EINVAL; there is nothing more to do.
  if (err && !(folder && err == EINVAL)) return fs_error(std::error_code(err, std::generic_category()));
  return {};
}

platform::Status flush_tree(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fs_error(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fs_error(ec);
    const fs::file_status st = fs::symlink_status(it->path(), ec);
    if (ec) return fs_error(ec);
    platform::Status flushed;
    if (fs::is_directory(st)) {
      flushed = flush_tree(it->path());
    } else if (fs::is_regular_file(st)) {
      flushed = flush_path(it->path(), false);
    }
    if (!flushed) return flushed;
  }
  if (ec) return fs_error(ec);
  return flush_path(root, true);
}

platform::Status write_install_journal(const fs::path& folder, const InstallJournal& journal) {
  std::string text(journal.complete ? kJournalComplete : kJournalRunning);
  text += '\n';
  for (const std::string& name : journal.added) text += fmt::format("{}{}\n", kJournalAdded, name);
  const fs::path target = folder / kInstallJournal;
  const fs::path partial = folder / partial_name(kInstallJournal);
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return platform::make_error(fmt::format("{} could not be written", bridge::display_path(partial)));
    }
  }
  platform::Status st = flush_path(partial, false);
  std::error_code ec;
  if (st) {
    fs::rename(partial, target, ec);
    if (ec) st = fs_error(ec);
  }
  if (!st) {
    fs::remove(partial, ec);
    return st;
  }
  return flush_path(folder, true);
}

std::optional<InstallJournal> read_install_journal(const fs::path& folder) {
  const fs::path file = folder / kInstallJournal;
  if (!present(file)) return std::nullopt;
  InstallJournal journal;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kJournalComplete) {
    journal.complete = false;
    if (line != kJournalRunning) return journal;  // damaged: nothing is known to be whole
  } else {
    journal.complete = true;
  }
  while (std::getline(in, line)) {
    if (line.rfind(kJournalAdded, 0) == 0) journal.added.push_back(line.substr(kJournalAdded.size()));
  }
  return journal;
}

bool restore_parts(const fs::path& folder, const std::vector<std::string>& added) {
  bool whole = true;
  for (auto it = kPackagedParts.rbegin(); it != kPackagedParts.rend(); ++it) {
    const PackagedPart& part = *it;
    const fs::path current = folder / part.name;
    const fs::path backup = folder / backup_name(part);
    std::error_code ec;
    if (present(backup)) {
      if (present(current)) remove_path(current, part.folder, ec);
      if (!ec) fs::rename(backup, current, ec);
    } else if (std::find(added.begin(), added.end(), part.name) != added.end() && present(current)) {
      remove_path(current, part.folder, ec);
    }
    if (ec) {
      whole = false;
      platform::log::linef("[UPDATE] Could not restore {}: {}", part.name, ec.message());
    }
  }
  (void)flush_path(folder, true);
  return whole;
}

bool cleanup_old_files_in(const fs::path& folder) {
  std::error_code ec;
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path partial = folder / partial_name(part.name);
    if (present(partial)) fs::remove_all(partial, ec);
  }
  if (present(folder / partial_name(kInstallJournal))) fs::remove(folder / partial_name(kInstallJournal), ec);
  const auto journal = read_install_journal(folder);
  if (journal && !journal->complete) {
    // An installation was cut short: what stands under the parts' names may be half copied.
    if (restore_parts(folder, journal->added)) {
      fs::remove(folder / kInstallJournal, ec);
      (void)flush_path(folder, true);
    }
    return true;
  }
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path current = folder / part.name;
    const fs::path backup = folder / backup_name(part);
    if (!present(backup)) continue;
    if (!present(current)) {
      // Moved aside and never replaced: the backup is the only copy of the part.
      fs::rename(backup, current, ec);
    } else {
      remove_path(backup, part.folder, ec);
    }
  }
  if (journal) fs::remove(folder / kInstallJournal, ec);
  (void)flush_path(folder, true);
  return true;
}

void remove_self_update_leftovers(const fs::path& program) {
  if (!program.has_filename() || !program.has_parent_path()) return;
  // The names the self-update's installer writes its copy to (see AppImageInstaller::install).
  const std::string prefix = program.filename().string() + ".";
  constexpr std::string_view suffix = ".update";
  std::error_code ec;
  fs::directory_iterator it(program.parent_path(), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 8 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string_view digits = std::string_view(name).substr(prefix.size(), 8);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) continue;
    std::error_code st_ec;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), st_ec))) continue;
    std::error_code rm;
    fs::remove(it->path(), rm);
  }
}

void remove_update_leftovers(const fs::path& updates_folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(updates_folder, ec))) return;
  fs::remove_all(updates_folder / "staging", ec);
  fs::directory_iterator it(updates_folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code st_ec;
    if (p.extension() != ".part" || !fs::is_regular_file(fs::symlink_status(p, st_ec))) continue;
    std::error_code rm;
    fs::remove(p, rm);
  }
}

bool cleanup_old_files() {
  if (auto appimage = env_text("APPIMAGE"); appimage && fs::path(*appimage).is_absolute()) {
    remove_self_update_leftovers(*appimage);
  }
  const auto dir = program_dir();
  if (!dir) return false;
  return cleanup_old_files_in(*dir);
}

platform::Status copy_dir_recursive(const fs::path& source, const fs::path& target) { return copy_tree(source, target); }

platform::Status move_dir(const fs::path& source, const fs::path& target) { return move(source, target, true); }
platform::Status move_file(const fs::path& source, const fs::path& target) { return move(source, target, false); }

RenameFn set_rename_for_moves(RenameFn rename) {
  std::lock_guard lock(rename_mutex());
  return std::exchange(rename_slot(), std::move(rename));
}

CopyHook set_copy_hook_for_moves(CopyHook hook) {
  std::lock_guard lock(rename_mutex());
  return std::exchange(copy_hook_slot(), std::move(hook));
}

}  // namespace updates
