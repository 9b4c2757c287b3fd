#include "updates/places.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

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


platform::Error errno_error(int err) { return platform::make_error(errno_text(err)); }

fs::path parent_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

void do_rename(const fs::path& from, const fs::path& to, std::error_code& ec) { platform::durable::rename_for_moves(from, to, ec); }

using platform::durable::copy_whole;
using platform::durable::rename_flushed;

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

constexpr std::string_view kJournalRunning = "installing";
constexpr std::string_view kJournalComplete = "complete";
constexpr std::string_view kJournalAdded = "added ";
constexpr std::string_view kJournalVersion = "version ";
// A version the journal names: a short text of printable ASCII (what a version file holds).
constexpr std::size_t kMaxJournalVersion = 64;
bool journal_version_ok(std::string_view version) {
  if (version.empty() || version.size() > kMaxJournalVersion) return false;
  for (const char c : version) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}
// A journal holds a few short lines; anything larger is no journal this program wrote.
constexpr off_t kMaxJournalBytes = 4096;
constexpr std::string_view kNotWhole = " is not a whole backup";

std::mutex& problem_mutex() {
  static std::mutex m;
  return m;
}
std::string& problem_slot() {
  static std::string problem;
  return problem;
}
std::string& notice_slot() {
  static std::string notice;
  return notice;
}

