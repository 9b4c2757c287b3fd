#include "bridge/protocol.hpp"

#include <fmt/format.h>

namespace bridge {
namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is not valid.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t* cp_out = nullptr) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    if (cp_out) *cp_out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp_out) *cp_out = cp;
  return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string request_id(std::uint64_t number) { return fmt::format("req_{}", number); }

std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(text, i);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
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
  json value;
  try {
    value = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return line::Unreadable{without_quoted_input(e.what())};
  }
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

std::string without_quoted_input(std::string message) {
  static constexpr std::string_view kQuote = "; last read: '";
  const auto from = message.find(kQuote);
  if (from == std::string::npos) return message;
  const auto expected = message.rfind("'; expected ");
  if (expected != std::string::npos && expected >= from + kQuote.size()) {
    message.erase(from, expected + 1 - from);
  } else {
    message.erase(from);
  }
  return message;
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
