/*
 * Turns an audio path into what playback needs: a resolved path, the file's bytes under a size
 * bound, a duration estimated from header bytes, and a base64 data URL. Only the reader touches
 * the file system; the estimate and the URL work on bytes already in memory. Read failures come
 * back as a ReadError value, whereas a header that makes no sense still yields a number of
 * seconds. The small byte helpers do no bounds checks, so their callers test the size first.
 */
#include "voice/audio_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sodium.h>

#include "platform/core/log.hpp"

namespace voice {
namespace {

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Little-endian; the caller must ensure that at + 1 lies inside the view. Going through unsigned
// char keeps bytes from 0x80 up from sign-extending: 0x44 0xAC reads as 0xAC44, which is 44100.
std::uint32_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32_at(std::string_view b, std::size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }
unsigned byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

// Bit rates in kbit/s, indexed by the header's four-bit field. The 0 at both ends marks an index
// without a usable rate, which sends the caller to its fallback.
constexpr std::array<int, 16> kMpeg1Layer3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> kMpeg2Layer3 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Assumes one constant bit rate for the whole file: 160000 bytes at index 9 of the MPEG-1 table
// (128) give 160000 * 8 / 128000 = 10 s.
double mp3_duration(std::string_view b) {
  const double n = static_cast<double>(b.size());
  const double fallback = n * 8 / 128000;
  std::size_t start = 0;
  if (b.size() >= 10 && b.substr(0, 3) == "ID3") {
    // The tag size holds seven bits per byte and leaves out the tag's own 10-byte header: bytes 0,
    // 0, 2, 1 mean 257, so the search starts at 267.
    start = ((byte_at(b, 6) & 0x7F) << 21 | (byte_at(b, 7) & 0x7F) << 14 | (byte_at(b, 8) & 0x7F) << 7 |
             (byte_at(b, 9) & 0x7F)) +
            10;
  }
  if (start + 4 > b.size()) return fallback;
  for (std::size_t i = start; i + 4 <= b.size(); ++i) {
    if (byte_at(b, i) != 0xFF || byte_at(b, i + 1) < 0xE0) continue;
    const unsigned h1 = byte_at(b, i + 1), h2 = byte_at(b, i + 2);
    const unsigned version = (h1 >> 3) & 3, layer = (h1 >> 1) & 3, index = h2 >> 4;
    // The first sync match decides, with no search for a later one. Version 1 is reserved and
    // layer value 1 means Layer III.
    if (version == 1 || layer != 1) return fallback;
    const int kbps = version == 3 ? kMpeg1Layer3[index] : kMpeg2Layer3[index];
    if (kbps == 0) return fallback;
    return n * 8 / (kbps * 1000.0);
  }
  return fallback;
}

}  // namespace

std::filesystem::path resolve_audio_path(const std::string& file_path, const std::filesystem::path& backend_dir) {
  const std::filesystem::path p(file_path);
  if (p.is_absolute()) return p;
  return backend_dir / p;
}

std::variant<std::string, ReadError> read_audio_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat st {};
  // Only a failure here counts as missing; a failing open further down is unreadable.
  if (::stat(path.c_str(), &st) != 0) return ReadError{ReadFailure::missing, errno_text(errno)};
  if (!S_ISREG(st.st_mode)) return ReadError{ReadFailure::unreadable, "not a regular file"};
  // Opened without blocking, and checked again on the open file: a FIFO put in its place after
  // the check must not hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ReadError{ReadFailure::unreadable, errno_text(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return ReadError{ReadFailure::unreadable, errno_text(errno)};
  if (!S_ISREG(st.st_mode)) return ReadError{ReadFailure::unreadable, "not a regular file"};
  const auto too_large = [](std::uint64_t size) { return ReadError{ReadFailure::too_large, fmt::format("{} bytes", size)}; };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(static_cast<std::uint64_t>(st.st_size));
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadError{ReadFailure::unreadable, errno_text(errno)};
    }
    // The size from fstat may be outdated by now, so the bound is tested again before each append
    // and content never exceeds max_bytes.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return too_large(content.size() + static_cast<std::size_t>(n));
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

DurationEstimate estimate_duration(std::string_view b) {
  if (b.size() >= 44 && b.substr(0, 4) == "RIFF") {
    const double channels = u16_at(b, 22), rate = u32_at(b, 24), bits = u16_at(b, 34), size = u32_at(b, 40);
    // Zero fields would divide by zero below, so they give 0 s, still marked as WAV.
    if (channels == 0 || rate == 0 || bits == 0) return {0, AudioFormat::wav};
    // The factor 0.125 turns bits into bytes: 96000 data bytes, mono, 24000 Hz, 16 bits give 96000
    // / 48000 = 2 s. The fields are doubles, so the product cannot wrap.
    return {size / (channels * rate * bits * 0.125), AudioFormat::wav};
  }
  if (b.size() >= 4 && ((byte_at(b, 0) == 0xFF && byte_at(b, 1) >= 0xE0) || b.substr(0, 3) == "ID3")) {
    return {mp3_duration(b), AudioFormat::mp3};
  }
  platform::log::line("[play_audio_native] Unknown audio format, estimating 30s duration");
  return {30, AudioFormat::unknown};
}

std::string audio_data_url(std::string_view file_path, std::string_view content) {
  // Case matters here: a name ending in ".WAV" is labelled audio/mpeg.
  const bool wav = file_path.size() >= 4 && file_path.substr(file_path.size() - 4) == ".wav";
  std::string encoded(sodium_base64_ENCODED_LEN(content.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(content.data()),
                    content.size(), sodium_base64_VARIANT_ORIGINAL);
  // The computed length includes the terminating NUL, which must not end up in the URL: 3 bytes
  // need a buffer of 5 and leave 4 characters.
  encoded.resize(std::strlen(encoded.c_str()));
  return fmt::format("data:{};base64,{}", wav ? "audio/wav" : "audio/mpeg", encoded);
}

}  // namespace voice
