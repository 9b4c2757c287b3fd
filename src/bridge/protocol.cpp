/*
 * Builds the JSON text of requests and sorts the lines that come back into ready notices, stream
 * events, replies and unusable lines. classify_line parses the whole line and moves the payload
 * out of the parsed value, while read_reply_head only scans the top level and decodes the few
 * strings it needs, so it can still name the request of a line that is cut short. The functions
 * keep no state between calls; a request and its reply are tied together by the id text alone.
 */
#include "bridge/protocol.hpp"

#include <fmt/format.h>

#include "platform/core/json_read.hpp"
#include "platform/core/utf8.hpp"

namespace bridge {
namespace {

using platform::utf8_sequence;


// These are the code points with the Unicode White_Space property, a wider set than the four
// characters is_json_space takes; U+200B is not among them.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Empty text counts as white space. A sequence length of 0 must end the loop, since i would
// otherwise never advance.
bool only_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_sequence(s, i, &cp);
    if (n == 0 || !is_unicode_space(cp)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string request_id(std::uint64_t number) { return fmt::format("req_{}", number); }

std::string json_string(std::string_view text) {
  std::string out;
  platform::append_json_string(out, text);
  return out;
}

// Keys are written in byte order and no line end is added. With id "req_1", command "ping" and no
// arguments or secrets the result is {"args":[],"command":"ping","id":"req_1","secrets":{}}.
std::string build_request_line(std::string_view id, std::string_view command,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& secrets) {
  std::string out = "{\"args\":[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ',';
    out += json_string(args[i]);
  }
  out += "],\"command\":";
  out += json_string(command);
  out += ",\"id\":";
  out += json_string(id);
  out += ",\"secrets\":";
  out += json_text_object(secrets);  // std::map orders by byte value of the keys
  out += '}';
  return out;
}

std::string json_text_object(const std::map<std::string, std::string>& texts) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : texts) {
    if (!first) out += ',';
    first = false;
    out += json_string(k);
    out += ':';
    out += json_string(v);
  }
  out += '}';
  return out;
}

std::string stream_event_name(std::string_view stream) {
  if (stream == "chain_state_event") return "chain-state-event";
  if (stream == "tool_call") return "tool-call-event";
  return std::string(stream);
}

// The order of the tests decides: a true "ready" wins even over an id, a string "stream" wins over
// "error", and the mere presence of "error" wins over "result".
ClassifiedLine classify_line(std::string_view text) {
  if (only_white_space(text)) return line::Ignored{};
  // Bounded nesting: a reply nested deeper than the record reader accepts is unreadable, so no
  // worker ever copies or writes a value deep enough to exhaust its stack.
  platform::JsonReadError unreadable;
  std::optional<json> parsed = platform::read_json(text, &unreadable);
  if (!parsed) return line::Unreadable{std::move(unreadable.text)};
  json value = std::move(*parsed);
  if (value.is_object()) {
    const auto ready = value.find("ready");
    // The type is tested first because get<bool>() throws on any other type; "ready":1 falls
    // through to the id check.
    if (ready != value.end() && ready->is_boolean() && ready->get<bool>()) return line::Ready{};
  }
  if (!value.is_object()) return line::MissingId{};
  const auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return line::MissingId{};
  std::string id_text = id->get<std::string>();

  const auto stream = value.find("stream");
  if (stream != value.end() && stream->is_string()) {
    // id_text is moved from here, which is sound only because this branch always returns; a
    // "stream" that is not a string goes on to the reply tests with the id intact.
    line::Stream s{std::move(id_text), stream_event_name(stream->get_ref<const std::string&>()), std::nullopt};
    const auto data = value.find("data");
    if (data != value.end()) s.data = std::move(*data);
    return s;
  }

  const auto error = value.find("error");
  if (error != value.end()) {
    if (error->is_string()) {
      return line::Reply{std::move(id_text), platform::make_error("[APP] " + error->get<std::string>())};
    }
    return line::Reply{std::move(id_text), platform::make_error("[APP] Unknown sidecar error")};
  }
  const auto result = value.find("result");
  if (result != value.end()) return line::Reply{std::move(id_text), json(std::move(*result))};
  return line::Reply{std::move(id_text), platform::make_error("Missing result/error")};
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The index just past the string token that starts at `at` (a quotation mark), or npos when it
// does not end.
std::size_t string_token_end(std::string_view s, std::size_t at) {
  for (std::size_t k = at + 1; k < s.size(); ++k) {
    // The character after a backslash is skipped, so an escaped quotation mark does not end the
    // token: "a\"b" starting at 0 gives 6.
    if (s[k] == '\\') {
      ++k;
    } else if (s[k] == '"') {
      return k + 1;
    }
  }
  return std::string_view::npos;
}

// The text of a string token, escapes decoded; nothing when it is no valid JSON string.
std::optional<std::string> string_token_text(std::string_view token) {
  if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
  auto value = platform::read_json(token, nullptr, 0);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// Every exit returns what was found so far: {"id":"req_7","result":[1,2 still yields req_7.
ReplyHead read_reply_head(std::string_view s) {
  constexpr auto npos = std::string_view::npos;
  ReplyHead head;
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < s.size() && is_json_space(s[i])) ++i;
  };
  skip_space();
  if (i >= s.size() || s[i] != '{') return head;
  ++i;
  for (;;) {
    skip_space();
    if (i >= s.size() || s[i] != '"') return head;
    const std::size_t key_end = string_token_end(s, i);
    if (key_end == npos) return head;
    const std::string_view key_token = s.substr(i, key_end - i);
    i = key_end;
    skip_space();
    if (i >= s.size() || s[i] != ':') return head;
    ++i;
    skip_space();
    std::optional<std::string_view> string_value;
    if (i < s.size() && s[i] == '"') {
      const std::size_t end = string_token_end(s, i);
      if (end == npos) return head;
      string_value = s.substr(i, end - i);
      i = end;
    } else {
      // Any other value: up to the comma or closing brace at this level.
      std::size_t depth = 0;
      // For [1,{"a":2}], the depth goes 1, 2, 1, 0, and only the last comma ends the value.
      // Strings are skipped whole, so brackets and commas inside them do not count.
      while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
          const std::size_t end = string_token_end(s, i);
          if (end == npos) return head;
          i = end;
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          // At depth 0 this bracket closes the enclosing object; stopping before the decrement
          // keeps the unsigned depth from wrapping.
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
        ++i;
      }
    }
    if (string_value) {
      const auto key = string_token_text(key_token);
      if (key == "id" && !head.id) head.id = string_token_text(*string_value);
      if (key == "stream") head.stream = true;
    }
    skip_space();
    if (i >= s.size() || s[i] != ',') return head;
    ++i;
  }
}

std::string unreadable_reply_error(std::string_view command, std::string_view reader_error) {
  return fmt::format("[APP] Failed to parse {} response: {}", command, reader_error);
}

std::string_view unparsable_echo(std::string_view text) {
  const std::size_t n = kEchoedChars;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Only bytes that start a character are counted, so the cut never splits one: with a bound of
    // 2, "aéb" is cut at byte 3 to "aé". The result is a view into the caller's text and must not
    // outlive it.
    if ((b & 0xC0) != 0x80) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace bridge
