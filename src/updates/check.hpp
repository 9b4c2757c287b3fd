#pragma once
// The update check: the installed backend package's version against the manifest's heavy-update
// entry, fetched from the first endpoint that answers with readable JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/record.hpp"
#include "platform/core/result.hpp"
#include "updates/http.hpp"
#include "updates/transport.hpp"

namespace updates {

// The manifest key of this platform's package.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// "heavy-update-progress": the bytes of download_heavy_update's package read so far, of its total
// (0 while it is not known).
struct HeavyUpdateProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;

  static constexpr std::string_view record_name = "HeavyUpdateProgress";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("downloaded", &HeavyUpdateProgress::downloaded), required("total", &HeavyUpdateProgress::total)};
  }
};

struct HeavyUpdateInfo {
  bool available = false;
  std::string current_version;
  std::optional<std::string> new_version;
  std::optional<std::string> url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
  std::optional<std::string> notes;

  static constexpr std::string_view record_name = "HeavyUpdateInfo";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("available", &HeavyUpdateInfo::available),
                      required("current_version", &HeavyUpdateInfo::current_version),
                      optional("new_version", &HeavyUpdateInfo::new_version),
                      optional("url", &HeavyUpdateInfo::url),
                      optional("sha256", &HeavyUpdateInfo::sha256),
                      optional("size", &HeavyUpdateInfo::size),
                      optional("notes", &HeavyUpdateInfo::notes)};
  }
  bool operator==(const HeavyUpdateInfo&) const = default;
};

// The dot-separated parts that read as unsigned 32-bit numbers (digits, one optional leading "+");
// the others are dropped and leave no gap.
std::vector<std::uint32_t> parse_version_parts(std::string_view text);
// Whether the offered version is newer; missing parts count as 0.
bool is_newer_version(std::string_view installed, std::string_view offered);

// What the manifest offers against the installed version.
HeavyUpdateInfo read_manifest(const nlohmann::json& manifest, const std::string& installed);

// The largest manifest read.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// Fetches the manifest (endpoints in order, each within the limit) and compares. Fails only when
// no endpoint gives one: "All update endpoints failed. Last error: {}".
platform::Result<HeavyUpdateInfo> check_heavy_update(const UpdateTransport& transport, const std::string& installed,
                                                     std::chrono::milliseconds limit_per_endpoint);

}  // namespace updates
