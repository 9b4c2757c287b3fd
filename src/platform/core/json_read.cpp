/*
 * Reads JSON by feeding the library's parse events to two receivers, and prepares JSON text by
 * scanning it without parsing. read_json is read_json_within without a budget; both build the
 * value through a receiver that can refuse each piece before it is stored. read_message_head uses
 * a receiver that builds no tree and keeps what it found before an error. The two text scanners
 * track strings and escapes themselves and report no errors, so malformed text passes through them
 * to whatever parses it next. Each call has its own receiver, so calls share nothing.
 */
#include "platform/core/json_read.hpp"

#include <vector>

namespace platform {
namespace {

using json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

// The library's DOM builder with a bound on nesting; the parse stops at the first value too deep.
class LimitedDom : public DomParser {
 public:
  // The false turns the base builder's exceptions off, so a syntax error ends in a failed parse
  // instead of a throw.
  LimitedDom(json& root, int max_depth, std::size_t budget = 0)
      : DomParser(root, false), max_depth_(max_depth), budget_(budget) {}

  // What each value holds once read, about (the value itself, its place in an array or object
  // with the room a growing one keeps, a string's or key's own text): counted while reading, so
  // that a value past the budget stops the parse before it is built.
  bool null() { return hold(kValueBytes) && DomParser::null(); }
  bool boolean(bool v) { return hold(kValueBytes) && DomParser::boolean(v); }
  bool number_integer(json::number_integer_t v) { return hold(kValueBytes) && DomParser::number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return hold(kValueBytes) && DomParser::number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& t) {
    return hold(kValueBytes) && DomParser::number_float(v, t);
  }
  bool string(json::string_t& v) { return hold(kValueBytes + kTextBytes + v.size()) && DomParser::string(v); }
  bool key(json::string_t& k) { return hold(kMemberBytes + k.size()) && DomParser::key(k); }
  // Depth is tested before size and the first refusal ends the parse, so too_deep and too_large
  // are never both set.
  bool start_object(std::size_t n) { return enter() && hold(kValueBytes + kTextBytes) && DomParser::start_object(n); }
  bool start_array(std::size_t n) { return enter() && hold(kValueBytes + kTextBytes) && DomParser::start_array(n); }
  bool end_object() {
    --depth_;
    return DomParser::end_object();
  }
  bool end_array() {
    --depth_;
    return DomParser::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    error_ = without_quoted_input(ex.what());
    return DomParser::parse_error(pos, token, ex);
  }

  bool too_deep = false;
  bool too_large = false;
  std::size_t held = 0;
  std::string error_;

