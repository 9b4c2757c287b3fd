#pragma once
// Detached signatures in the minisign format, Ed25519 through libsodium. The settings hold the
// files base64-encoded, as the update manifests and the configuration carry them:
//   public key: "untrusted comment: ...\n" + base64("Ed" | key id (8) | public key (32)) + "\n"
//   signature:  "untrusted comment: ...\n" + base64(alg (2) | key id (8) | signature (64)) + "\n"
//               "trusted comment: ...\n" + base64(signature over (signature | trusted comment)) + "\n"
// alg "Ed" signs the data itself, "ED" its BLAKE2b-512 digest.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace platform {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// From the base64 setting (or the file text itself).
Result<MinisignKey> parse_minisign_key(std::string_view setting);

// Checks the signature (base64 of the .sig file, or its text) of the data against the key,
// the trusted comment included.
Status verify_minisign(std::string_view data, std::string_view signature, const MinisignKey& key);

// Texts of the refusals, for callers and tests.
inline constexpr std::string_view kInvalidPublicKey = "The update public key is not a valid minisign public key";
inline constexpr std::string_view kInvalidSignature = "The update signature is not a valid minisign signature";
inline constexpr std::string_view kOtherKey = "The update was signed with another key than the configured one";
inline constexpr std::string_view kBadSignature = "The update's signature does not match its contents";

}  // namespace platform
