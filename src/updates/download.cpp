/*
 * Fetches one update package into a folder and checks files against an expected SHA-256.
 * download_package clears leftovers, then hands http_get a sink whose lambdas share the byte
 * counts, the open file and the first error text. The head lambda decides whether a file is
 * created at all, and the piece lambda writes to it. Only after http_get returns are the outcome
 * and length judged and the file committed under its final name. Verification is a separate step:
 * the caller must run verify_package on the returned path.
 */
#include "updates/download.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/runtime/durable_file.hpp"
#include "updates/http.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

namespace fs = std::filesystem;


}  // namespace

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale: 'F' becomes 'f', while digits and bytes
    // above 0x7F pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string download_name(std::string_view url) {
  const auto slash = url.rfind('/');
  // An address without a slash is taken whole. A query stays part of the name: "a/p.tar.gz?v=2"
  // gives "p.tar.gz?v=2".
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  bool usable = !name.empty() && name != "." && name != "..";
  for (const char c : name) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
    // below 0x20 and spoil a valid name.
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) usable = false;
  }
  return usable ? std::string(name) : std::string(kDefaultDownloadName);
}

platform::Result<fs::path> download_package(const std::string& url, const fs::path& folder,
                                            const UpdateTransport& transport, const DownloadLimits& limits,
                                            const ProgressFn& progress) {
  const fs::path target = folder / download_name(url);
  const fs::path partial = fs::path(target.string() + ".part");
  std::error_code ec;
  // Both names are cleared before the request, so a failed download leaves no earlier package
  // behind either. symlink_status looks at the link itself, so a dangling link is found and
  // removed too.
  for (const fs::path& old : {target, partial}) {
    if (fs::symlink_status(old, ec).type() == fs::file_type::not_found) continue;
    fs::remove(old, ec);
    if (ec) return platform::make_error(fmt::format("Failed to remove old download: {}", ec.message()));
  }

  // Written under "<name>.part" and renamed to its name once flushed (the durable-file unit).
  std::optional<platform::durable::ReplacingFile> file;
  platform::durable::ReplaceOptions options;
  // Must match the ending of `partial` above, or the clearing would miss the leftover of an
  // earlier run.
  options.suffix = ".part";
  options.fixed_name = true;
  options.keep_mode = false;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::optional<std::string> failure;  // set by the sink: the error text of the command
  // Called once the head is accepted, so an answer such as 404 creates no file.
  auto open_file = [&]() -> bool {
    file.emplace(target, options);
    if (file->failure()) failure = fmt::format("Failed to create download file: {}", file->failure().text());
    return !file->failure();
  };
  HttpSink sink;
  sink.head = [&](long status, std::optional<std::uint64_t> length) {
    // Refused without setting `failure`; the status check after http_get words this error.
    if (status < 200 || status > 299) return false;
    total = length.value_or(0);
    if (total > limits.max_bytes) {
      failure = fmt::format("Download stream error: the package is larger than {} bytes", limits.max_bytes);
      return false;
    }
    return open_file();
  };
  sink.piece = [&](std::string_view piece) {
    // Tested before writing, so the file never exceeds the limit even when no length was
    // announced. A body of exactly max_bytes passes.
    if (downloaded + piece.size() > limits.max_bytes) {
      failure = fmt::format("Download stream error: the package is larger than {} bytes", limits.max_bytes);
      return false;
    }
    if (!file->write(piece)) {
      failure = fmt::format("Failed to write download data: {}", file->failure().text());
      return false;
    }
    downloaded += piece.size();
    // The count must already include this piece: at 106496 after a piece of 8192, the remainder
    // 4096 is below 8192, so the step at 102400 was just passed. An unannounced length is reported
    // as total 0.
    if (progress && progress_due(downloaded, piece.size(), total)) progress(downloaded, total);
    return true;
  };
  const HttpGetOutcome got = http_get(url, transport, HttpLimits{limits.whole, limits.connect, limits.stall}, sink);
  auto discard = [&]() { file.reset(); };
  // The order of these checks picks the message. A sink error comes first because http_get reports
  // a stop by the sink without a failure text; then a refused status; then the client's own error,
  // where status 0 means that no answer arrived.
  if (failure) {
    discard();
    return platform::make_error(*failure);
  }
  if (got.status != 0 && (got.status < 200 || got.status > 299)) {
    discard();
    return platform::make_error(fmt::format("Download server returned status: {}", status_text(got.status)));
  }
  if (got.failure) {
    discard();
    if (got.status == 0) return platform::make_error(fmt::format("Download failed: {}", *got.failure));
    return platform::make_error(fmt::format("Download stream error: {}", *got.failure));
  }
  if (!file) {  // an answer without a body
    total = got.length.value_or(0);
    if (!open_file()) {
      discard();
      return platform::make_error(*failure);
    }
  }
  // Catches a short body, such as 600 of 1000 bytes, before it gets the final name. Without an
  // announced length there is nothing to compare.
  if (got.length && downloaded != *got.length) {
    discard();
    return platform::make_error(fmt::format("Download stream error: {} of {} bytes arrived", downloaded, *got.length));
  }
  if (const auto failed = file->commit()) {
    discard();
    if (failed.step == "rename") return platform::make_error(fmt::format("Failed to create download file: {}", failed.text()));
    return platform::make_error(fmt::format("Failed to write download data: {}", failed.text()));
  }
  return target;
}

// Leaves the descriptor open and at its end; a second call without seeking back would hash no
// bytes.
platform::Result<std::string> fd_sha256(int fd) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buf[8192];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has consumed nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::make_error(fmt::format("Failed to read file for hashing: {}", errno_text(errno)));
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buf, static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Two digits for each of the 32 bytes plus the closing NUL: 65 characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

platform::Result<std::string> file_sha256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::make_error(fmt::format("Failed to open file for verification: {}", errno_text(errno)));
  // The result is held so that the descriptor is closed after a failed read as well.
  auto digest = fd_sha256(fd);
  ::close(fd);
  return digest;
}

platform::Result<bool> verify_package(const fs::path& path, std::string_view expected) {
  auto digest = file_sha256(path);
  // An unreadable file is an error, a mismatch is a value of false; callers must test both.
  if (!digest) return digest.error();
  return *digest == lowercase(expected);
}

}  // namespace updates
