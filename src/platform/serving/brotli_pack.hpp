#pragma once
// Brotli compression of one embedded file, as the build packs the interface (and as tests build
// tables of their own).

#include <string>
#include <string_view>

namespace platform {

// Throws std::runtime_error when the encoder fails.
std::string brotli_pack(std::string_view data);

}  // namespace platform
