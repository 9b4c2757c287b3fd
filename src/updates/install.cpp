#include "updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

namespace fs = std::filesystem;

// The entry's path made relative and checked lexically: no absolute path, no "..", nothing empty.
std::optional<fs::path> inside_path(std::string_view raw) {
  if (raw.empty() || raw.front() == '/') return std::nullopt;
  fs::path out;
  for (const auto& part : fs::path(raw)) {
    const std::string p = part.string();
    if (p.empty() || p == ".") continue;
    if (p == "..") return std::nullopt;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The links unpacked so far (relative path -> target), through which later paths are resolved.
class Links {
 public:
  void add(const fs::path& entry, std::string target) { links_[entry.generic_string()] = std::move(target); }

  // Whether `path` (relative to the package's root), its links followed, stays inside.
  bool resolves_inside(const fs::path& path) const {
    std::vector<std::string> at;
    int budget = kMaxLinks;
    return walk(at, path.generic_string(), budget);
  }
  // Whether a link at `entry` pointing at `target` stays inside, resolved through the links known.
  bool link_stays_inside(const fs::path& entry, std::string_view target) const {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at;
    int budget = kMaxLinks;
    const std::string parent = entry.parent_path().generic_string();
    return (parent.empty() || walk(at, parent, budget)) && walk(at, target, budget);
  }
  // Every link checked again once all are known (a link may point through one unpacked after it).
  std::optional<std::string> first_leading_out() const {
    for (const auto& [entry, target] : links_) {
      if (!link_stays_inside(entry, target)) return entry;
    }
    return std::nullopt;
  }

 private:
  static constexpr int kMaxLinks = 40;

  // Follows `target` from the folder `at` (components from the root), step by step.
  bool walk(std::vector<std::string>& at, std::string_view target, int& budget) const {
    if (!target.empty() && target.front() == '/') return false;
    for (const auto& part : fs::path(target)) {
      const std::string p = part.string();
      if (p.empty() || p == ".") continue;
      if (p == "..") {
        if (at.empty()) return false;
        at.pop_back();
        continue;
      }
      at.push_back(p);
      std::string joined;
      for (const auto& c : at) joined += (joined.empty() ? "" : "/") + c;
      const auto link = links_.find(joined);
      if (link == links_.end()) continue;
      if (--budget < 0 || link->second.empty()) return false;
      at.pop_back();
      if (!walk(at, link->second, budget)) return false;
    }
    return true;
  }

  std::map<std::string, std::string> links_;
};

struct Reader {
  archive* a = archive_read_new();
  archive* disk = archive_write_disk_new();
  ~Reader() {
    archive_read_free(a);
    archive_write_free(disk);
  }
};

platform::Error failed(std::string why) {
  return platform::make_error(fmt::format("Failed to extract update archive: {}", why));
}

// The writer's error with its cause (libarchive says only "Write failed" for a full disk).
platform::Error write_failed(archive* disk) {
  std::string why = archive_error_string(disk) ? archive_error_string(disk) : "write failed";
  const int err = archive_errno(disk);
  if (err > 0) {
    const std::string cause = errno_text(err);
    if (why.find(cause) == std::string::npos) why += ": " + cause;
  }
  return failed(why);
}

}  // namespace

platform::Status extract_package(int fd, const fs::path& staging, const ExtractLimits& limits) {
  Reader r;
  if (!r.a || !r.disk) return failed("the archive reader could not be created");
  archive_read_support_filter_gzip(r.a);
  archive_read_support_format_tar(r.a);
  archive_write_disk_set_options(r.disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                             ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(r.disk);
  if (archive_read_open_fd(r.a, fd, 64 * 1024) != ARCHIVE_OK) return failed(archive_error_string(r.a) ? archive_error_string(r.a) : "unreadable");
  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  Links links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(r.a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return failed(archive_error_string(r.a) ? archive_error_string(r.a) : "damaged archive");
    }
    if (++entries > limits.max_entries) return failed(fmt::format("more than {} entries", limits.max_entries));
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const auto rel = inside_path(name);
    if (!rel) return failed(fmt::format("the entry {} leads out of the package", name));
    const auto type = archive_entry_filetype(entry);
    const char* hard = archive_entry_hardlink(entry);
    // A hard link's own type may be left unset by the archive's format; its target is checked below.
    if (!hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return failed(fmt::format("the entry {} is a device, FIFO or socket", name));
    }
    if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(entry);
      if (!to || !links.link_stays_inside(*rel, to)) return failed(fmt::format("the link {} points out of the package", name));
      links.add(*rel, to);
    } else if (!links.resolves_inside(*rel)) {
      return failed(fmt::format("the entry {} leads out of the package", name));
    }
    if (hard) {
      const auto hard_rel = inside_path(hard);
      if (!hard_rel || !links.resolves_inside(hard_rel->parent_path())) {
        return failed(fmt::format("the link {} points out of the package", name));
      }
      archive_entry_set_hardlink(entry, (staging / *hard_rel).c_str());
    }
    if (archive_entry_size_is_set(entry)) {
      const auto size = archive_entry_size(entry);
      if (size < 0 || total + static_cast<std::uint64_t>(size) > limits.max_bytes) {
        return failed(fmt::format("the package unpacks to more than {} bytes", limits.max_bytes));
      }
      total += static_cast<std::uint64_t>(size);
    }
    archive_entry_set_pathname(entry, (staging / *rel).c_str());
    // Owners are never taken from the package; set-id bits neither.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(r.disk, entry) != ARCHIVE_OK) {
      return write_failed(r.disk);
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int b = archive_read_data_block(r.a, &block, &size, &offset);
        if (b == ARCHIVE_EOF) break;
        if (b != ARCHIVE_OK) return failed(archive_error_string(r.a) ? archive_error_string(r.a) : "damaged archive");
        if (archive_write_data_block(r.disk, block, size, offset) != ARCHIVE_OK) {
          return write_failed(r.disk);
        }
      }
    }
    if (archive_write_finish_entry(r.disk) != ARCHIVE_OK) {
      return write_failed(r.disk);
    }
  }
  if (archive_write_close(r.disk) != ARCHIVE_OK) {
    return write_failed(r.disk);
  }
  if (const auto out = links.first_leading_out()) return failed(fmt::format("the link {} points out of the package", *out));
  // Everything unpacked is on the disk before the swap renames it into place.
  if (auto flushed = flush_tree(staging); !flushed) return failed(flushed.error_text());
  return {};
}

