#pragma once
// The answers of the shell's own commands that are more than one value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace shell {

// get_backend_diagnostics: where the shell looked for the backend and what it found (written by
// bridge::backend_diagnostics). The file's size and kind only when a backend was found and its
// metadata read; the working folder only when it can be read.
struct BackendDiagnostics {
  std::string arch;
  bool backend_found = false;
  std::optional<std::string> backend_path;
  std::optional<std::string> current_dir;
  std::string exe_dir;
  std::string exe_path;
  std::optional<std::uint64_t> file_size;
  std::optional<bool> is_file;
  bool is_dev_mode = false;
  std::string os;
  std::vector<std::string> paths_checked;
  std::string project_path;
  std::string sidecar_name;

  bool operator==(const BackendDiagnostics&) const = default;

  static constexpr std::string_view record_name = "BackendDiagnostics";
  static constexpr auto fields() {
    using namespace model::field;
    using R = BackendDiagnostics;
    return std::tuple{required("arch", &R::arch),
                      required("backend_found", &R::backend_found),
                      optional("backend_path", &R::backend_path),
                      optional("current_dir", &R::current_dir),
                      required("exe_dir", &R::exe_dir),
                      required("exe_path", &R::exe_path),
                      optional("file_size", &R::file_size),
                      optional("is_file", &R::is_file),
                      required("is_dev_mode", &R::is_dev_mode),
                      required("os", &R::os),
                      required("paths_checked", &R::paths_checked),
                      required("project_path", &R::project_path),
                      required("sidecar_name", &R::sidecar_name)};
  }
};

// check_disk_room: the room on the disk of the folder where the web engine keeps the page's data,
// as the start checks it. `full` when there is less than it needs; the sizes in whole MiB (the
// free ones rounded down, the needed ones up).
struct WebDataRoom {
  std::string folder;
  bool full = false;
  std::uint64_t freeMiB = 0;
  std::uint64_t neededMiB = 0;

  bool operator==(const WebDataRoom&) const = default;

  static constexpr std::string_view record_name = "WebDataRoom";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WebDataRoom;
    return std::tuple{required("folder", &R::folder), required("full", &R::full), required("freeMiB", &R::freeMiB),
                      required("neededMiB", &R::neededMiB)};
  }
};

// kept_storage_values: a web-storage value the page wrote, kept in the shell until it is known
// to be on disk; `value` absent where the key was removed. `serial` orders the writes.
struct KeptStorageValue {
  std::string key;
  std::optional<std::string> value;
  std::uint64_t serial = 0;

  bool operator==(const KeptStorageValue&) const = default;

  static constexpr std::string_view record_name = "KeptStorageValue";
  static constexpr auto fields() {
    using namespace model::field;
    using R = KeptStorageValue;
    return std::tuple{required("key", &R::key), optional("value", &R::value), required("serial", &R::serial)};
  }
};

// What the shell keeps of the page's web storage: the values, the keys whose value was too large
// to keep (lost), how many more keys were lost whose names were too large to keep as well, whether
// a check found the disk full since they were last forgotten, and the newest serial (what
// forget_storage_values takes to forget what was read here).
struct KeptStorage {
  std::vector<KeptStorageValue> values;
  std::vector<std::string> lost;
  std::uint64_t lostUnnamed = 0;
  bool fullSeen = false;
  std::uint64_t upTo = 0;

  bool operator==(const KeptStorage&) const = default;

  static constexpr std::string_view record_name = "KeptStorage";
  static constexpr auto fields() {
    using namespace model::field;
    using R = KeptStorage;
    return std::tuple{required("values", &R::values), required("lost", &R::lost), required("lostUnnamed", &R::lostUnnamed),
                      required("fullSeen", &R::fullSeen), required("upTo", &R::upTo)};
  }
};

// The notice a page gets in the place of events left out while it was behind ("missed-events"):
// how many there were, and of those how many of each event name (a view hears only of its own).
struct MissedEventsNotice {
  std::uint64_t count = 0;
  std::optional<std::map<std::string, std::uint64_t>> events;

  static constexpr std::string_view record_name = "MissedEventsNotice";
  static constexpr auto fields() {
    using namespace model::field;
    using R = MissedEventsNotice;
    return std::tuple{required("count", &R::count), optional("events", &R::events)};
  }
};

}  // namespace shell