const PackagedPart* part_named(std::string_view name) {
  for (const PackagedPart& part : kPackagedParts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

// A line as written, a line end's carriage return and trailing spaces or tabs not counted.
std::string_view trimmed_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

std::string quoted(std::string_view text) {
  std::string out;
  // Only printable ASCII: the text goes to the screen, and the journal's bytes may be anything.
  for (const char c : text.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
  return "'" + out + (text.size() > 40 ? "...'" : "'");
}

}  // namespace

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

std::optional<std::string> read_version_in(const fs::path& backend_folder) {
  const auto read = platform::durable::read_regular_file(backend_folder / kVersionFile, static_cast<std::size_t>(kMaxVersionFileBytes));
  if (read.kind != platform::durable::ReadOutcome::Kind::read || !platform::is_valid_utf8(read.bytes)) return std::nullopt;
  return trim_unicode_space(read.bytes);
}

std::string read_backend_version() {
  const auto dir = program_dir();
  if (!dir) return std::string(kDefaultVersion);
  return read_version_in(*dir / kBackendPart.name).value_or(std::string(kDefaultVersion));
}

bool is_heavy_bundle() {
  const auto dir = program_dir();
  return dir && present(*dir / kBackendPart.name / kBackendExecutable);
}

platform::Status write_install_journal(const fs::path& folder, const InstallJournal& journal) {
  std::string text(journal.complete ? kJournalComplete : kJournalRunning);
  text += '\n';
  for (const std::string& name : journal.added) text += fmt::format("{}{}\n", kJournalAdded, name);
  if (journal_version_ok(journal.version)) text += fmt::format("{}{}\n", kJournalVersion, journal.version);
  const fs::path target = folder / kInstallJournal;
  platform::durable::ReplaceOptions options;
  options.suffix = ".partial";
  options.fixed_name = true;
  options.keep_mode = false;
  options.folder_flush_counts = true;
  if (const auto failed = platform::durable::replace_file(target, text, options)) {
    return platform::make_error(
        fmt::format("{} could not be written: {}", bridge::display_path(folder / partial_name(kInstallJournal)), failed.text()));
  }
  return {};
}

JournalRead read_install_journal(const fs::path& folder) {
  const fs::path file = folder / kInstallJournal;
  JournalRead out;
  auto unreadable = [&](std::string why) {
    out.state = JournalRead::State::unreadable;
    out.why = std::move(why);
    return out;
  };
  // Never through a link, and never waiting for a writer (a FIFO).
  using Kind = platform::durable::ReadOutcome::Kind;
  const auto read = platform::durable::read_regular_file(file, static_cast<std::size_t>(kMaxJournalBytes), false);
  if (read.kind == Kind::missing) return out;
  if (read.kind == Kind::folder || read.kind == Kind::not_regular) return unreadable("is not a file");
  if (read.kind != Kind::read) return unreadable(read.why());
  const std::string& text = read.bytes;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(trimmed_line(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return unreadable("is empty");
  if (lines[0] == kJournalComplete) {
    out.journal.complete = true;
  } else if (lines[0] != kJournalRunning) {
    return unreadable(fmt::format("is damaged (its first line reads {})", quoted(lines[0])));
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.rfind(kJournalVersion, 0) == 0 && out.journal.version.empty() &&
        journal_version_ok(line.substr(kJournalVersion.size()))) {
      out.journal.version = std::string(line.substr(kJournalVersion.size()));
      continue;
    }
    const PackagedPart* part = line.rfind(kJournalAdded, 0) == 0 ? part_named(line.substr(kJournalAdded.size())) : nullptr;
    // Only a support folder can be new: the backend and the program file are only ever replaced.
    if (!part || part->required) return unreadable(fmt::format("is damaged (line {} reads {})", i + 1, quoted(line)));
    out.journal.added.emplace_back(part->name);
  }
  out.state = JournalRead::State::read;
  return out;
}

bool backup_is_whole(const PackagedPart& part, const fs::path& backup) {
  struct stat st {};
  if (::lstat(backup.c_str(), &st) != 0) return false;
  if (!part.folder) return S_ISREG(st.st_mode) && st.st_size > 0;
  if (!S_ISDIR(st.st_mode)) return false;
  // The backend's folder is only whole with the backend in it.
  return !part.required || present(backup / kBackendExecutable);
}

platform::Status put_new_beside(const fs::path& fresh, const fs::path& beside, bool folder) {
  std::error_code ec;
  if (present(beside)) {
    fs::remove_all(beside, ec);
    if (ec) return fs_error(ec);
  }
  do_rename(fresh, beside, ec);
  if (ec == std::errc::cross_device_link) return copy_whole(fresh, beside, folder);
  if (ec) return fs_error(ec);
  return flush_path(parent_of(beside), true);
}

platform::Status keep_file_backup(const fs::path& current, const fs::path& backup) {
  if (::link(current.c_str(), backup.c_str()) == 0) return flush_path(parent_of(backup), true);
  const int err = errno;
  if (err == EEXIST || err == ENOENT || err == EROFS || err == ENOSPC || err == EDQUOT || err == EACCES) return errno_error(err);
  // A file system without hard links: a whole copy, renamed to the backup's name once complete.
  const fs::path partial = parent_of(backup) / partial_name(backup.filename().string());
  ::unlink(partial.c_str());
  if (auto copied = copy_whole(current, partial, false); !copied) return copied;
  if (auto renamed = rename_flushed(partial, backup); !renamed) {
    ::unlink(partial.c_str());
    return renamed;
  }
  return {};
}

platform::Status replace_with(const fs::path& beside, const fs::path& target) { return rename_flushed(beside, target); }

std::string update_problem() {
  std::lock_guard lock(problem_mutex());
  return problem_slot();
}

void set_update_problem(std::string problem) {
  std::lock_guard lock(problem_mutex());
  problem_slot() = std::move(problem);
}

std::string update_notice() {
  std::lock_guard lock(problem_mutex());
  return notice_slot();
}

void set_update_notice(std::string notice) {
  std::lock_guard lock(problem_mutex());
  notice_slot() = std::move(notice);
}

std::string undo_problem_text(const fs::path& folder, const std::string& cause) {
  if (cause.find(kNotWhole) != std::string::npos) {
    return fmt::format(
        "The last update could not be finished or undone: {}. Velms has left every file as it is; install Velms "
        "again to be sure that every part of it is whole.",
        cause);
  }
  return fmt::format(
      "The last update could not be finished or undone: {}. Velms runs with its files as they are; make sure that the "
      "folder {} can be written to, then start Velms again to undo the update.",
      cause, bridge::display_path(folder));
}

namespace {

// Puts one part back as it was before the installation (see restore_parts).
platform::Status restore_part(const fs::path& folder, const PackagedPart& part, const std::vector<std::string>& added) {
  const fs::path current = folder / part.name;
  const fs::path backup = folder / backup_name(part);
  const fs::path aside = folder / partial_name(part.name);
  auto failed = [&](std::string_view what, int err) {
    return platform::make_error(fmt::format("{} could not be {}: {}", part.name, what, errno_text(err)));
  };
  std::error_code ec;
  if (present(backup)) {
    if (!part.folder) {
      // The backup is a link to the file still in place (the new one never came): only the link goes.
      if (same_file(backup, current)) {
        if (::unlink(backup.c_str()) != 0) return failed("put back", errno);
        return flush_path(folder, true);
      }
      // One rename over the part: the program file is there at every moment.
      if (::rename(backup.c_str(), current.c_str()) != 0) return failed("put back", errno);
      return flush_path(folder, true);
    }
    // A folder cannot be renamed over another: what stands there moves aside first (and goes).
    if (present(current)) {
      if (present(aside)) fs::remove_all(aside, ec);
      if (ec) return failed("put back", ec.value());
      if (::rename(current.c_str(), aside.c_str()) != 0) return failed("put back", errno);
    }
    if (::rename(backup.c_str(), current.c_str()) != 0) return failed("put back", errno);
    if (auto flushed = flush_path(folder, true); !flushed) return flushed;
    fs::remove_all(aside, ec);
    return {};
  }
  if (part.required || std::find(added.begin(), added.end(), part.name) == added.end() || !present(current)) return {};
  // A part this installation brought: it goes.
  if (present(aside)) fs::remove_all(aside, ec);
  if (!ec && ::rename(current.c_str(), aside.c_str()) != 0) return failed("removed", errno);
  if (ec) return failed("removed", ec.value());
  (void)flush_path(folder, true);
  fs::remove_all(aside, ec);
  return {};
}

void remove_partials(const fs::path& folder) {
  std::error_code ec;
  for (const PackagedPart& part : kPackagedParts) {
    for (const std::string& name : {partial_name(part.name), partial_name(backup_name(part))}) {
      if (present(folder / name)) fs::remove_all(folder / name, ec);
    }
  }
  if (present(folder / partial_name(kInstallJournal))) fs::remove(folder / partial_name(kInstallJournal), ec);
  if (present(folder / partial_name(kTrialRecord))) fs::remove(folder / partial_name(kTrialRecord), ec);
}

constexpr std::string_view kTrialFirstLine = "trial";
constexpr std::string_view kTrialFailures = "failures ";
// A count past this is no count this program wrote.
constexpr int kMaxTrialFailures = 99;

// The trial's record as read: none, read, or unreadable (anything this program never writes).
struct TrialRead {
  enum class State { none, read, unreadable } state = State::none;
  TrialRecord record;
  // Unreadable for what it is (a folder, a link, a FIFO...): what it is; empty for a file.
  std::string not_file;
};
TrialRead read_trial_record(const fs::path& folder) {
  TrialRead out;
  using Kind = platform::durable::ReadOutcome::Kind;
  const auto read = platform::durable::read_regular_file(folder / kTrialRecord, static_cast<std::size_t>(kMaxJournalBytes), false);
  if (read.kind == Kind::missing) return out;
  out.state = TrialRead::State::unreadable;
  if (read.kind == Kind::folder || read.kind == Kind::not_regular || read.kind == Kind::link) out.not_file = read.why();
  if (read.kind != Kind::read) return out;
  std::vector<std::string_view> lines;
  const std::string& text = read.bytes;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (const auto line = trimmed_line(std::string_view(text).substr(at, end - at)); !line.empty()) lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty() || lines[0] != kTrialFirstLine) return out;
  TrialRecord record;
  bool counted = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.rfind(kJournalVersion, 0) == 0 && record.version.empty() && journal_version_ok(line.substr(kJournalVersion.size()))) {
      record.version = std::string(line.substr(kJournalVersion.size()));
    } else if (line.rfind(kTrialFailures, 0) == 0 && !counted) {
      const std::string_view digits = line.substr(kTrialFailures.size());
      if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return out;
      }
      record.failures = std::stoi(std::string(digits));
      counted = true;
    } else {
      return out;
    }
  }
  if (!counted) return out;
  out.state = TrialRead::State::read;
  out.record = std::move(record);
  return out;
}

