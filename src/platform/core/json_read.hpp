#pragma once
// Reading JSON text from outside the program (page messages, backend lines, one-shot output)
// without trusting its shape: nesting is bounded, so no later copy, comparison or write of the
// value can run out of stack, and the parse itself never recurses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.hpp"

namespace platform {

// The deepest nesting of arrays and objects accepted (the same bound as the record reader's).
inline constexpr int kJsonMaxDepth = 128;

// The error text of a value nested deeper than the bound.
inline constexpr std::string_view kJsonTooDeep = "recursion limit exceeded";

// The error text of a value that would hold more than its budget once read.
inline constexpr std::string_view kJsonTooLarge = "the value holds more than its bound once read";

struct JsonReadError {
  std::string text;        // the parser's message (without the quoted input), kJsonTooDeep or kJsonTooLarge
  bool too_deep = false;
  bool too_large = false;
};

// Parses exactly one JSON value (white space around it allowed). Nothing deeper than max_depth.
// The error is a JsonReadError (its text) on failure.
std::optional<nlohmann::json> read_json(std::string_view text, JsonReadError* error = nullptr,
                                        int max_depth = kJsonMaxDepth);

// The same, counting what the value holds once read (its values, their places in arrays and
// objects, its strings and keys: within a small factor of the memory it takes) into `held`; the
// parse stops, before the rest is built, once that passes `budget` (0: no budget), and fails with
// `too_large`. A text of 2 bytes an element ("[0,0,...]") holds some 16 times its size.
std::optional<nlohmann::json> read_json_within(std::string_view text, std::size_t budget, std::size_t* held = nullptr,
                                               JsonReadError* error = nullptr, int max_depth = kJsonMaxDepth);

// The text with every \u escape of a lone UTF-16 surrogate (a high one not followed by a low one,
// or a low one without a high one before it) inside a string replaced by \ufffd. Escapes of
// complete pairs and everything outside strings are kept.
std::string replace_lone_surrogates(std::string_view text);

// The members "id" (an unsigned integer) and "cmd" (a string) of the outermost object, read
// without building the value, at any depth of the rest and up to the first syntax error; for
// answering a message that cannot be read whole.
struct MessageHead {
  std::optional<std::uint64_t> id;
  std::string command;
};
MessageHead read_message_head(std::string_view text);

// The texts of the elements of a JSON array (`text` beginning, after white space, with '['), cut at
// its top-level commas without reading them, each to be read on its own. Strings are skipped
// whole, so a comma or bracket inside one cuts nothing. Text that breaks off before the closing
// ']' ends in one last element holding the rest; anything after the ']' is not looked at.
std::vector<std::string_view> json_array_elements(std::string_view text);

// The JSON reader's message without the piece of input it quotes ("; last read: '...'").
std::string without_quoted_input(std::string message);

}  // namespace platform
