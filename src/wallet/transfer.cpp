#include "wallet/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nettle/ripemd160.h>
#include <nettle/sha2.h>

#include "platform/core/result.hpp"

namespace wallet {
namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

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

// The payload's 5-bit groups with the prefix's checksum, or nothing when the text is no CashAddr
// under this prefix.
std::optional<std::vector<std::uint8_t>> decode_under(std::string_view prefix, std::string_view body) {
  std::vector<std::uint8_t> values;
  for (const char p : prefix) values.push_back(static_cast<std::uint8_t>(p & 0x1f));
  values.push_back(0);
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
  return groups;
}

// RIPEMD-160 of SHA-256: a public key's hash as addresses carry it. Nettle is in the process
// already (through libarchive); a larger crypto library is not loaded for two digests.
std::array<std::uint8_t, 20> sha256_ripemd160(const std::vector<std::uint8_t>& data) {
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> sha{};
  sha256_ctx sha_ctx;
  sha256_init(&sha_ctx);
  sha256_update(&sha_ctx, data.size(), data.data());
  sha256_digest(&sha_ctx, sha.size(), sha.data());
  std::array<std::uint8_t, 20> out{};
  static_assert(RIPEMD160_DIGEST_SIZE == 20);
  ripemd160_ctx rmd_ctx;
  ripemd160_init(&rmd_ctx);
  ripemd160_update(&rmd_ctx, sha.size(), sha.data());
  ripemd160_digest(&rmd_ctx, out.size(), out.data());
  return out;
}

}  // namespace

std::optional<std::array<std::uint8_t, 20>> p2pkh_hash(std::string_view address) {
  // One case throughout, read in lower case.
  const bool has_lower = std::any_of(address.begin(), address.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool has_upper = std::any_of(address.begin(), address.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (has_lower && has_upper) return std::nullopt;
  std::string text(address);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  std::optional<std::vector<std::uint8_t>> groups;
  if (const auto colon = text.find(':'); colon != std::string::npos) {
    groups = decode_under(std::string_view(text).substr(0, colon), std::string_view(text).substr(colon + 1));
  } else {
    for (const std::string_view prefix : {"bitcoincash", "bchtest", "bchreg"}) {
      if ((groups = decode_under(prefix, text))) break;
    }
  }
  if (!groups) return std::nullopt;

  // 5-bit groups to bytes; the padding is less than 5 bits of zeros.
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t g : *groups) {
    acc = (acc << 5) | g;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  // The version byte: its type (0 P2PKH, 2 P2PKH with tokens) and a size of 160 bits.
  if (bytes.size() != 21) return std::nullopt;
  const std::uint8_t version = bytes[0];
  if ((version & 0x07) != 0 || ((version >> 3) != 0 && (version >> 3) != 2)) return std::nullopt;
  std::array<std::uint8_t, 20> hash{};
  std::copy(bytes.begin() + 1, bytes.end(), hash.begin());
  return hash;
}

std::optional<std::string> recipient_key_problem(std::string_view address, std::string_view key) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (key.size() != 66 || key[0] != '0' || (key[1] != '2' && key[1] != '3') ||
      !std::all_of(key.begin() + 2, key.end(), hex)) {
    return std::string("Invalid recipient public key: it must be 02 or 03 followed by 64 hex characters.");
  }
  const auto expected = p2pkh_hash(address);
  if (!expected) return std::nullopt;  // not a P2PKH address: nothing to compare with
  std::vector<std::uint8_t> bytes;
  const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  for (std::size_t i = 0; i < key.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(nibble(key[i]) << 4 | nibble(key[i + 1])));
  if (sha256_ripemd160(bytes) != *expected) {
    return std::string(
        "The recipient public key does not belong to the recipient address. Please check both with the recipient before "
        "transferring.");
  }
  return std::nullopt;
}

void install_transfer_checks(shell::CommandTable& table) {
  for (const std::string_view name : {"prepare_transfer_wc", "transfer_velm"}) {
    shell::install_values(
        table, name, {"recipientAddress", "recipientPublicKey"},
        [](shell::CallContext& ctx, const std::string& address,
           const std::string& key) -> platform::Result<std::vector<std::string>> {
          if (auto problem = recipient_key_problem(address, key)) return platform::make_error(*problem);
          return shell::request_values(ctx.spec, ctx.request_args());
        });
  }
}

}  // namespace wallet
