/*
 * Words error messages, prints numbers and values, and reads JSON text by recursive descent.
 * TextReader moves index_ through text_, and a failing method returns false after storing what
 * went wrong in error_, which error_text turns into a message with line and column. parse_any
 * takes a value of any kind: it calls itself for elements and members, and with a null target it
 * only skips. A caller that wants the text to hold one value and nothing more calls end after it.
 * depth_ bounds the nesting, so each enter_nested that succeeds needs its leave_nested.
 */
#include "model/json_text.hpp"

#include "platform/core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace model::detail {

// ---- error texts -------------------------------------------------------------------------

std::string invalid_type(std::string_view description, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", description, expected);
}

std::string invalid_value(std::string_view description, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", description, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string struct_expected(std::string_view record_name) { return fmt::format("struct {}", record_name); }

std::string struct_with_elements(std::string_view record_name, std::size_t count) {
  return fmt::format("struct {} with {} {}", record_name, count, count == 1 ? "element" : "elements");
}

// ---- describing values -------------------------------------------------------------------

std::string describe_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }

std::string describe_float(double value) {
  return fmt::format("floating point `{}`", format_f64(value));
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // U+0080 to U+009F, the second control block.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace model::detail

namespace model {

std::string describe_value(const json& value) {
  using namespace detail;
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
    case json::value_t::number_integer: return describe_signed(value.get<std::int64_t>());
    case json::value_t::number_float: return describe_float(value.get<double>());
    case json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "null";
  }
  return "null";
}

}  // namespace model

namespace model::detail {

// ---- numbers -----------------------------------------------------------------------------

namespace {

// Lays out the shortest digits of a finite value: plain notation for magnitudes from 1e-5 up
// to 10^limit, scientific beyond (1e30, 1.5e-7), always with a decimal point or an exponent.
std::string layout_shortest(const char* begin, const char* end, int limit) {
  std::string out;
  const char* p = begin;
  if (p < end && *p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  while (p < end && *p != 'e') {
    if (*p != '.') digits += *p;
    ++p;
  }
  int exp10 = 0;
  if (p < end && *p == 'e') {
    ++p;
    // from_chars takes a minus but no plus, so the plus of "1e+30" is stepped over.
    std::from_chars(p + (*p == '+' ? 1 : 0), end, exp10);
  }
  const int length = static_cast<int>(digits.size());
  // 1.25e+01 gives digits 125 and exp10 1, so k = -1 and kk = 2: the value is 125 * 10^-1 and
  // prints as "12.5".
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= limit) {
    // 1.2e+03 has digits 12, k = 2 and kk = 4, which gives "1200.0". Zero comes as 0e+00 and gives
    // "0.0".
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= limit) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1.2e-03 has kk = -2, which puts two zeros after the point: "0.0012". The smallest power of
    // ten kept plain is 1e-5, with kk = -4.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out.append(digits, 1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

}  // namespace

// The fewest digits that read back as the same double, laid out plain below 1e16: 1e15 gives
// "1000000000000000.0", 1e16 gives "1e16". NaN and the infinities are handled first because they
// have no digits to lay out.
std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  return layout_shortest(buf.data(), res.ptr, 16);
}

// Works on the float itself: widened to double first, 0.1f would print as 0.10000000149011612.
// Plain notation ends below 1e13 here.
std::string format_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  return layout_shortest(buf.data(), res.ptr, 13);
}

// Narrows by rounding to nearest and settles values beyond the float range itself, since
// converting such a double is undefined behaviour in C++.
float to_f32(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  const double max = static_cast<double>(FLT_MAX);
  if (std::fabs(value) > max) {
    // Values up to half a unit in the last place above the largest float round down to it.
    const double limit = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
    // limit is (2 - 2^-24) * 2^127, midway between FLT_MAX and 2^128. A value exactly there is a
    // tie and goes to infinity, hence >=.
    if (std::fabs(value) >= limit) {
      return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return value < 0 ? -FLT_MAX : FLT_MAX;
  }
  return static_cast<float>(value);
}

// ---- writing -----------------------------------------------------------------------------

void write_string(std::string& out, std::string_view text) { platform::append_json_string(out, text); }

void write_json(std::string& out, const json& value) {
  // One line without indentation, with non-ASCII text left as it is. Bytes that are not UTF-8
  // become U+FFFD; with the default handler dump would throw on them.
  out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- numbers read from text --------------------------------------------------------------

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return describe_unsigned(n.u);
    case Number::Kind::signed_integer: return describe_signed(n.i);
    case Number::Kind::floating: return describe_float(n.d);
  }
  return {};
}

