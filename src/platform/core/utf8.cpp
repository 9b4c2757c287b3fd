#include "platform/core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t* code_point) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    if (code_point) *code_point = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (code_point) *code_point = cp;
  return len;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += kReplacementCharacter;
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// Where the run of plain printable ASCII (no control character, quotation mark or backslash: what
// a JSON string holds as it is) that begins at `i` ends; eight bytes at a time where it is long.
std::size_t plain_run_end(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  while (i + 8 <= text.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, 8);
    // Non-ASCII, below 0x20 (a borrow may mark a byte above one too: that word goes byte by
    // byte), a quotation mark, a backslash.
    const std::uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | has_zero(w ^ (kOnes * '"')) |
                                  has_zero(w ^ (kOnes * '\\'));
    if (special != 0) break;
    i += 8;
  }
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t end = plain_run_end(text, i); end > i) {
      out.append(text.substr(i, end - i));
      i = end;
      if (i == text.size()) break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(text, i);
      if (n == 0) {
        out += kReplacementCharacter;
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

namespace {

// What the bytes at text[i] add to the text's JSON form beyond one byte each (into `size`); how
// many bytes they are.
std::size_t json_byte_extra(std::string_view text, std::size_t i, std::size_t& size) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0x80) {
    const std::size_t n = utf8_sequence(text, i);
    if (n != 0) return n;
    size += kReplacementCharacter.size() - 1;
    return 1;
  }
  if (c == '"' || c == '\\') {
    size += 1;
  } else if (c < 0x20) {
    const bool short_escape = c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
    size += short_escape ? 1 : 5;
  }
  return 1;
}

}  // namespace

std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2 + text.size();
  for (std::size_t i = plain_run_end(text, 0); i < text.size(); i = plain_run_end(text, i)) {
    i += json_byte_extra(text, i, size);
  }
  return size;
}

std::string quoted_excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return to_valid_utf8(text);
  std::size_t cut = limit;
  // Not in the middle of a sequence: back over at most three continuation bytes.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++i) --cut;
  return to_valid_utf8(text.substr(0, cut)) + "...";
}

}  // namespace platform
