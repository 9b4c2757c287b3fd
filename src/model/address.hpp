#pragma once
// Bitcoin Cash addresses as a user may write them: CashAddr with or without its prefix, the prefix
// in any case, surrounded by blanks or line ends, or the legacy base58check form of the same hash.
// Each is read back to one normal form, the lower-case CashAddr with its prefix, which is the only
// form the shell hands on; a text that is no address of the network reads as nothing. The rows of
// every feature that takes an address (a wallet's, a velm's deletion with its sweep) read it here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// What an address argument must be, in the message of a row's check that cannot read it
// ("{name} is not a valid Bitcoin Cash address").
inline constexpr std::string_view kAddressKind = "Bitcoin Cash address";

struct Address {
  std::string prefix;  // "bitcoincash", "bchtest" or "bchreg"
  // 0 pay to public key hash, 1 pay to script hash, 2 and 3 the same with token support.
  std::uint8_t type = 0;
  std::vector<std::uint8_t> hash;  // 20 bytes, or 32 for a script hash
  std::string text;                // the normal form: "bitcoincash:qr78..."

  bool pays_to_key_hash() const { return type == 0 || type == 2; }
};

// The address the text spells (checksum checked), or nothing.
std::optional<Address> decode_address(std::string_view text);

// The normal form of the address the text spells, or nothing.
std::optional<std::string> normal_address(std::string_view text);

// The CashAddr text of a hash (type and size as in Address), with its prefix.
std::string encode_cashaddr(std::string_view prefix, std::uint8_t type, const std::vector<std::uint8_t>& hash);

}  // namespace model