 private:
  static constexpr std::size_t kValueBytes = 2 * sizeof(json);  // a value and its room in an array
  static constexpr std::size_t kTextBytes = 32;                // a string's or container's own block
  static constexpr std::size_t kMemberBytes = 80;              // a member's node and its key
  // Adds before comparing, so held includes the piece that was refused; with budget 0 it only
  // counts. Where a json takes 16 bytes, "[0,0]" comes to 64 for the array and 32 for each number,
  // 128 in all.
  bool hold(std::size_t bytes) {
    held += bytes;
    if (budget_ != 0 && held > budget_) {
      too_large = true;
      return false;
    }
    return true;
  }
  // With max_depth_ 2, "[[1]]" passes and the third bracket of "[[[1]]]" is refused. Siblings do
  // not add up, because the end events step depth_ back.
  bool enter() {
    if (++depth_ > max_depth_) {
      too_deep = true;
      return false;
    }
    return true;
  }
  int depth_ = 0;
  int max_depth_;
  std::size_t budget_;
};

// Looks only at the members of the outermost object; deeper values are skipped as events.
class HeadSax : public nlohmann::json_sax<json> {
 public:
  MessageHead head;

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool v) override { return scalar(json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
  bool string(string_t& v) override { return scalar(json(v)); }
  bool binary(binary_t&) override { return scalar(json(nullptr)); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1 && outer_is_object_) key_ = k;
    return true;
  }
  // Stops the parse but leaves head alone, so members read before the error survive.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Only a scalar directly inside the outermost object can fill head. A value of the wrong type is
  // passed over: -1, 1.5 and "7" do not set id, and an earlier good one stands. Of two good
  // duplicates the later wins.
  bool scalar(const json& v) {
    if (depth_ == 1 && outer_is_object_) {
      if (key_ == "id" && v.is_number_unsigned()) head.id = v.get<std::uint64_t>();
      if (key_ == "cmd" && v.is_string()) head.command = v.get<std::string>();
    }
    key_.clear();
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) outer_is_object_ = object;
    if (depth_ == 1) key_.clear();  // a nested value under a key is not a scalar member
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool outer_is_object_ = false;
  std::string key_;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at i (the backslash), or -1.
long escape_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::optional<json> read_json(std::string_view text, JsonReadError* error, int max_depth) {
  return read_json_within(text, 0, nullptr, error, max_depth);
}

std::optional<json> read_json_within(std::string_view text, std::size_t budget, std::size_t* held,
                                     JsonReadError* error, int max_depth) {
  json root;
  LimitedDom sax(root, max_depth, budget);
  // sax_parse is a template on the receiver's type, which is how LimitedDom's methods are called
  // although they only hide the base's. The final true makes text after the value an error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (held) *held = sax.held;
  if (ok && !sax.is_errored() && !sax.too_large) return root;
  if (error) {
    error->too_deep = sax.too_deep;
    error->too_large = sax.too_large;
    // A refusal for depth or size comes with no parser message, so error_ is empty then and the
    // fixed text is used.
    error->text = sax.too_deep ? std::string(kJsonTooDeep) : sax.too_large ? std::string(kJsonTooLarge) : sax.error_;
  }
  return std::nullopt;
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  bool in_string = false;
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a two-character escape
      continue;
    }
    const long unit = escape_unit(text, i);
    // A malformed escape gives -1 and lands here too, staying as it was.
    if (unit < 0xD800 || unit > 0xDFFF) {
      continue;
    }
    if (unit <= 0xDBFF) {
      const long low = escape_unit(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // With the loop's own step this passes the twelve characters of both escapes, so the low
        // half is not taken for a lone one.
        i += 11;  // a complete pair
        continue;
      }
    }
    if (!changed) {
      out.assign(text);
      changed = true;
    }
    out.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return changed ? out : std::string(text);
}

MessageHead read_message_head(std::string_view text) {
  HeadSax sax;
  (void)json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  return sax.head;
}

// The pieces are views into text, which must outlive them, and keep their white space: [1, "a,b"]
// gives 1 and then "a,b" with its leading space.
std::vector<std::string_view> json_array_elements(std::string_view text) {
  std::vector<std::string_view> out;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size() || text[i] != '[') return out;
  ++i;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i < text.size() && text[i] == ']') return out;
  // depth leaves out the outermost bracket, so a ']' met at 0 closes the array itself.
  std::size_t start = i, depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == ']')) {
      out.push_back(text.substr(start, i - start));
      if (c == ']') return out;
      start = i + 1;
    }
  }
  // Reached only when the closing bracket is missing: "[1,2" gives 1 and 2, and "[1," gives 1 and
  // an empty piece.
  out.push_back(text.substr(start));
  return out;
}

std::string without_quoted_input(std::string message) {
  static constexpr std::string_view kQuote = "; last read: '";
  const auto from = message.find(kQuote);
  if (from == std::string::npos) return message;
  // Searched from the end because the quoted input may hold the same words. "x; last read: '1a';
  // expected ']'" becomes "x; expected ']'"; with no such part, everything from the quote on goes.
  const auto expected = message.rfind("'; expected ");
  if (expected != std::string::npos && expected >= from + kQuote.size()) {
    message.erase(from, expected + 1 - from);
  } else {
    message.erase(from);
  }
  return message;
}

}  // namespace platform
