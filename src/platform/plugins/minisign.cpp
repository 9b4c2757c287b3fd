/*
 * Turns minisign key and signature texts into fixed-size binary parts and checks data against them
 * with libsodium. Both public functions start alike: plain text or its base64, split into lines,
 * payload line decoded, length and algorithm tag checked. The key that parse_minisign_key yields
 * goes to verify_minisign, which checks two signatures: one over the data, one over the first
 * signature plus the trusted comment. Failures come back as errors carrying the header's texts.
 */
#include "platform/plugins/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The buffer starts at the text's length, ample since four characters give at most three bytes,
// and is cut to the decoded length at the end. Because an end pointer is passed, libsodium reports
// where it stopped instead of failing on leftovers, so end must be compared with the text's end.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Drops a CR before each newline and blank lines at the end, but keeps inner blank ones:
// "a\r\n\nb\n\n" gives "a", "", "b". The callers' exact line counts rely on this.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string line(text.substr(0, nl));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The file text: given as is, or base64 of it.
std::optional<std::string> file_text(std::string_view setting) {
  // 18 is the length of "untrusted comment:", whose space and colon cannot start a base64 text
  // this way.
  if (setting.substr(0, 18) == "untrusted comment:") return std::string(setting);
  return base64_decode(setting);
}

// sodium_init returns 1 when it has already run, so calling it on each use is fine; only a
// negative result is a failure.
bool init() { return sodium_init() >= 0; }

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view setting) {
  if (!init()) return make_error(std::string(kInvalidPublicKey));
  const auto text = file_text(setting);
  if (!text) return make_error(std::string(kInvalidPublicKey));
  const auto lines = lines_of(*text);
  if (lines.size() != 2 || lines[0].rfind("untrusted comment:", 0) != 0) return make_error(std::string(kInvalidPublicKey));
  const auto raw = base64_decode(lines[1]);
  // 2 bytes of tag, 8 of key id and 32 of key make 42; the fixed copies below depend on this
  // check.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return make_error(std::string(kInvalidPublicKey));
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Status verify_minisign(std::string_view data, std::string_view signature, const MinisignKey& key) {
  if (!init()) return make_error(std::string(kInvalidSignature));
  const auto text = file_text(signature);
  if (!text) return make_error(std::string(kInvalidSignature));
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind("trusted comment: ", 0) != 0) {
    return make_error(std::string(kInvalidSignature));
  }
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // 2 + 8 + 64 = 74 bytes for the first signature, while the second is the bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return make_error(std::string(kInvalidSignature));
  }
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return make_error(std::string(kInvalidSignature));
  // Comparing ids first lets a wrong key be told apart from altered data; a matching id proves
  // nothing by itself.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return make_error(std::string(kOtherKey));
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int rc;
  if (alg == "ED") {
    // The full 64-byte digest, without a key, is what an "ED" signature covers.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.public_key.data());
  }
  if (rc != 0) return make_error(std::string(kBadSignature));

  const std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
  // Offset 10 skips tag and key id. Signing the signature bytes together with the comment ties the
  // comment to this signature, so it cannot be swapped for another one.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return make_error(std::string(kBadSignature));
  }
  return {};
}

}  // namespace platform
