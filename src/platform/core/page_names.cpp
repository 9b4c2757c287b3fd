/*
 * Checks the page names in a fixed order and returns the text for the first that breaks its rule,
 * or an empty string when all pass.
 */
#include "platform/core/page_names.hpp"

namespace platform {

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A digit may not come first, so "1x" fails while "$x" passes; "a.b" fails at the dot.
bool is_identifier(std::string_view s) {
  if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char c : s) {
    if (!word_char(c) && c != '$') return false;
  }
  return true;
}

// Unlike an identifier, a mark may begin with a digit but may not contain '$'.
bool is_mark(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!word_char(c)) return false;
  }
  return true;
}

}  // namespace

std::string page_names_error(const PageNames& names) {
  if (!is_identifier(names.bridge)) return "the page bridge's name is not an identifier: \"" + names.bridge + "\"";
  if (!is_identifier(names.channel)) return "the message channel's name is not an identifier: \"" + names.channel + "\"";
  if (names.event.empty()) return "the page event's name is empty";
  if (!is_mark(names.script_nonce)) return "the script nonce mark is not a word: \"" + names.script_nonce + "\"";
  if (!is_mark(names.style_nonce)) return "the style nonce mark is not a word: \"" + names.style_nonce + "\"";
  return {};
}

}  // namespace platform
