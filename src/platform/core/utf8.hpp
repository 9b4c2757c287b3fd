#pragma once
// UTF-8 checks and the JSON string form that every JSON text the shell writes itself uses.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the bytes there are not
// one (overlong forms, surrogates and code points above U+10FFFF are not). The code point goes to
// *code_point when given.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t* code_point = nullptr);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, one per byte.
std::string to_valid_utf8(std::string_view bytes);

// Output as an error text quotes it: all of it when it is at most `limit` bytes long, else its
// first `limit` bytes (cut back to the start of a character) followed by "..."; valid UTF-8
// either way.
std::string quoted_excerpt(std::string_view text, std::size_t limit = 1024);

// Appends the text as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r, other
// control characters as \u00xx; '/', DEL and non-ASCII as they are; invalid UTF-8 as U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// The number of bytes append_json_string appends for the text (its quotation marks included).
std::size_t json_string_size(std::string_view text);

}  // namespace platform
