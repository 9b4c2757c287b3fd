/*
 * Adapts a content security policy to one HTML page. The policy text is split into directives, the
 * script and style passes each put a nonce into the page and extend their directive, and the list
 * is joined again as the header value. Page and policy must be sent together, since the nonce in
 * one has to equal the nonce in the other.
 */
#include "platform/serving/security_policy.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace platform {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::string_view trim(std::string_view s) {
  const auto ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Empty parts are dropped and order is kept: "a x; ; b" gives a with source x, then b with no
// sources.
std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto semi = policy.find(';');
    std::string_view part = trim(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    if (part.empty()) continue;
    Directive d;
    std::size_t i = 0;
    bool first = true;
    while (i < part.size()) {
      const auto b = part.find_first_not_of(" \t", i);
      if (b == std::string_view::npos) break;
      auto e = part.find_first_of(" \t", b);
      if (e == std::string_view::npos) e = part.size();
      std::string token(part.substr(b, e - b));
      if (first) d.name = std::move(token); else d.sources.push_back(std::move(token));
      first = false;
      i = e;
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::string write(const std::vector<Directive>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// The first directive of that name is used; a missing one is appended without sources. The
// reference lasts only until the vector next grows.
Directive& directive(std::vector<Directive>& ds, std::string_view name) {
  for (auto& d : ds) {
    if (d.name == name) return d;
  }
  ds.push_back(Directive{std::string(name), {}});
  return ds.back();
}

// Replaces every occurrence; true when there was one.
bool replace_all(std::string& text, std::string_view what, std::string_view with) {
  bool any = false;
  // The search resumes behind the inserted text, so a replacement is never scanned again.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
    any = true;
  }
  return any;
}

void police(std::vector<Directive>& ds, std::string& html, std::string_view placeholder,
            std::string_view name, const std::vector<std::string>& hashes, const NonceSource& nonce) {
  std::vector<std::string> add;
  if (html.find(placeholder) != std::string::npos) {
    const std::string n = nonce();
    replace_all(html, placeholder, n);
    add.push_back("'nonce-" + n + "'");
  }
  add.insert(add.end(), hashes.begin(), hashes.end());
  // Leaving before directive() matters: it would append a directive with no sources, which a
  // browser reads as allowing nothing.
  if (add.empty()) return;
  auto& d = directive(ds, name);
  d.sources.insert(d.sources.end(), add.begin(), add.end());
}

}  // namespace

std::string random_nonce() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("the random source cannot be initialised");
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 16 bytes make 32 hex digits, and sodium_bin2hex also writes a closing NUL, which the returned
  // string leaves out.
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 32);
}

PolicedPage apply_policy(std::string_view policy, std::string html,
                         const std::vector<std::string>& script_hashes,
                         const std::vector<std::string>& style_hashes, const NonceSource& nonce,
                         std::string_view script_mark, std::string_view style_mark) {
  auto ds = parse(policy);
  police(ds, html, script_mark, "script-src", script_hashes, nonce);
  // Works on the page and directives the script pass has already changed, and draws its own nonce
  // if the style mark is present.
  police(ds, html, style_mark, "style-src", style_hashes, nonce);
  return PolicedPage{std::move(html), write(ds)};
}

}  // namespace platform