// Removes the trial's record, flushed: once it is gone the trial is over.
platform::Status remove_trial_record(const fs::path& folder) {
  const fs::path record = folder / kTrialRecord;
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
    return platform::make_error(fmt::format("{} could not be removed: {}", bridge::display_path(record), errno_text(errno)));
  }
  return flush_path(folder, true);
}

// What runs once an installation was undone, as the update screen names it.
std::string version_running_text(const fs::path& folder) {
  const std::optional<std::string> runs = read_version_in(folder / kBackendPart.name);
  return runs && journal_version_ok(*runs) && *runs != kDefaultVersion ? *runs : std::string("the earlier version");
}
std::string update_named(std::string_view version) {
  return version.empty() ? std::string("The last update") : fmt::format("The update to {}", version);
}
std::string failed_trial_notice(const fs::path& folder, std::string_view version) {
  return fmt::format("{} failed to start twice in a row and was undone; {} runs.", update_named(version), version_running_text(folder));
}

// The notice kept on disk, flushed; a failure is logged (the notice is still told in this run).
void keep_notice_file(const fs::path& folder, const std::string& notice) {
  platform::durable::ReplaceOptions options;
  options.suffix = ".partial";
  options.fixed_name = true;
  options.keep_mode = false;
  options.folder_flush_counts = true;
  if (const auto failed = platform::durable::replace_file(folder / kUpdateNoticeFile, notice + "\n", options)) {
    platform::log::linef("[UPDATE] The update's notice could not be kept in {}: {}", bridge::display_path(folder / kUpdateNoticeFile),
                         failed.text());
  }
}

