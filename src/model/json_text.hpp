#pragma once
// The non-template half of the reply records: error texts, value descriptions, number
// formatting, string escaping and the primitives of the one-pass JSON text reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/utf8.hpp"

namespace model {

using json = nlohmann::json;

// How a JSON value is named in the errors of the JSON readers, the reply records' and the command
// arguments' alike: "null", "boolean `true`", "integer `5`", "floating point `5.0`" (shortest
// form, 1e300 for large magnitudes), "string \"x\"" (quotation marks, backslashes and control
// characters escaped), "sequence", "map".
std::string describe_value(const json& value);

namespace detail {

// ---- error texts -------------------------------------------------------------------------

std::string invalid_type(std::string_view description, std::string_view expected);
std::string invalid_value(std::string_view description, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// "struct Velm"
std::string struct_expected(std::string_view record_name);
// "struct Velm with 48 elements"; "struct X with 1 element" for a record of one field
std::string struct_with_elements(std::string_view record_name, std::size_t count);

// ---- describing values -------------------------------------------------------------------

std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);

// ---- numbers -----------------------------------------------------------------------------

// Shortest decimal that reads back as the same value: 0.7, 3.0, 1e30, 1.5e-7.
std::string format_f64(double value);
std::string format_f32(float value);
// Round to the nearest single-precision value; beyond its range gives an infinity.
float to_f32(double value);

// ---- writing -----------------------------------------------------------------------------

// Appends the text as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r,
// other code points below 0x20 as \u00xx, everything else as UTF-8 (bytes that are not valid
// UTF-8 become U+FFFD, so the output is always valid JSON).
void write_string(std::string& out, std::string_view text);
// Appends an untyped JSON value in compact form, objects in ascending key order.
void write_json(std::string& out, const json& value);

using platform::is_valid_utf8;

// ---- the one-pass text reader ------------------------------------------------------------

// A number as read from text, by the integer rule: written without fraction and exponent and
// from -2^63 to 2^64-1 it is an integer, otherwise a floating-point number.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

std::string describe_number(const Number& n);
json number_to_json(const Number& n);

// Reads JSON text byte by byte. Every reading step returns false on failure and leaves one
// error behind. An error carries a position (line and column of where reading stopped) or is
// a conversion error that gets its position later, from fix_position(), at the end of the
// value being read, as the typed readers in record.hpp call it.
class TextReader {
 public:
  // The deepest nesting of arrays and objects that is accepted.
  static constexpr int max_depth = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  // -1 at the end of the text.
  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  void eat() { ++index_; }
  int next() {
    int c = peek();
    if (c >= 0) ++index_;
    return c;
  }
  // Skips white space and peeks at what follows.
  int skip_ws();

  // Failures: at the current position, at the peeked character, or without a position yet.
  bool fail_here(std::string text);
  bool fail_peek(std::string text);
  bool fail_conversion(std::string text);
  // Gives an error that has no position yet the current position.
  void fix_position();

  // The error text followed by " at line L column C".
  std::string error_text() const;

  // The rest of "null", "true" or "false" after its first letter was eaten.
  bool parse_ident(std::string_view rest);
  // A string after its opening quotation mark. With validate, lone surrogates and text that
  // is not UTF-8 are errors; without, the string is only skipped over.
  bool parse_string(std::string& out, bool validate);
  // A number whose minus sign (when negative) was eaten. Without check_range (a skipped value)
  // a number beyond a double's range is only scanned, as the JSON grammar allows it.
  bool parse_number(bool positive, Number& out, bool check_range = true);
  // The error for a value of the wrong kind: reads the value to describe it.
  bool fail_invalid_type(std::string_view expected);
  // Any value, kept as an untyped JSON value, or only skipped when out is null.
  bool parse_any(json* out);

  // Nesting: before an array or object is entered (fails when too deep), and after.
  bool enter_nested();
  void leave_nested() { --depth_; }

  // Array elements: more is set when another element follows (commas handled).
  bool has_next_element(bool& first, bool& more);
  // Object keys: more is set when another member follows, key then holds its key.
  bool next_key(bool& first, std::string& key, bool& more, bool validate = true);
  bool object_colon();
  // The end of an array or object; when ok is false the first error stands and the
  // closing step only moves the position.
  bool finish_seq(bool ok);
  bool finish_map(bool ok);
  // Only white space may follow the value.
  bool end();

 private:
  bool end_seq();
  bool end_map();
  void position_of(std::size_t index, std::size_t& line, std::size_t& column) const;

  struct ErrorState {
    bool failed = false;
    bool positioned = false;
    std::size_t at = 0;
    std::string text;
  };

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = 0;
  ErrorState error_;
};

}  // namespace detail
}  // namespace model
