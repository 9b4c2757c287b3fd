/*
 * Turns the raw error text of a failed run into one short message. The text is logged, copied in
 * lower case, and tested for substrings by a fixed chain of rules, where the first match returns.
 * The lower-cased copy serves only the tests; rules that quote the error cut its first line from
 * the raw text, so its capitals survive.
 */
#include "bridge/error_wording.hpp"

#include <fmt/format.h>

#include "platform/core/log.hpp"

namespace bridge {
namespace {

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <class... Words>
bool any(std::string_view text, Words... words) {
  return (has(text, words) || ...);
}

// The text up to the first line feed, without it and without a carriage return right before it.
std::string_view first_line(std::string_view raw) {
  const auto lf = raw.find('\n');
  if (lf == std::string_view::npos) return raw;
  // "Bad\r\nmore" gives "Bad"; the result is a view into the caller's text, so it must be copied
  // to outlive it.
  std::string_view line = raw.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string lower_for_matching(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (raw.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out += 'k';
      // The loop's own ++i passes the third byte.
      i += 2;
    } else if (raw.substr(i, 2) == "\xC4\xB0") {  // U+0130: "i" and U+0307
      out += "i\xCC\x87";
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string friendly_error(std::string_view raw, std::string_view label) {
  platform::log::linef("[BACKEND ERROR] {}: {}", label, raw);
  const std::string text = lower_for_matching(raw);

  // The order of the rules decides: "API connection timed out" fits three of them and gets the
  // timeout message. Narrow words must stay ahead of broad ones, as "invalid password" before
  // "invalid".
  if (any(text, "invalid password", "authentication failed", "wrong password")) return "Invalid password";
  if (has(text, "not found")) {
    if (has(text, "velm")) return "Velm not found";
    if (has(text, "user")) return "User not found";
    if (any(text, "file", "path")) return "File not found";
    return fmt::format("{} not found", label);
  }
  if (any(text, "timeout", "timed out")) return "Operation timed out. Please try again.";
  if (any(text, "api request failed", "api error", "api connection") || (has(text, "api") && has(text, "unreachable"))) {
    return "API request failed. Please check your connection and try again.";
  }
  if (any(text, "connection", "network")) return "Network error. Please check your connection.";
  if (any(text, "rate limit", "too many requests")) return "Rate limited by API. Please wait a moment and try again.";
  if (any(text, "permission", "access denied")) return "Permission denied";
  if (any(text, "invalid", "validation")) {
    const std::string_view line = first_line(raw);
    // The limit counts bytes of the first line alone, so a short line followed by a long trace is
    // still shown.
    if (raw.empty() || line.size() >= 200) return "Invalid input. Please check your data and try again.";
    return std::string(line);
  }
  if (any(text, "insufficient", "balance")) return "Insufficient funds for this operation";
  if (any(text, "already minted", "already registered")) {
    if (raw.empty()) return "Already registered";
    return std::string(first_line(raw));
  }
  return fmt::format("{} failed. Please try again or check the logs for details.", label);
}

}  // namespace bridge