// The notice kept on disk by a put-back, told in this run; nothing when there is none (or it is
// not one this program writes: a regular file of one line of text).
void tell_notice_file(const fs::path& folder) {
  const auto read = platform::durable::read_regular_file(folder / kUpdateNoticeFile, 4096, false);
  if (read.kind != platform::durable::ReadOutcome::Kind::read) return;
  std::string_view line = read.bytes;
  if (line.ends_with('\n')) line.remove_suffix(1);
  line = trimmed_line(line);
  if (line.empty() || line.find('\n') != std::string_view::npos || !platform::is_valid_utf8(line)) return;
  set_update_notice(std::string(line));
}

void remove_notice_file(const fs::path& folder) {
  const fs::path notice = folder / kUpdateNoticeFile;
  if (::unlink(notice.c_str()) == 0) (void)flush_path(folder, true);
}

// The version kept by a trial that failed twice put back (see put_back_failed_trial).
void put_back_locked(const fs::path& folder, const InstallJournal& journal, const TrialRecord& record) {
  // What the screen is told, on disk before anything changes: the version whose backup is put back.
  {
    const std::string version = record.version.empty() ? journal.version : record.version;
    const std::optional<std::string> back = read_version_in(folder / backup_name(kBackendPart));
    const std::string runs = back && journal_version_ok(*back) && *back != kDefaultVersion ? *back : std::string("the earlier version");
    keep_notice_file(folder, fmt::format("{} failed to start twice in a row and was undone; {} runs.", update_named(version), runs));
  }
  InstallJournal running = journal;
  running.complete = false;
  // From here on every start, of this version or of the one put back, undoes the installation.
  if (auto marked = write_install_journal(folder, running); !marked) {
    platform::log::linef("[UPDATE] The version on trial could not be put back: {}", marked.error_text());
    set_update_problem(undo_problem_text(folder, marked.error_text()));
    return;
  }
  if (auto undone = restore_parts(folder, journal.added); !undone) {
    set_update_problem(undo_problem_text(folder, undone.error_text()));
    return;
  }
  std::error_code ec;
  fs::remove(folder / kInstallJournal, ec);
  (void)flush_path(folder, true);
  (void)remove_trial_record(folder);
  const std::string version = record.version.empty() ? journal.version : record.version;
  platform::log::linef("[UPDATE] The new backend failed to start twice in a row; the earlier version in {} is back",
                       bridge::display_path(folder));
  set_update_problem({});
  set_update_notice(failed_trial_notice(folder, version));
}

}  // namespace
void update_notice_told(const fs::path& folder) {
  if (update_notice().empty()) return;
  remove_notice_file(folder);
}

