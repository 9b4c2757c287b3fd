#pragma once
// Glob patterns as the scopes and the access tables use them.
//   "**"  any run of characters, separators included
//   "*"   any run of characters without a separator ('/'), unless the mode lets it cross
//   "?"   one character that is not a separator
//   "\x"  the character x itself
// Everything else matches itself. The whole text must match.

#include <string>
#include <string_view>

namespace platform {

enum class GlobMode {
  path,  // '*' and '?' stop at '/'
  text,  // '*' matches any rest, '/' included (URLs)
};

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode = GlobMode::path);

// Escapes the glob characters of a literal text (a folder that a pattern variable stands for).
std::string glob_escape(std::string_view literal);

}  // namespace platform
