// Addresses as users write them, read back to the one form the shell sends: CashAddr of the three
// networks and of every type, the legacy base58check forms, and texts that only look like one.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/address.hpp"

namespace {

struct AddressCase {
  std::string text;
  std::optional<std::string> normal;
  std::size_t hash_size = 20;
  bool key_hash = true;
};

TEST(Address, ReadsEverySpellingToItsNormalForm) {
  const std::string script = "bitcoincash:pr78y59zz80dm3cwuk388r097pupwdguaum9xjs2dd";
  const std::string script32 = "bitcoincash:pvqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7h2c7ctj5";
  const AddressCase cases[] = {
      {"bchreg:qr78y59zz80dm3cwuk388r097pupwdguaujwfmkdj2", "bchreg:qr78y59zz80dm3cwuk388r097pupwdguaujwfmkdj2"},
      {"qr78y59zz80dm3cwuk388r097pupwdguaujwfmkdj2", "bchreg:qr78y59zz80dm3cwuk388r097pupwdguaujwfmkdj2"},
      {"3Qhq9dQpp8YjvbJvYTGUbwUzB4P7Yimwur", script, 20, false},  // legacy script hash
      {"\f" + script + "\v", script, 20, false},
      {script32, script32, 32, false},
      {"BITCOINCASH:PVQQZQSRQSZSVPCGPY9QKRQDPC83QYGJZV2P29SHRQV35XCUR50P7H2C7CTJ5", script32, 32, false},
      // A key hash of 32 bytes is no address.
      {"bitcoincash:qvqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5ypq7rdl", std::nullopt},
      {"bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks:x", std::nullopt},
      {"ecash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks", std::nullopt},
      {"bitcoincash:", std::nullopt},
      {":", std::nullopt},
      {"1", std::nullopt},
      {"11111111111111111111111111111111111111111", std::nullopt},
      {std::string("bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks\0", 55), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    const auto a = model::decode_address(c.text);
    ASSERT_EQ(a.has_value(), c.normal.has_value());
    if (!a) continue;
    EXPECT_EQ(a->text, *c.normal);
    EXPECT_EQ(model::normal_address(c.text), c.normal);
    EXPECT_EQ(a->hash.size(), c.hash_size);
    EXPECT_EQ(a->pays_to_key_hash(), c.key_hash);
  }
}

}  // namespace
