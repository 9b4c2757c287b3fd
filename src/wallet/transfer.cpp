/*
 * Refuses a transfer whose recipient key is malformed or does not match a key-hash address, before
 * the command's request values are built. The handler installed for both transfer commands runs
 * the key check first and goes on to the request when that returns nothing. The check takes the
 * key's spelling first, then the address, then the hash of the key's bytes against the hash in the
 * address. Nothing is kept between calls.
 */
#include "wallet/transfer.hpp"

#include <algorithm>
#include <vector>

#include <nettle/ripemd160.h>
#include <nettle/sha2.h>

#include "platform/core/result.hpp"
#include "model/address.hpp"

namespace wallet {
namespace {

constexpr std::string_view kNotAnAddress = "recipient_address is not a valid Bitcoin Cash address";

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
  const auto decoded = model::decode_address(address);
  if (!decoded || !decoded->pays_to_key_hash()) return std::nullopt;
  std::array<std::uint8_t, 20> hash{};
  // The decoded hash sets the length of this copy, so pays_to_key_hash() must hold just for hashes
  // that fit in 20 bytes.
  std::copy(decoded->hash.begin(), decoded->hash.end(), hash.begin());
  return hash;
}

std::optional<std::string> recipient_key_problem(std::string_view address, std::string_view key) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // The size is tested first, so that key[0], key[1] and begin() + 2 exist even for an empty key.
  // The decoding loop below relies on the even length and the hex digits established here.
  if (key.size() != 66 || key[0] != '0' || (key[1] != '2' && key[1] != '3') ||
      !std::all_of(key.begin() + 2, key.end(), hex)) {
    return std::string("Invalid recipient public key: it must be 02 or 03 followed by 64 hex characters.");
  }
  // Decoded here as well because p2pkh_hash returns nothing both for a bad address and for a
  // script address, and the two are answered differently.
  const auto decoded = model::decode_address(address);
  if (!decoded) return std::string(kNotAnAddress);
  const auto expected = p2pkh_hash(address);
  if (!expected) return std::nullopt;  // a script address: no key hash to compare with
  std::vector<std::uint8_t> bytes;
  // Setting bit 0x20 folds upper case into lower: 'B' (0x42) becomes 'b' (0x62) and gives 11. The
  // pair "02" becomes the byte 2, and 66 digits become 33 bytes.
  const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
  for (std::size_t i = 0; i < key.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(nibble(key[i]) << 4 | nibble(key[i + 1])));
  if (sha256_ripemd160(bytes) != *expected) {
    return std::string(
        "The recipient public key does not belong to the recipient address. Please check both with the recipient before "
        "transferring.");
  }
  return std::nullopt;
}

void install_transfer_checks(dispatch::CommandTable& table) {
  for (const std::string_view name : {"prepare_transfer_wc", "transfer_velm"}) {
    dispatch::install_values(
        table, name, {"recipientAddress", "recipientPublicKey"},
        [](dispatch::CallContext& ctx, const std::string& address,
           const std::string& key) -> platform::Result<std::vector<std::string>> {
          if (auto problem = recipient_key_problem(address, key)) return platform::make_error(*problem);
          return dispatch::request_values(ctx.spec, ctx.request_args());
        });
  }
}

}  // namespace wallet
