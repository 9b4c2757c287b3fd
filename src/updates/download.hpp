#pragma once
// The package's download into the updates folder with progress, and its SHA-256 verification.
//
// The body is written to "<name>.part" and renamed to its name only once it has ended and holds
// the announced length, so a file under the package's name is always a whole answer; any failure
// removes the partial file (a later download starts afresh).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"
#include "updates/transport.hpp"

namespace updates {

inline constexpr std::string_view kDefaultDownloadName = "velms-update.tar.gz";
inline constexpr std::uint64_t kProgressStep = 102400;

struct DownloadLimits {
  std::chrono::milliseconds whole{3600 * 1000};
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds stall{120000};
  // The largest package taken (the announced length, and what arrives).
  std::uint64_t max_bytes = 8ull << 30;
};

// The file name the address gives: the text after its last "/", unchanged; the default name when
// that is empty, "." or "..", or holds "\", ":" or a control character.
std::string download_name(std::string_view url);

// Whether the piece that brought the count to `downloaded` gives a progress event: it reached or
// passed a new multiple of 100 KiB, or the count reached the announced total.
inline bool progress_due(std::uint64_t downloaded, std::uint64_t piece, std::uint64_t total) {
  return downloaded % kProgressStep < piece || downloaded == total;
}

// {downloaded, total}: called at each new multiple of 100 KiB and when the announced total is
// reached.
using ProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

// Downloads the address into the folder; the file's full path.
platform::Result<std::filesystem::path> download_package(const std::string& url, const std::filesystem::path& folder,
                                                         const UpdateTransport& transport,
                                                         const DownloadLimits& limits, const ProgressFn& progress);

// The file's SHA-256 as 64 lowercase hexadecimal digits (read in pieces of 8 KiB).
platform::Result<std::string> file_sha256(const std::filesystem::path& path);
// The same over an open descriptor, from its current position to its end.
platform::Result<std::string> fd_sha256(int fd);

// Whether the file's digest equals the expected one, compared without regard to letter case
// (nothing is trimmed).
platform::Result<bool> verify_package(const std::filesystem::path& path, std::string_view expected_sha256);

std::string lowercase(std::string_view text);

}  // namespace updates
