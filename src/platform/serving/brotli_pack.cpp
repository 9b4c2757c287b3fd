/*
 * Compresses a whole buffer in one call at Brotli's highest quality, which costs time for a
 * smaller result.
 */
#include "platform/serving/brotli_pack.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>

namespace platform {

std::string brotli_pack(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  // Goes in as the room available and comes back as the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace platform