json number_to_json(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return json(n.u);
    case Number::Kind::signed_integer: return json(n.i);
    case Number::Kind::floating: return json(n.d);
  }
  return json();
}

// ---- the text reader ---------------------------------------------------------------------

int TextReader::skip_ws() {
  // Returns the first byte that is no blank without consuming it, or a negative number at the end
  // of the text.
  for (;;) {
    int c = peek();
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      eat();
    } else {
      return c;
    }
  }
}

bool TextReader::fail_here(std::string text) {
  // For a byte that was already consumed: index_ is then one past it, which counts from 1 as its
  // column.
  error_ = ErrorState{true, true, index_, std::move(text)};
  return false;
}

bool TextReader::fail_peek(std::string text) {
  // For a byte only peeked at: one more than index_ names that byte, and at the end of the text it
  // stays at the length. In "[1 2]" the byte 2 has index 3 and is reported at column 4.
  error_ = ErrorState{true, true, std::min(text_.size(), index_ + 1), std::move(text)};
  return false;
}

bool TextReader::fail_conversion(std::string text) {
  // The error concerns a value and not the syntax, so it has no position yet; fix_position
  // supplies it.
  error_ = ErrorState{true, false, 0, std::move(text)};
  return false;
}

void TextReader::fix_position() {
  // Only an error without a position gets one, so the first place recorded stays while the failure
  // travels up through outer values.
  if (error_.failed && !error_.positioned) {
    error_.positioned = true;
    error_.at = index_;
  }
}

void TextReader::position_of(std::size_t index, std::size_t& line, std::size_t& column) const {
  std::string_view before = text_.substr(0, index);
  std::size_t nl = before.rfind('\n');
  std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
  column = index - start;
}

std::string TextReader::error_text() const {
  std::size_t line = 0, column = 0;
  position_of(error_.positioned ? error_.at : index_, line, column);
  return fmt::format("{} at line {} column {}", error_.text, line, column);
}

