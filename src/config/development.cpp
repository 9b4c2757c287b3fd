/*
 * Turns the program's ordinary context into the one for the development program.
 * run_development_context starts from run_build_context, swaps in a widened copy of the security
 * policy and, if an environment variable says so, other update endpoints. Two further functions
 * check text handed to them, a loopback address and a JSON object for page storage, and answer
 * unusable input with an empty result instead of an error.
 */
#include "config/development.hpp"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "config/context.hpp"
#include "config/security.hpp"

// Defined in the source the build packs from the development interface folder.
namespace development_files {
const platform::EmbeddedTables& tables();
}

namespace config {

namespace {
// Must match the text in security_policy character for character, since it is searched for there.
// kLoopback begins with a space so that it can follow this text directly.
constexpr std::string_view kConnect = "connect-src 'self' https: wss:";
constexpr std::string_view kLoopback = " http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*";
// Pictures of the loopback services too (the demo's own, in place of pictures on the web).
constexpr std::string_view kImages = "img-src 'self' data: asset: http://asset.localhost https:";
constexpr std::string_view kLoopbackImages = " http://127.0.0.1:* http://localhost:*";
}  // namespace

const platform::SecurityPolicy& development_security_policy() {
  static const platform::SecurityPolicy policy = [] {
    platform::SecurityPolicy p = security_policy();
    const auto at = p.content_security_policy.find(kConnect);
    if (at == std::string::npos) throw std::logic_error("the security policy has no connect-src directive to extend");
    // Inserts just before the semicolon that ends the directive, so the new sources join
    // connect-src and not the directive after it.
    p.content_security_policy.insert(at + kConnect.size(), kLoopback);
    const auto images = p.content_security_policy.find(kImages);
    if (images == std::string::npos) throw std::logic_error("the security policy has no img-src directive to extend");
    p.content_security_policy.insert(images + kImages.size(), kLoopbackImages);
    return p;
  }();
  return policy;
}

const platform::EmbeddedTables& development_tables() { return development_files::tables(); }

platform::Context run_development_context(const platform::EmbeddedTables* tables) {
  platform::Context ctx = run_build_context(tables);
  ctx.config.security = std::make_shared<const platform::SecurityConfig>(platform::SecurityConfig{development_security_policy()});
  // The program's own update check asks the manifests named there (the demo's loopback service)
  // instead of the real update hosts.
  if (const char* env = std::getenv(kDevelopmentUpdateVariable); env && *env) {
    // Splitting on white space makes two entries of "a  b" and none of a value that is all blanks,
    // which then leaves the build's endpoints in place.
    std::istringstream words(env);
    nlohmann::json endpoints = nlohmann::json::array();
    for (std::string w; words >> w;) endpoints.push_back(w);
    if (!endpoints.empty()) ctx.config.plugins["updater"]["endpoints"] = std::move(endpoints);
  }
  return ctx;
}

std::optional<LoopbackAddress> development_loopback_address(std::string_view text) {
  // Splits at the last colon, so an extra colon ends up in the host part and fails the exact
  // comparison below.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  if (host != "127.0.0.1") return std::nullopt;
  // At most five digits keep port at 99999 or below, so the sum cannot overflow before the range
  // check. For 8080 it goes 8, 80, 808, 8080; leading zeros pass, so 0080 gives 80.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned long port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return LoopbackAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

std::string development_storage_script(std::string_view json_text) {
  // With exceptions switched off, bad JSON gives a discarded value, which is not an object and so
  // leads to the empty string.
  const nlohmann::json items = nlohmann::json::parse(json_text, nullptr, false);
  if (!items.is_object()) return {};
  for (const auto& [key, value] : items.items()) {
    if (!value.is_string()) return {};
  }
  // The page may refuse its storage (a private session): then nothing is set.
  return "(function (items) { try { for (const [k, v] of Object.entries(items)) if (localStorage.getItem(k) === null) "
         "localStorage.setItem(k, v); } catch (e) {} })(" +
         items.dump(-1, ' ', true) + ");";
}

}  // namespace config
