/*
 * Turns an address text into an Address and back. decode_address trims the text and tries
 * CashAddr, then the legacy form. Both decoders check their checksum before they pass version and
 * hash to from_version, which checks type and size and has encode_cashaddr write the text. The
 * text of a decoded address is thus rebuilt from its hash and not copied from the input.
 */
#include "model/address.hpp"

#include <algorithm>
#include <array>

#include <nettle/sha2.h>

namespace model {
namespace {

// The position of a character is its 5-bit value: 'q' is 0, 'p' is 1, 'l' is 31. Decoding and
// encoding both rest on this order.
constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::array<std::string_view, 3> kPrefixes{"bitcoincash", "bchtest", "bchreg"};

// Checksum over 5-bit values, kept in 40 bits: the top five bits pick which constants are mixed in
// after the shift. Over prefix, payload and correct checksum it gives 0; over eight zeros in the
// checksum's place it gives the checksum itself.
std::uint64_t polymod(const std::vector<std::uint8_t>& values) {
  std::uint64_t c = 1;
  for (const std::uint8_t d : values) {
    const auto c0 = static_cast<std::uint8_t>(c >> 35);
    c = ((c & 0x07ffffffffULL) << 5) ^ d;
    if (c0 & 0x01) c ^= 0x98f2bc8e61ULL;
    if (c0 & 0x02) c ^= 0x79b76d99e2ULL;
    if (c0 & 0x04) c ^= 0xf33e5fb3c4ULL;
    if (c0 & 0x08) c ^= 0xae2eabe2a8ULL;
    if (c0 & 0x10) c ^= 0x1e4f43e470ULL;
  }
  return c ^ 1;
}

// The low five bits of each character, so case does not matter ('b' and 'B' both give 2), then a 0
// that parts the prefix from the payload.
std::vector<std::uint8_t> prefix_values(std::string_view prefix) {
  std::vector<std::uint8_t> values;
  for (const char p : prefix) values.push_back(static_cast<std::uint8_t>(p & 0x1f));
  values.push_back(0);
  return values;
}

// A run of `from`-bit values as `to`-bit values. With `pad` the last group is filled with zeros;
// without it what is left over must be fewer than `from` bits, all zero, or nothing is read.
std::optional<std::vector<std::uint8_t>> regroup(const std::vector<std::uint8_t>& in, int from, int to, bool pad) {
  std::vector<std::uint8_t> out;
  const std::uint32_t mask = (1u << to) - 1;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t v : in) {
    // Twelve bits are enough for both uses: at most 4 bits wait when 8 more come, at most 7 when 5
    // more come. Older bits, already written out, fall off here.
    acc = ((acc << from) | v) & 0xfff;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & mask));
    }
  }
  if (pad) {
    // 21 bytes are 168 bits: 33 full groups and 3 bits, which get two zeros to make the 34th.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & mask));
  } else if (bits >= from || (acc & ((1u << bits) - 1)) != 0) {
    return std::nullopt;
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The payload's bytes (version byte first) of a lower-case body under this prefix, checksum
// checked; nothing when it is no CashAddr there.
std::optional<std::vector<std::uint8_t>> cashaddr_bytes(std::string_view prefix, std::string_view body) {
  std::vector<std::uint8_t> values = prefix_values(prefix);
  std::vector<std::uint8_t> groups;
  for (const char ch : body) {
    const auto at = kCharset.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    groups.push_back(static_cast<std::uint8_t>(at));
  }
  if (groups.size() <= 8) return std::nullopt;
  values.insert(values.end(), groups.begin(), groups.end());
  if (polymod(values) != 0) return std::nullopt;
  groups.resize(groups.size() - 8);

  // 5-bit groups to bytes; the padding is less than 5 bits of zeros.
  return regroup(groups, 5, 8, false);
}

// The address of a version byte and hash, when the version names a known type and the hash's size.
std::optional<Address> from_version(std::string_view prefix, std::uint8_t version, std::vector<std::uint8_t> hash) {
  if (version & 0x80) return std::nullopt;
  const auto type = static_cast<std::uint8_t>(version >> 3);
  // The low three bits code the size: 0 is 20 bytes, 3 is 32. Version 0x0b is thus type 1 with 32
  // bytes; other codes give size 0 and are refused.
  const std::size_t size = (version & 0x07) == 0 ? 20 : (version & 0x07) == 3 ? 32 : 0;
  if (type > 3 || size == 0 || hash.size() != size) return std::nullopt;
  Address a{std::string(prefix), type, std::move(hash), {}};
  if (a.pays_to_key_hash() && a.hash.size() != 20) return std::nullopt;
  a.text = encode_cashaddr(a.prefix, a.type, a.hash);
  return a;
}

std::optional<Address> decode_cashaddr(std::string_view text) {
  // The prefix's case is folded; the rest must be of one case, read in lower case.
  std::string prefix;
  std::string_view body = text;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    prefix = lower(text.substr(0, colon));
    body = text.substr(colon + 1);
    // A text that starts with a colon has an empty prefix and is refused here, so an empty prefix
    // further down means that there was no colon.
    if (std::find(kPrefixes.begin(), kPrefixes.end(), prefix) == kPrefixes.end()) return std::nullopt;
  }
  const bool has_lower = std::any_of(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool has_upper = std::any_of(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (has_lower && has_upper) return std::nullopt;
  const std::string folded = lower(body);
  // Without a prefix each known one is tried. The prefix is part of the checksum, which so decides
  // the network the body belongs to.
  for (const std::string_view p : kPrefixes) {
    if (!prefix.empty() && p != prefix) continue;
    if (auto bytes = cashaddr_bytes(p, folded)) {
      if (bytes->empty()) return std::nullopt;
      return from_version(p, (*bytes)[0], std::vector<std::uint8_t>(bytes->begin() + 1, bytes->end()));
    }
  }
  return std::nullopt;
}

std::array<std::uint8_t, SHA256_DIGEST_SIZE> double_sha256(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> once{}, twice{};
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, size, data);
  sha256_digest(&ctx, once.size(), once.data());
  sha256_init(&ctx);
  sha256_update(&ctx, once.size(), once.data());
  sha256_digest(&ctx, twice.size(), twice.data());
  return twice;
}

// The legacy form: 25 bytes of version, hash and checksum in base58. Mainnet's versions give
// "bitcoincash", the test networks' (shared by testnet and regtest) "bchtest".
std::optional<Address> decode_legacy(std::string_view text) {
  // 25 bytes take at most 35 base58 digits; the bound also limits the digit loop, whose work grows
  // with the square of the length.
  if (text.empty() || text.size() > 40) return std::nullopt;
  std::vector<std::uint8_t> bytes;  // big-endian, grown as digits come
  for (const char ch : text) {
    const auto at = kBase58.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    // bytes = bytes * 58 + digit, from the last byte up. "21" gives 1, then 1 * 58 + 0 = 0x3a.
    unsigned carry = static_cast<unsigned>(at);
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
      carry += 58u * *it;
      *it = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry) {
      bytes.insert(bytes.begin(), static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  // A leading '1' is the digit 0 and adds no byte above, yet stands for a zero byte. Mainnet key
  // hashes, with version 0x00, would come out shorter than 25 bytes without this.
  const auto zeros = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), [](char c) { return c != '1'; }) - text.begin());
  bytes.insert(bytes.begin(), zeros, 0);
  if (bytes.size() != 25) return std::nullopt;
  const auto sum = double_sha256(bytes.data(), 21);
  if (!std::equal(sum.begin(), sum.begin() + 4, bytes.begin() + 21)) return std::nullopt;
  std::vector<std::uint8_t> hash(bytes.begin() + 1, bytes.begin() + 21);
  // Script hashes become 0x08, which is type 1 with the 20-byte size code; the legacy form yields
  // no token types.
  switch (bytes[0]) {
    case 0x00: return from_version("bitcoincash", 0x00, std::move(hash));
    case 0x05: return from_version("bitcoincash", 0x08, std::move(hash));
    case 0x6f: return from_version("bchtest", 0x00, std::move(hash));
    case 0xc4: return from_version("bchtest", 0x08, std::move(hash));
    default: return std::nullopt;
  }
}

}  // namespace

