#include "updates/install.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"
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

// Whether a link at `entry` (relative to the package's root) pointing at `target` stays inside.
bool link_stays_inside(const fs::path& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> stack;
  for (const auto& part : entry.parent_path()) stack.push_back(part.string());
  for (const auto& part : fs::path(target)) {
    const std::string p = part.string();
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
    } else {
      stack.push_back(p);
    }
  }
  return true;
}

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
      if (!to || !link_stays_inside(*rel, to)) return failed(fmt::format("the link {} points out of the package", name));
    }
    if (hard) {
      const auto hard_rel = inside_path(hard);
      if (!hard_rel) return failed(fmt::format("the link {} points out of the package", name));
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
      return failed(archive_error_string(r.disk) ? archive_error_string(r.disk) : "write failed");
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
          return failed(archive_error_string(r.disk) ? archive_error_string(r.disk) : "write failed");
        }
      }
    }
    if (archive_write_finish_entry(r.disk) != ARCHIVE_OK) {
      return failed(archive_error_string(r.disk) ? archive_error_string(r.disk) : "write failed");
    }
  }
  if (archive_write_close(r.disk) != ARCHIVE_OK) {
    return failed(archive_error_string(r.disk) ? archive_error_string(r.disk) : "write failed");
  }
  return {};
}

namespace {

struct Replaced {
  PackagedPart part;
  bool backed_up;  // the earlier part is under its backup name
};

void remove_path(const fs::path& p, bool folder) {
  std::error_code ec;
  if (folder) {
    fs::remove_all(p, ec);
  } else {
    fs::remove(p, ec);
  }
}

// Puts back every part replaced so far, last first: the new part (or what a failed move left of
// it) removed, the backup renamed to the part's name.
void roll_back(const std::vector<Replaced>& done, const fs::path& folder) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const fs::path current = folder / it->part.name;
    remove_path(current, it->part.folder);
    if (it->backed_up) {
      std::error_code ec;
      fs::rename(folder / backup_name(it->part), current, ec);
      if (ec) platform::log::linef("[UPDATE] Could not restore {}: {}", it->part.name, ec.message());
    }
  }
}

}  // namespace

SwapOutcome swap_parts(const fs::path& staging, const fs::path& folder, const FaultHook& fault) {
  SwapOutcome out;
  std::vector<Replaced> done;
  auto step = [&](std::string_view what, const PackagedPart& part) -> platform::Status {
    if (!fault) return {};
    return fault(fmt::format("{} {}", what, part.name));
  };
  for (const PackagedPart& part : kPackagedParts) {
    const fs::path fresh = staging / part.name;
    const fs::path current = folder / part.name;
    const fs::path backup = folder / backup_name(part);
    if (!present(fresh)) continue;
    // The backend and the program file are only replaced, never added; a support folder may be new.
    if (part.required && !present(current)) continue;
    // A staged part of the wrong kind is no package part.
    std::error_code ec;
    const bool fresh_is_folder = fs::is_directory(fs::symlink_status(fresh, ec));
    if (fresh_is_folder != part.folder) {
      roll_back(done, folder);
      out.status = platform::make_error(fmt::format("Failed to install {} (rolled back): the package's {} is not a {}",
                                                    part.name, part.name, part.folder ? "folder" : "file"));
      return out;
    }
    bool backed_up = false;
    if (present(current)) {
      if (present(backup)) remove_path(backup, part.folder);
      platform::Status moved = step("backup", part);
      if (moved) {
        fs::rename(current, backup, ec);
        if (ec) moved = platform::make_error(ec.message());
      }
      if (!moved) {
        roll_back(done, folder);
        if (part.name == kBackendPart.name) {
          out.status = platform::make_error(
              fmt::format("Failed to backup current backend: {}. No changes made.", moved.error_text()));
        } else if (part.name == kProgramPart.name) {
          out.status = platform::make_error(
              fmt::format("Failed to backup frontend binary: {}", moved.error_text()));
        } else {
          out.status = platform::make_error(
              fmt::format("Failed to backup {}: {} (rolled back)", part.name, moved.error_text()));
        }
        return out;
      }
      backed_up = true;
    }
    done.push_back({part, backed_up});
    platform::Status installed = step("install", part);
    if (installed) installed = part.folder ? move_dir(fresh, current) : move_file(fresh, current);
    if (!installed) {
      if (!part.required) {
        out.warnings.push_back(fmt::format("Warning: failed to install {} update: {}", part.name, installed.error_text()));
        platform::log::line(out.warnings.back());
      }
      roll_back(done, folder);
      if (part.name == kBackendPart.name) {
        out.status = platform::make_error(
            fmt::format("Failed to install new backend (rolled back): {}", installed.error_text()));
      } else if (part.name == kProgramPart.name) {
        out.status = platform::make_error(
            fmt::format("Failed to install new frontend (rolled back): {}", installed.error_text()));
      } else {
        out.status = platform::make_error(
            fmt::format("Failed to install {} update (rolled back): {}", part.name, installed.error_text()));
      }
      return out;
    }
  }
  return out;
}

}  // namespace updates
