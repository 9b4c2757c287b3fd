#include "bridge/protocol.hpp"

#include <fmt/format.h>

#include "platform/core/json_read.hpp"
#include "platform/core/utf8.hpp"

namespace bridge {
namespace {

using platform::utf8_sequence;


bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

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
    if (ready != value.end() && ready->is_boolean() && ready->get<bool>()) return line::Ready{};
  }
  if (!value.is_object()) return line::MissingId{};
  const auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return line::MissingId{};
  std::string id_text = id->get<std::string>();

  const auto stream = value.find("stream");
  if (stream != value.end() && stream->is_string()) {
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

std::string_view unparsable_echo(std::string_view text) {
  const std::size_t n = kEchoedChars;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace bridge