// The caller has consumed the first letter and passes the rest, such as "ull". The byte that
// differs is consumed too, so the error names its column.
bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next();
    if (c < 0) return fail_here("EOF while parsing a value");
    if (c != static_cast<unsigned char>(expected)) return fail_here("expected ident");
  }
  return true;
}

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not checked
// here; parse_string refuses lone ones and joins pairs before it calls.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool TextReader::parse_string(std::string& out, bool validate) {
  out.clear();
  // Four hex digits of a \u escape.
  auto hex4 = [&](std::uint32_t& value) {
    if (text_.size() - index_ < 4) {
      index_ = text_.size();
      return fail_here("EOF while parsing a string");
    }
    value = 0;
    bool bad = false;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(static_cast<unsigned char>(text_[index_ + static_cast<std::size_t>(k)]));
      if (h < 0) bad = true;
      value = (value << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
    }
    index_ += 4;
    if (bad) return fail_here("invalid escape");
    return true;
  };
  std::size_t start = index_;
  for (;;) {
    while (index_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return fail_here("EOF while parsing a string");
    auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      out.append(text_, start, index_ - start);
      ++index_;
      if (validate && !is_valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c < 0x20) {
      ++index_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A backslash.
    out.append(text_, start, index_ - start);
    ++index_;
    int e = next();
    switch (e) {
      case -1: return fail_here("EOF while parsing a string");
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        if (!validate) break;  // skipped strings keep nothing
        if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
          int b1 = next();
          if (b1 < 0) return fail_here("EOF while parsing a string");
          if (b1 != '\\') return fail_here("unexpected end of hex escape");
          int b2 = next();
          if (b2 < 0) return fail_here("EOF while parsing a string");
          if (b2 != 'u') return fail_here("unexpected end of hex escape");
          std::uint32_t n2 = 0;
          if (!hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
          // D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 is U+1F600.
          n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(out, n);
        break;
      }
      default: return fail_here("invalid escape");
    }
    start = index_;
  }
}

// Reads a literal without its sign; a minus must be consumed already and is told by positive. The
// digits are scanned by hand to hold to the JSON grammar, and the value is a 64-bit integer where
// it fits. A fraction, an exponent or too many digits make it a double.
bool TextReader::parse_number(bool positive, Number& out, bool check_range) {
  const std::size_t begin = index_;  // first digit
  int c = next();
  if (c < 0) return fail_here("EOF while parsing a value");
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    int p = peek();
    if (p >= '0' && p <= '9') return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    for (;;) {
      int p = peek();
      if (p < '0' || p > '9') break;
      auto digit = static_cast<std::uint64_t>(p - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap. After 1844674407370955161 a 5
      // still fits and a 6 does not. Once overflow is set, the remaining digits are eaten without
      // being added.
      if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return fail_here("invalid number");
  }
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    eat();
    std::size_t digits = 0;
    while (peek() >= '0' && peek() <= '9') {
      eat();
      ++digits;
    }
    if (digits == 0) {
      if (peek() >= 0) return fail_peek("invalid number");
      return fail_peek("EOF while parsing a value");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') eat();
    int d = next();
    if (d < 0) return fail_here("EOF while parsing a value");
    if (d < '0' || d > '9') return fail_here("invalid number");
    while (peek() >= '0' && peek() <= '9') eat();
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::unsigned_integer;
      out.u = significand;
      return true;
    }
    // -2^63 is the smallest integer; below it the value is a floating-point number.
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (significand <= min_magnitude) {
      out.kind = Number::Kind::signed_integer;
      // 2^63 has no positive int64_t, so the smallest value is named outright instead of negated.
      out.i = significand == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(significand);
      return true;
    }
  }
  // A floating-point number: convert the whole literal with correct rounding.
  std::string_view literal = text_.substr(begin, index_ - begin);
  out.kind = Number::Kind::floating;
  // Decimal exponent of the first non-zero digit: tells an overflow from an underflow.
  bool all_zero = true;
  // from_chars gives the same error for too large and too small values, so the exponent is worked
  // out here. In "0.05e3" the first non-zero digit is the second of the fraction: -2, and + 3
  // gives 1, as 50 is 5 * 10^1.
  long long magnitude = 0;
  {
    std::size_t pos = 0;
    long long int_len = 0, first_int = -1, frac_pos = 0, first_frac = 0;
    bool in_fraction = false;
    for (; pos < literal.size() && literal[pos] != 'e' && literal[pos] != 'E'; ++pos) {
      char ch = literal[pos];
      if (ch == '.') {
        in_fraction = true;
      } else if (!in_fraction) {
        if (all_zero && ch != '0') {
          all_zero = false;
          first_int = int_len;
        }
        ++int_len;
      } else {
        ++frac_pos;
        if (all_zero && ch != '0') {
          all_zero = false;
          first_frac = frac_pos;
        }
      }
    }
    magnitude = first_int >= 0 ? int_len - 1 - first_int : -first_frac;
    long long exp = 0;
    if (pos < literal.size()) {
      ++pos;
      bool neg = false;
      if (pos < literal.size() && (literal[pos] == '+' || literal[pos] == '-')) {
        neg = literal[pos] == '-';
        ++pos;
      }
      for (; pos < literal.size(); ++pos) {
        // Digits beyond this bound are dropped, which keeps exp below 10^10 however long the
        // exponent is written.
        if (exp < 1000000000LL) exp = exp * 10 + (literal[pos] - '0');
      }
      if (neg) exp = -exp;
    }
    magnitude += exp;
  }
  // A zero stays zero whatever its exponent, so "0e999" is no range error. The sign is kept.
  if (all_zero) {
    out.d = positive ? 0.0 : -0.0;
    return true;
  }
  double value = 0;
  auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // parse_any turns the range check off when it skips a value; an infinity is then stored and the
  // literal counts as read.
  if (!check_range && (res.ec == std::errc::result_out_of_range || std::isinf(value))) {
    out.d = positive ? HUGE_VAL : -HUGE_VAL;
    return true;
  }
  if (res.ec == std::errc::result_out_of_range) {
    // "1e400" has magnitude 400 and fails; "1e-400" has -400 and becomes zero.
    if (magnitude > 0) return fail_here("number out of range");
    value = 0.0;  // too small: rounds to zero
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return fail_here("number out of range");
  }
  // literal begins at the first digit, so the minus is put back here.
  out.d = positive ? value : -value;
  return true;
}

// Describes the value at hand for an "invalid type" message and returns false in every case. A
// scalar is consumed to describe it, and a syntax error inside it is reported instead. Of an array
// or object only the opening bracket is looked at, so the position lies before it. Blanks must be
// skipped before the call.
bool TextReader::fail_invalid_type(std::string_view expected) {
  int c = peek();
  bool ok = true;
  std::string description;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      description = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      description = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      description = "boolean `false`";
      break;
    case '-': {
      eat();
      Number n;
      if (!parse_number(false, n)) return false;
      description = describe_number(n);
      break;
    }
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s, true)) return false;
      description = describe_string(s);
      break;
    }
    case '[': description = "sequence"; break;
    case '{': description = "map"; break;
    default:
      if (c >= '0' && c <= '9') {
        Number n;
        if (!parse_number(true, n)) return false;
        description = describe_number(n);
      } else {
        ok = false;
      }
  }
  if (!ok) return fail_peek("expected value");
  fail_conversion(invalid_type(description, expected));
  fix_position();
  return false;
}