void forget_update_notice(const fs::path& folder) {
  set_update_notice({});
  remove_notice_file(folder);
}

platform::Status restore_parts(const fs::path& folder, const std::vector<std::string>& added) {
  // A backup that is not whole is not put back, and then nothing else is either: the folder would
  // be left mixed, or a part lost.
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path backup = folder / backup_name(part);
    if (present(backup) && !backup_is_whole(part, backup)) {
      auto error = platform::make_error(fmt::format("{}{}", backup_name(part), kNotWhole));
      platform::log::linef("[UPDATE] Could not restore {}: {}", part.name, error.message);
      return error;
    }
  }
  remove_partials(folder);
  platform::Status first;
  for (auto it = kPackagedParts.rbegin(); it != kPackagedParts.rend(); ++it) {
    platform::Status st = restore_part(folder, *it, added);
    if (!st) {
      platform::log::linef("[UPDATE] Could not restore {}: {}", it->name, st.error_text());
      if (first) first = st;
    }
  }
  (void)flush_path(folder, true);
  return first;
}

bool lock_lets_go_on(const platform::durable::FolderLock& lock, const fs::path& folder, std::string_view step) {
  if (lock.state() == platform::durable::FolderLock::State::busy) return false;
  if (lock.state() == platform::durable::FolderLock::State::failed) {
    platform::log::linef("[UPDATE] The program folder {} cannot be locked ({}); {} goes on without the lock",
                         bridge::display_path(folder), errno_text(lock.error()), step);
  }
  return true;
}

