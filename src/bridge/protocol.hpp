#pragma once
// The JSON-lines protocol spoken with the persistent backend: the lines the shell writes
// (requests and the shutdown line) and the classification of every line the backend writes.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/json_read.hpp"
#include "platform/core/result.hpp"
#include "platform/core/utf8.hpp"

namespace bridge {

using json = nlohmann::json;

// Asks the backend to end. Written as is; nothing answers it.
inline constexpr std::string_view kShutdownLine = R"({"id":"shutdown","command":"shutdown"})";

// "req_" followed by the number in decimal.
std::string request_id(std::uint64_t number);

// A JSON string literal (with its quotes) in the shell's compact form: only '"', '\\' and the
// control characters are escaped (\b \t \n \f \r, others as \u00xx); '/', DEL and non-ASCII
// characters are written as UTF-8. Bytes that are not valid UTF-8 become U+FFFD, so the line
// always stays valid UTF-8.
std::string json_string(std::string_view text);

// The request line without its line feed: {"args":[...],"command":"...","id":"...","secrets":{...}}
// with the secrets in ascending byte order of their keys.
std::string build_request_line(std::string_view id, std::string_view command,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& secrets);

// A map of texts as one compact JSON object, escaped like the request line (the secrets line of a
// one-shot run).
std::string json_text_object(const std::map<std::string, std::string>& texts);

// The event under which a stream line is emitted: "chain_state_event" and "tool_call" are
// renamed, every other name is kept.
std::string stream_event_name(std::string_view stream);

// What one received line is.
namespace line {
struct Ignored {};                    // empty or only white space: nothing at all happens
struct Unreadable {                   // not JSON: "[SIDECAR] Parse error: {} - {}"
  std::string error;
};
struct Ready {};                      // {"ready": true}
struct MissingId {};                  // "[SIDECAR] Response missing id"
struct Reply {                        // completes the request of `id`
  std::string id;
  platform::Result<json> outcome;
};
struct Stream {                       // emitted as `event`; dropped when there is no data
  std::string id;
  std::string event;
  std::optional<json> data;
};
}  // namespace line

using ClassifiedLine =
    std::variant<line::Ignored, line::Unreadable, line::Ready, line::MissingId, line::Reply, line::Stream>;

// Classifies a line (already checked to be UTF-8, line feed removed). Pure: logs nothing.
ClassifiedLine classify_line(std::string_view text);

// The top-level members of a line that cannot be read whole, read without building any value: its
// "id" when that is a string (the first one, when there are several) and whether it has a "stream"
// member with a string value. The rest is skipped token by token, brackets only counted, so
// nesting of any depth, numbers out of range and bare words such as NaN cost no more than one
// pass over the text. Reading stops at the first break in the outer object's shape.
struct ReplyHead {
  std::optional<std::string> id;
  bool stream = false;
};
ReplyHead read_reply_head(std::string_view text);

// The failure of a request whose reply line came but cannot be read: the backend answered it, so
// it carries the backend's prefix and is neither retried nor run again.
// "[APP] Failed to parse {command} response: {reader error}".
std::string unreadable_reply_error(std::string_view command, std::string_view reader_error);

// Backend output that cannot be parsed may carry secrets: errors and log lines show at most its
// first 200 characters (of its UTF-8 text)...
inline constexpr std::size_t kEchoedChars = 200;
std::string_view unparsable_echo(std::string_view text);
// ...and the JSON reader's message without the piece of input it quotes ("; last read: '...'").
using platform::without_quoted_input;

// UTF-8 helpers shared by the pipe readers.
using platform::is_valid_utf8;
using platform::to_valid_utf8;  // invalid sequences become U+FFFD

}  // namespace bridge