// Called while the bracket is still unread, so fail_peek points at it. On failure depth_ is
// unchanged and leave_nested must not be called.
bool TextReader::enter_nested() {
  if (depth_ >= max_depth) return fail_peek("recursion limit exceeded");
  ++depth_;
  return true;
}

// Steps to the next element: the first needs no comma, later ones do. The caller starts with first
// set. With more false, ']' comes next and is left for end_seq.
bool TextReader::has_next_element(bool& first, bool& more) {
  int c = skip_ws();
  if (c < 0) return fail_peek("EOF while parsing a list");
  if (c == ']') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return fail_peek("expected `,` or `]`");
  eat();
  c = skip_ws();
  if (c == ']') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  more = true;
  return true;
}

// The object's counterpart of has_next_element, which also reads the key. '}' is left for end_map,
// and object_colon must be called before the value is read.
bool TextReader::next_key(bool& first, std::string& key, bool& more, bool validate) {
  int c = skip_ws();
  if (c < 0) return fail_peek("EOF while parsing an object");
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (first) {
    // In "{," the comma is not taken for a separator and ends as "key must be a string".
    first = false;
  } else {
    return fail_peek("expected `,` or `}`");
  }
  if (c == '"') {
    eat();
    more = true;
    return parse_string(key, validate);
  }
  if (c == '}') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool TextReader::object_colon() {
  int c = skip_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool TextReader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    if (skip_ws() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

bool TextReader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

bool TextReader::finish_seq(bool ok) {
  if (ok) return end_seq();
  // The closing bracket is still tried after a failure, and the first error is put back over
  // whatever that attempt stored. index_ may have moved, so an error without a position gets it
  // from there.
  ErrorState saved = error_;
  end_seq();
  error_ = std::move(saved);
  return false;
}

bool TextReader::finish_map(bool ok) {
  if (ok) return end_map();
  ErrorState saved = error_;
  end_map();
  error_ = std::move(saved);
  return false;
}

bool TextReader::end() {
  if (skip_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

// Reads one value into out, or checks and skips it when out is null; nested calls pass the null
// on. On failure out may hold the elements read so far.
bool TextReader::parse_any(json* out) {
  int c = skip_ws();
  if (c < 0) return fail_peek("EOF while parsing a value");
  bool ok = true;
  switch (c) {
    case 'n':
      eat();
      ok = parse_ident("ull");
      if (ok && out) *out = nullptr;
      break;
    case 't':
      eat();
      ok = parse_ident("rue");
      if (ok && out) *out = true;
      break;
    case 'f':
      eat();
      ok = parse_ident("alse");
      if (ok && out) *out = false;
      break;
    case '"': {
      eat();
      std::string s;
      ok = parse_string(s, out != nullptr);
      if (ok && out) *out = std::move(s);
      break;
    }
    case '[': {
      // Returns at once: the level was not entered, so the steps after the loop must not run.
      if (!enter_nested()) return false;
      eat();
      if (out) *out = json::array();
      bool first = true;
      for (;;) {
        bool more = false;
        if (!has_next_element(first, more)) {
          ok = false;
          break;
        }
        if (!more) break;
        json element;
        if (!parse_any(out ? &element : nullptr)) {
          ok = false;
          break;
        }
        if (out) out->push_back(std::move(element));
      }
      // Reached on success and failure alike, so depth_ is back at its value before enter_nested.
      leave_nested();
      ok = finish_seq(ok);
      break;
    }
    case '{': {
      if (!enter_nested()) return false;
      eat();
      if (out) *out = json::object();
      bool first = true;
      for (;;) {
        bool more = false;
        std::string key;
        if (!next_key(first, key, more, out != nullptr)) {
          ok = false;
          break;
        }
        if (!more) break;
        if (!object_colon()) {
          ok = false;
          break;
        }
        json member;
        if (!parse_any(out ? &member : nullptr)) {
          ok = false;
          break;
        }
        if (out) (*out)[key] = std::move(member);  // a repeated key keeps its later value
      }
      leave_nested();
      ok = finish_map(ok);
      break;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        if (c == '-') eat();
        Number n;
        // c still holds the byte seen before eat, so it tells the sign.
        ok = parse_number(c != '-', n, out != nullptr);
        if (ok && out) *out = number_to_json(n);
      } else {
        return fail_peek("expected value");
      }
  }
  if (!ok) fix_position();
  return ok;
}

}  // namespace model::detail