bool cleanup_old_files_locked(const fs::path& folder, const platform::durable::FolderLock& lock, bool end_trial) {
  // Only under the folder's lock as the caller took it: never while another process holds it.
  if (lock.state() == platform::durable::FolderLock::State::busy) {
    platform::log::linef("[UPDATE] Another Velms process is changing {}; its files are left as they are",
                         bridge::display_path(folder));
    return false;
  }
  // A put-back's notice not told yet (its process may have ended at any step of it).
  tell_notice_file(folder);
  const JournalRead read = read_install_journal(folder);
  if (read.state == JournalRead::State::unreadable) {
    // Nothing is known about what stands under the parts' names: every file stays as it is.
    const std::string journal = bridge::display_path(folder / kInstallJournal);
    platform::log::linef("[UPDATE] The installation's record {} {}; every file is left as it is", journal, read.why);
    set_update_problem(fmt::format(
        "The last update could not be finished or undone: its record {} {}. Velms has left every file as it is; "
        "install Velms again to be sure that every part of it is whole.",
        journal, read.why));
    return true;
  }
  std::error_code ec;
  const TrialRead trial = read_trial_record(folder);
  if (read.state == JournalRead::State::read && !read.journal.complete) {
    // An installation was cut short: what stands under the parts' names may be half copied.
    if (auto undone = restore_parts(folder, read.journal.added); !undone) {
      set_update_problem(undo_problem_text(folder, undone.error_text()));
      return true;
    }
    platform::log::linef("[UPDATE] The last update was cut short before it was finished; the earlier version in {} is back",
                         bridge::display_path(folder));
    fs::remove(folder / kInstallJournal, ec);
    (void)flush_path(folder, true);
    (void)remove_trial_record(folder);
    set_update_problem({});
    // Told on the update screen: the installation's own answer never reached the page. A trial
    // that failed twice was being put back when the process ended.
    if (trial.state == TrialRead::State::read && trial.record.failures >= kTrialFailuresToPutBack) {
      set_update_notice(failed_trial_notice(folder, trial.record.version.empty() ? read.journal.version : trial.record.version));
    } else {
      set_update_notice(fmt::format("{} did not finish and was undone; {} runs.", update_named(read.journal.version),
                                    version_running_text(folder)));
    }
    return true;
  }
  if (read.state == JournalRead::State::read && trial.state != TrialRead::State::none) {
    TrialRecord record = trial.record;
    // A record that is no file can be neither read nor written again: the trial ends with it, and
    // the version that passed the installation's check is kept.
    bool ended_unread = false;
    if (trial.state == TrialRead::State::unreadable && !trial.not_file.empty()) {
      platform::log::linef("[UPDATE] The update's trial record {} cannot be read (it {}): the trial ends and the new version is kept",
                           bridge::display_path(folder / kTrialRecord), trial.not_file);
      fs::remove_all(folder / kTrialRecord, ec);
      if (ec) {
        set_update_problem(undo_problem_text(
            folder, fmt::format("{} could not be removed: {}", bridge::display_path(folder / kTrialRecord), ec.message())));
        return true;
      }
      (void)flush_path(folder, true);
      ended_unread = true;
    } else if (trial.state == TrialRead::State::unreadable) {
      platform::log::linef("[UPDATE] The update's trial record {} cannot be read; its backups stay",
                           bridge::display_path(folder / kTrialRecord));
    }
    if (ended_unread) {
      // Its end goes on as any trial's end: the backups go below.
    } else if (record.failures >= kTrialFailuresToPutBack) {
      remove_partials(folder);
      put_back_locked(folder, read.journal, record);
      return true;
    } else if (!end_trial) {
      // The new version is on trial: the backups stay until its backend has served.
      remove_partials(folder);
      set_update_problem({});
      return true;
    } else if (auto ended = remove_trial_record(folder); !ended) {
      set_update_problem(undo_problem_text(folder, ended.error_text()));
      return true;
    }
  } else if (trial.state != TrialRead::State::none) {
    // Left over by an installation that did not keep its version, or by a trial whose end was cut short.
    (void)remove_trial_record(folder);
  }
  remove_partials(folder);
  std::string put_back_failed;  // the first part that could not be put back, and why
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path current = folder / part.name;
    const fs::path backup = folder / backup_name(part);
    if (!present(backup)) continue;
    if (!present(current)) {
      // Moved aside and never replaced: the backup is the only copy of the part, and it stays.
      if (::rename(backup.c_str(), current.c_str()) != 0) {
        const std::string why = fmt::format("{} could not be put back: {}", part.name, errno_text(errno));
        platform::log::linef("[UPDATE] Could not restore {}: {}", part.name, why);
        if (put_back_failed.empty()) put_back_failed = why;
      }
    } else {
      if (part.folder) {
        fs::remove_all(backup, ec);
      } else {
        fs::remove(backup, ec);
      }
    }
  }
  (void)flush_path(folder, true);
  if (!put_back_failed.empty()) {
    // The journal stays with the backup: the next start tries again.
    set_update_problem(undo_problem_text(folder, put_back_failed));
    return true;
  }
  if (read.state == JournalRead::State::read) fs::remove(folder / kInstallJournal, ec);
  (void)flush_path(folder, true);
  set_update_problem({});
  return true;
}

bool cleanup_old_files_in(const fs::path& folder) {
  const auto lock = platform::durable::FolderLock::try_lock(folder);
  if (lock.state() == platform::durable::FolderLock::State::busy) {
    if (const auto since = lock.other_machine_since()) {
      // Velms on another machine holds the folder (a network file system): what an installation
      // cut short left here stays until it lets go, and the update screen says so.
      const std::string held = fmt::format("the program folder is locked by Velms on another machine since {}",
                                           platform::durable::lock_moment_text(*since));
      platform::log::linef("[UPDATE] {}: {} is left as it is", held, bridge::display_path(folder));
      if (present(folder / kInstallJournal)) {
        set_update_problem(fmt::format("The last update was not finished, and {}: it is undone once that lock is let go.", held));
      }
      return true;
    }
    // Another process of the program is changing the folder (an installation): what stands there
    // is its work, and nothing is wrong.
    platform::log::linef("[UPDATE] Another Velms process is changing {}; its files are left as they are",
                         bridge::display_path(folder));
    return true;
  }
  (void)lock_lets_go_on(lock, folder, "the clean-up");
  return cleanup_old_files_locked(folder, lock);
}

