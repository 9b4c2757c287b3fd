#pragma once
// The transfer commands' check of the recipient's public key, before anything is prepared: the
// velm's data is encrypted for that key and the NFT goes to the address, so a key that is not a
// compressed secp256k1 key, or not the key of a pay-to-public-key-hash address, would hand the
// velm to nobody, for good.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/command_table.hpp"

namespace wallet {

// The 20-byte public-key hash of a pay-to-public-key-hash address (with or without token support,
// in any spelling decode_address reads); nothing for a script address, or for a text that is no
// address.
std::optional<std::array<std::uint8_t, 20>> p2pkh_hash(std::string_view address);

// The refusal of a recipient key that is not "02" or "03" followed by 64 hexadecimal digits, of an
// address that does not decode, or of a key that does not hash to the recipient's P2PKH address;
// nothing for one that fits.
std::optional<std::string> recipient_key_problem(std::string_view address, std::string_view key);

// Gives prepare_transfer_wc and transfer_velm the check before their requests.
void install_transfer_checks(dispatch::CommandTable& table);

}  // namespace wallet