std::string encode_cashaddr(std::string_view prefix, std::uint8_t type, const std::vector<std::uint8_t>& hash) {
  const std::uint8_t size_bits = hash.size() == 32 ? 3 : 0;
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(type << 3 | size_bits)};
  data.insert(data.end(), hash.begin(), hash.end());
  const std::vector<std::uint8_t> groups = *regroup(data, 8, 5, true);
  std::vector<std::uint8_t> values = prefix_values(prefix);
  values.insert(values.end(), groups.begin(), groups.end());
  values.insert(values.end(), 8, 0);
  const std::uint64_t mod = polymod(values);
  std::string out(prefix);
  out += ':';
  for (const std::uint8_t g : groups) out += kCharset[g];
  // The 40-bit checksum goes out highest five bits first, with shifts from 35 down to 0.
  for (int i = 0; i < 8; ++i) out += kCharset[(mod >> (5 * (7 - i))) & 0x1f];
  return out;
}

std::optional<Address> decode_address(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.size() > 128) return std::nullopt;
  if (auto a = decode_cashaddr(text)) return a;
  return decode_legacy(text);
}

std::optional<std::string> normal_address(std::string_view text) {
  auto a = decode_address(text);
  if (!a) return std::nullopt;
  return std::move(a->text);
}

}  // namespace model
