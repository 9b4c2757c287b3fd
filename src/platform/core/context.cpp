/*
 * Turns version and address text into SemVer and Url records, accepting only a strict form. Both
 * parsers cut the text piece by piece, check the pieces as they come off and return an error
 * quoting the whole input at the first one that fails. They share one number rule, so version
 * parts and ports alike refuse signs, spaces and leading zeros.
 */
#include "platform/core/context.hpp"

#include <charconv>

namespace platform {
namespace {

// "0" passes and "01" does not. from_chars reports a value beyond 64 bits through ec and stops at
// the first non-digit, so "12x" fails on ptr.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool identifiers_ok(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The bound includes text.size() to catch a trailing dot: "rc." moves start to 3, the part there
  // is empty and the text is refused.
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (unsigned char c : part) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto bad = [&] { return make_error("invalid version: \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view core = text;
  // The build part comes off first because it may hold a '-': "1.2.3+a-b" has the build "a-b" and
  // no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!identifiers_ok(v.build)) return bad();
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!identifiers_ok(v.pre)) return bad();
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    if (!parse_number(core.substr(0, dot), *parts[i])) return bad();
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

Result<Url> parse_url(std::string_view text) {
  const auto bad = [&] { return make_error("invalid URL: \"" + std::string(text) + "\""); };
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return bad();
  Url u;
  u.text = std::string(text);
  for (unsigned char c : text.substr(0, sep)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return bad();
    u.scheme.push_back(static_cast<char>(c | 0x20));
  }
  if (u.scheme != "http" && u.scheme != "https" && u.scheme != "ws" && u.scheme != "wss") return bad();
  std::string_view rest = text.substr(sep + 3);
  const auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // A query or fragment directly after the host gets a slash in front: "?q=1" becomes "/?q=1".
  if (!u.path.empty() && u.path[0] != '/') u.path.insert(u.path.begin(), '/');
  if (authority.find('@') != std::string_view::npos) return bad();
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::uint64_t port = 0;
    // A colon with nothing after it fails too; the upper bound keeps the cast to 16 bits from
    // cutting the value.
    if (!parse_number(authority.substr(colon + 1), port) || port == 0 || port > 65535) return bad();
    u.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return bad();
  for (unsigned char c : authority) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
      return bad();
    }
    u.host.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c));
  }
  return u;
}

}  // namespace platform