platform::Status write_trial_record(const fs::path& folder, const TrialRecord& record) {
  std::string text = fmt::format("{}\n", kTrialFirstLine);
  if (journal_version_ok(record.version)) text += fmt::format("{}{}\n", kJournalVersion, record.version);
  text += fmt::format("{}{}\n", kTrialFailures, std::clamp(record.failures, 0, kMaxTrialFailures));
  platform::durable::ReplaceOptions options;
  options.suffix = ".partial";
  options.fixed_name = true;
  options.keep_mode = false;
  options.folder_flush_counts = true;
  if (const auto failed = platform::durable::replace_file(folder / kTrialRecord, text, options)) {
    return platform::make_error(
        fmt::format("{} could not be written: {}", bridge::display_path(folder / partial_name(kTrialRecord)), failed.text()));
  }
  return {};
}

std::optional<TrialRecord> trial_in(const fs::path& folder) {
  const JournalRead journal = read_install_journal(folder);
  if (journal.state != JournalRead::State::read || !journal.journal.complete) return std::nullopt;
  const TrialRead trial = read_trial_record(folder);
  if (trial.state == TrialRead::State::none) return std::nullopt;
  TrialRecord record = trial.record;
  if (record.version.empty()) record.version = journal.journal.version;
  return record;
}

TrialOutcome record_trial_start(const fs::path& folder, bool served) {
  TrialOutcome out;
  const auto lock = platform::durable::FolderLock::try_lock(folder);
  if (!lock_lets_go_on(lock, folder, "the record of the trial")) {
    platform::log::linef("[UPDATE] Another Velms process is changing {}: this start of the new backend is not recorded",
                         bridge::display_path(folder));
    return out;
  }
  const auto trial = trial_in(folder);
  if (!trial) return out;
  if (served) {
    // The trial is over once its record is gone; the backups then go as after any installation.
    if (auto ended = remove_trial_record(folder); !ended) {
      out.step = TrialStep::failed;
      out.why = ended.error_text();
      return out;
    }
    platform::log::linef("[UPDATE] The new backend{} started and served: it is kept",
                         trial->version.empty() ? std::string() : " " + trial->version);
    (void)cleanup_old_files_locked(folder, lock);
    out.step = TrialStep::kept;
    return out;
  }
  TrialRecord record = *trial;
  record.failures = std::min(record.failures + 1, kMaxTrialFailures);
  if (auto written = write_trial_record(folder, record); !written) {
    out.step = TrialStep::failed;
    out.why = written.error_text();
    return out;
  }
  platform::log::linef("[UPDATE] The new backend failed to start ({} in a row)", record.failures);
  out.step = record.failures >= kTrialFailuresToPutBack ? TrialStep::put_back : TrialStep::counted;
  return out;
}

bool put_back_failed_trial(const fs::path& folder) {
  const auto lock = platform::durable::FolderLock::try_lock(folder);
  if (!lock_lets_go_on(lock, folder, "the put-back")) {
    platform::log::linef("[UPDATE] Another Velms process is changing {}: nothing is put back now", bridge::display_path(folder));
    return false;
  }
  const auto trial = trial_in(folder);
  if (!trial || trial->failures < kTrialFailuresToPutBack) return false;
  (void)cleanup_old_files_locked(folder, lock);
  return !trial_in(folder).has_value() && update_problem().empty();
}

void remove_self_update_leftovers(const fs::path& program) {
  if (!program.has_filename() || !program.has_parent_path()) return;
  // The names the self-update's installer writes its copy to (see AppImageInstaller::install).
  platform::durable::remove_cut_writes(program, ".update");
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

}  // namespace updates
