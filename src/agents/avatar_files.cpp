/*
 * Turns base64 text into a new private PNG-named file and returns its path. The text is decoded in
 * full before the disk is touched; then the folder is opened and checked, and the file is created
 * relative to that open descriptor, so a folder swapped in under the same path later does not
 * receive it. The file is written and closed, and only then recorded as a path the process wrote.
 * Descriptors are owned by Fd, and a failed step returns an error with a prefix naming the stage.
 */
#include "agents/avatar_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "dispatch/guards.hpp"
#include "platform/core/utf8.hpp"

namespace agents {
namespace {

namespace fs = std::filesystem;
using platform::make_error;

// Symbol values take six bits, 0 to 63, so 0xff cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

// Maps a byte to its place in the alphabet: 'A' is 0, 'a' is 26, '/' is 63. '=' stays kInvalid, so
// padding inside an earlier quad is refused as an invalid symbol.
constexpr std::array<std::uint8_t, 256> decode_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = decode_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

std::string errno_text(int err) { return std::strerror(err); }

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates the avatar folder when missing and opens it; a link, something that is not a folder,
// or a folder of another user is refused. A folder of ours that others may enter is closed to
// them.
platform::Result<int> open_avatar_folder(const fs::path& folder) {
  std::error_code ec;
  // Only the parents are made here. The folder itself is left to mkdir, which gives it its narrow
  // mode from the start.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return make_error(ec.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(errno));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first because lstat may overwrite errno. The open has already refused; lstat only
    // picks the clearer message.
    const int err = errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return make_error(fmt::format("{} is a symbolic link", folder.string()));
    }
    if (err == ENOTDIR) return make_error(fmt::format("{} is not a folder", folder.string()));
    return make_error(errno_text(err));
  }
  // Closes the descriptor on the error returns below. The checks use the open folder, not its
  // path, so what is checked is what will be used.
  Fd dir(fd);
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return make_error(errno_text(errno));
  if (st.st_uid != ::geteuid()) return make_error(fmt::format("{} belongs to another user", folder.string()));
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) return make_error(errno_text(errno));
  // Ownership passes to the caller; otherwise dir would close the descriptor being returned.
  dir.fd = -1;
  return fd;
}

}  // namespace

platform::Result<std::vector<std::uint8_t>> decode_base64(std::string_view in) {
  const std::size_t len = in.size();
  const std::size_t rem = len % 4;
  // A single stray symbol at the end (a line break, say) is reported where it is.
  if (rem == 1) {
    const auto last = static_cast<unsigned char>(in.back());
    if (last != kPad && kTable[last] == kInvalid) return make_error(invalid_symbol(len - 1, last));
  }
  // Every complete quad but the last, which may hold padding.
  std::size_t body = len - rem;
  // With whole quads the last is held back too: 8 symbols give a body of 4, and so do 6. Empty
  // input stays at 0.
  if (rem == 0) body = body >= 4 ? body - 4 : 0;

  std::vector<std::uint8_t> out;
  out.reserve(len / 4 * 3 + 3);
  for (std::size_t q = 0; q < body; q += 4) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto b = static_cast<unsigned char>(in[q + i]);
      if (kTable[b] == kInvalid) return make_error(invalid_symbol(q + i, b));
      n = (n << 6) | kTable[b];
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }

  // The last one to four bytes.
  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0, padding = 0, first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < len; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    const std::size_t at = i - body;
    if (b == kPad) {
      if (at < 2) return make_error(invalid_symbol(i, b));  // padding after fewer than two symbols
      if (padding == 0) first_pad = i;
      ++padding;
      continue;
    }
    if (padding > 0) return make_error(invalid_symbol(first_pad, kPad));  // a symbol after padding
    if (kTable[b] == kInvalid) return make_error(invalid_symbol(i, b));
    last_symbol = b;
    morsels[count++] = kTable[b];
  }
  // One symbol carries six bits, less than a byte: "AAAAA" fails here with length 5.
  if (len > 0 && count < 2) return make_error(fmt::format("Invalid input length: {}", body + count));
  // "QQ" has two symbols and no padding, so it fails; "QQ==" makes four.
  if ((padding + count) % 4 != 0) return make_error("Invalid padding");
  if (count == 0) return out;

  // Two, three or four symbols give one, two or three bytes. They are packed from the top bit
  // down, so the bytes come off the high end.
  const std::size_t bytes = count * 6 / 8;
  const std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Covers the bits below the whole bytes. "QQ==" packs to 0x41000000 and yields 0x41; "QR=="
  // gives 0x41100000, whose leftover bit makes R (82) at offset 1 an error.
  const std::uint32_t unused = ~std::uint32_t{0} >> (bytes * 8);
  if ((n & unused) != 0) {
    return make_error(fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + count - 1));
  }
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * i)));
  return out;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

platform::Result<std::string> save_cropped_avatar(std::string_view base64_data, const AvatarStore& store) {
  auto bytes = decode_base64(base64_data);
  if (!bytes) return make_error(fmt::format("Invalid base64: {}", bytes.error_text()));

  fs::path root = store.temp_root;
  if (root.empty()) {
    std::error_code ec;
    root = fs::temp_directory_path(ec);
    if (ec) return make_error(fmt::format("Failed to create temp dir: {}", ec.message()));
  }
  const fs::path folder = root / "velms_avatars";
  auto dir_fd = open_avatar_folder(folder);
  if (!dir_fd) return make_error(fmt::format("Failed to create temp dir: {}", dir_fd.error_text()));
  Fd dir(*dir_fd);

  const std::uint64_t ms = unix_millis(store.now());
  std::string name;
  int fd = -1;
  // A name taken (a second save in the same millisecond) gets a numbered suffix instead.
  for (unsigned n = 0; n < 1000 && fd < 0; ++n) {
    name = n == 0 ? fmt::format("cropped_{}.png", ms) : fmt::format("cropped_{}_{}.png", ms, n);
    fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name leads to another try; other failures would repeat for each suffix.
    if (fd < 0 && errno != EEXIST) return make_error(fmt::format("Failed to create temp file: {}", errno_text(errno)));
  }
  if (fd < 0) return make_error(fmt::format("Failed to create temp file: {}", errno_text(EEXIST)));
  Fd file(fd);
  // A failed write leaves no partial image behind.
  auto write_failed = [&](int err) {
    // The descriptor is already -1 when close itself failed, so it is not closed twice.
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    (void)::unlinkat(dir.fd, name.c_str(), 0);
    return make_error(fmt::format("Failed to write temp file: {}", errno_text(err)));
  };

  const auto& data = *bytes;
  std::size_t written = 0;
  while (written < data.size()) {
    // A write may take only part of the data, so the next one starts after what was accepted.
    const long w = store.write ? store.write(file.fd, data.data() + written, data.size() - written)
                               : ::write(file.fd, data.data() + written, data.size() - written);
    if (w < 0) {
      if (errno == EINTR) continue;
      return write_failed(errno);
    }
    // Zero bytes accepted would make this loop spin for ever, so it is treated as a full disk.
    if (w == 0) return write_failed(ENOSPC);
    written += static_cast<std::size_t>(w);
  }
  // Closed by hand because a late write error can surface here, and the destructor would drop it.
  const int closed = ::close(file.fd);
  file.fd = -1;
  if (closed != 0) return write_failed(errno);

  const fs::path path = folder / name;
  // Records the path as the file system has it; the returned text may differ where the path is not
  // valid UTF-8.
  dispatch::process_user_paths().record_written(kCroppedAvatar, path);
  return platform::to_valid_utf8(path.string());
}

}  // namespace agents