namespace {

platform::Error backup_error(const PackagedPart& part, const std::string& why) {
  if (part.name == kBackendPart.name) {
    return platform::make_error(fmt::format("Failed to backup current backend: {}. No changes made.", why));
  }
  if (part.name == kProgramPart.name) return platform::make_error(fmt::format("Failed to backup frontend binary: {}", why));
  return platform::make_error(fmt::format("Failed to backup {}: {} (rolled back)", part.name, why));
}

platform::Error install_error(const PackagedPart& part, const std::string& why) {
  if (part.name == kBackendPart.name) {
    return platform::make_error(fmt::format("Failed to install new backend (rolled back): {}", why));
  }
  if (part.name == kProgramPart.name) {
    return platform::make_error(fmt::format("Failed to install new frontend (rolled back): {}", why));
  }
  return platform::make_error(fmt::format("Failed to install {} update (rolled back): {}", part.name, why));
}

struct Planned {
  PackagedPart part;
  bool replaces;  // a part of that name is there and is moved aside first
};

}  // namespace

SwapOutcome swap_parts(const fs::path& staging, const fs::path& folder, const FaultHook& fault,
                       std::chrono::milliseconds lock_wait, const SwapCheck& check, bool trial) {
  SwapOutcome out;
  // One change of the program folder at a time, across processes: held until the journal's last
  // line is written (or the undo is done), so that no start's clean-up takes this installation's
  // journal for one that was cut short.
  const auto lock = platform::durable::FolderLock::lock_within(folder, lock_wait);
  if (lock.state() == platform::durable::FolderLock::State::busy) {
    out.status = platform::make_error(
        lock.other_machine_since()
            ? fmt::format("Failed to install the update: the program folder is locked by Velms on another machine since {}. "
                          "No changes made.",
                          platform::durable::lock_moment_text(*lock.other_machine_since()))
            : std::string("Failed to install the update: another Velms process is changing the program folder. No changes made."));
    out.refused = true;
    return out;
  }
  // A file system without locks: the installation goes on as it did before there was one.
  (void)lock_lets_go_on(lock, folder, "the installation");
  auto step = [&](std::string_view what, std::string_view name) -> platform::Status {
    if (!fault) return {};
    return fault(what.empty() ? std::string(name) : fmt::format("{} {}", what, name));
  };
  // What an earlier installation left (backups, or a cut-short installation) is settled first, so
  // every backup that exists from here on is this installation's.
  // A version on trial is replaced: its trial ends with it.
  (void)cleanup_old_files_locked(folder, lock, true);
  if (!update_problem().empty()) {
    out.status = platform::make_error("Failed to install the update: the last update could not be finished or undone. No changes made.");
    out.refused = true;
    return out;
  }

  // What an earlier start undid was told: this installation is the news from here on.
  forget_update_notice(folder);

  std::vector<Planned> plan;
  InstallJournal journal;
  // The version it installs, named in the journal so that the next start can tell what it undid.
  if (const auto version = read_version_in(staging / kBackendPart.name)) journal.version = *version;
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path fresh = staging / part.name;
    const fs::path current = folder / part.name;
    if (!present(fresh)) continue;
    // The backend and the program file are only replaced, never added; a support folder may be new.
    if (part.required && !present(current)) continue;
    // A staged part of the wrong kind is no package part.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(fresh, ec)) != part.folder) {
      out.status = install_error(part, fmt::format("the package's {} is not a {}", part.name, part.folder ? "folder" : "file"));
      return out;
    }
    const bool replaces = present(current);
    if (replaces && present(folder / backup_name(part))) {
      out.status = backup_error(part, fmt::format("an earlier {} could not be removed", backup_name(part)));
      return out;
    }
    if (!replaces) journal.added.emplace_back(part.name);
    plan.push_back({part, replaces});
  }
  if (plan.empty()) return out;

  // From the first change on, the journal says that nothing under the parts' names is known whole.
  if (auto st = write_install_journal(folder, journal); !st) {
    out.status = backup_error(plan.front().part, fmt::format("the installation could not be recorded: {}", st.error_text()));
    return out;
  }
  auto roll_back = [&](platform::Error error) {
    if (auto undone = restore_parts(folder, journal.added); !undone) {
      // The journal stays: the next start tries again, and the update screen says what happened.
      set_update_problem(undo_problem_text(folder, undone.error_text()));
      std::string text = error.message;
      for (const std::string_view said : {std::string_view(" (rolled back)"), kRolledBackText}) {
        if (const auto at = text.find(said); at != std::string::npos) text.erase(at, said.size());
      }
      out.status = platform::make_error(fmt::format("{}. The installation could not be undone: {}", text, undone.error_text()));
      return out;
    }
    std::error_code ec;
    fs::remove(folder / kTrialRecord, ec);
    fs::remove(folder / kInstallJournal, ec);
    (void)flush_path(folder, true);
    out.status = std::move(error);
    return out;
  };
  for (const Planned& p : plan) {
    const PackagedPart& part = p.part;
    const fs::path fresh = staging / part.name;
    const fs::path current = folder / part.name;
    const fs::path beside = folder / partial_name(part.name);
    auto install_failed = [&](const platform::Status& st) {
      if (!part.required) {
        out.warnings.push_back(fmt::format("Warning: failed to install {} update: {}", part.name, st.error_text()));
        platform::log::line(out.warnings.back());
      }
      return roll_back(install_error(part, st.error_text()));
    };
    // The new part, whole and flushed, beside the present one under a temporary name.
    platform::Status st = step("install", part.name);
    if (st) st = put_new_beside(fresh, beside, part.folder);
    if (!st) return install_failed(st);
    if (p.replaces) {
      // The present part kept as the backup: a file by a link (it stays in place until the new one
      // is renamed over it), a folder moved aside (a folder cannot be renamed over another).
      st = step("backup", part.name);
      if (st) st = part.folder ? replace_with(current, folder / backup_name(part)) : keep_file_backup(current, folder / backup_name(part));
      if (!st) return roll_back(backup_error(part, st.error_text()));
    }
    if (auto in = replace_with(beside, current); !in) return install_failed(in);
  }
  // Every part is in place and flushed; the installation is complete once they work.
  if (check) {
    if (auto works = check(); !works) {
      if (works.error_text() == kCheckCutShortText) {
        // The end is under way: the journal stays unfinished (the lock goes with this process).
        platform::log::line("[UPDATE] The program is closing during the new backend's check: the installation is left unfinished, and the next start undoes it");
        out.status = works;
        out.left_unfinished = true;
        return out;
      }
      return roll_back(platform::make_error(works.error_text() + std::string(kRolledBackText)));
    }
  }
  // Kept on trial: the record goes down before the journal says complete, so that no start takes
  // the backups for an earlier update's leftovers.
  if (trial) {
    platform::Status recorded = step("", "trial");
    if (recorded) recorded = write_trial_record(folder, TrialRecord{journal.version, 0});
    if (!recorded) return roll_back(platform::make_error(fmt::format("Failed to finish the installation (rolled back): {}", recorded.error_text())));
  }
  journal.complete = true;
  platform::Status finished = step("", "finish");
  if (finished) finished = write_install_journal(folder, journal);
  if (!finished) return roll_back(platform::make_error(fmt::format("Failed to finish the installation (rolled back): {}", finished.error_text())));
  return out;
}

}  // namespace updates
