// Reading records straight from reply text: syntax errors, their positions, nesting depth.

#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>

#include "model/generic_success.hpp"
#include "model/record.hpp"

namespace {

using model::GenericSuccessResponse;
using model::json;

// One row of the table below: a reply text that must be refused, paired with the message its
// refusal must give.
struct SyntaxCase {
  std::string text;
  // The whole message, position suffix included. It is compared as an exact string, so rewording a
  // message or shifting a column by one fails the row.
  std::string error;
};

// Printable ASCII only, so test names stay on one line.
void PrintTo(const SyntaxCase& c, std::ostream* os) {
  // GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
  // namespace as SyntaxCase. Only the text is printed, not the expected error.
  static const char* hex = "0123456789abcdef";
  // Taking each byte as unsigned keeps the table index below in range: 0xff gives hex[15] twice
  // and prints as \xff, whereas a signed char could shift to a negative index.
  for (unsigned char ch : c.text) {
    // Both ends of the control range are left out, so a newline prints as \x0a and DEL as \x7f.
    if (ch >= 0x20 && ch < 0x7f) {
      *os << static_cast<char>(ch);
    } else {
      *os << "\\x" << hex[ch >> 4] << hex[ch & 15];
    }
  }
}

class SyntaxTable : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxTable, ErrorWithLineAndColumn) {
  auto r = model::from_text<GenericSuccessResponse>(GetParam().text);
  // Stops the row here if the text was accepted, since there would then be no error text to
  // compare.
  ASSERT_FALSE(r) << GetParam().text;
  EXPECT_EQ(r.error_text(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SyntaxTable,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   \n  ", "EOF while parsing a value at line 2 column 2"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{R"({"success")", "EOF while parsing an object at line 1 column 10"},
        SyntaxCase{R"({"success":)", "EOF while parsing a value at line 1 column 11"},
        SyntaxCase{R"({"success" true})", "expected `:` at line 1 column 12"},
        SyntaxCase{R"({"success":true "message":null})", "expected `,` or `}` at line 1 column 17"},
        SyntaxCase{R"({"success":true,})", "trailing comma at line 1 column 17"},
        SyntaxCase{R"({"success":true,"message":null)", "EOF while parsing an object at line 1 column 30"},
        SyntaxCase{R"({"success":tru})", "expected ident at line 1 column 15"},
        SyntaxCase{R"({"success":tr)", "EOF while parsing a value at line 1 column 13"},
        SyntaxCase{R"({"success":true}x)", "trailing characters at line 1 column 17"},
        SyntaxCase{R"({"success":true} {})", "trailing characters at line 1 column 18"},
        SyntaxCase{R"({1:true})", "key must be a string at line 1 column 2"},
        SyntaxCase{R"({,})", "key must be a string at line 1 column 2"},
        SyntaxCase{R"({"success":})", "expected value at line 1 column 12"},
        SyntaxCase{R"({"message":"a\qb"})", "invalid escape at line 1 column 15"},
        SyntaxCase{R"({"message":"\u12"})", "invalid escape at line 1 column 18"},
        SyntaxCase{R"({"message":"\u12)", "EOF while parsing a string at line 1 column 16"},
        SyntaxCase{R"({"message":"\ud800"})", "unexpected end of hex escape at line 1 column 19"},
        SyntaxCase{R"({"message":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 24"},
        SyntaxCase{R"({"message":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 18"},
        SyntaxCase{R"({"message":"a)", "EOF while parsing a string at line 1 column 13"},
        SyntaxCase{"{\"message\":\"a\tb\"}",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        SyntaxCase{"{\"message\":\"\xff\"}", "invalid unicode code point at line 1 column 14"},
        SyntaxCase{R"({"success":01})", "invalid number at line 1 column 13"},
        SyntaxCase{R"({"success":-})", "invalid number at line 1 column 13"},
        SyntaxCase{R"({"success":1.})", "invalid number at line 1 column 14"},
        SyntaxCase{R"({"success":1e})", "invalid number at line 1 column 14"},
        SyntaxCase{R"({"success":1e999})", "number out of range at line 1 column 16"},
        SyntaxCase{R"([true)", "EOF while parsing a list at line 1 column 5"},
        SyntaxCase{R"([true null])", "expected `,` or `]` at line 1 column 7"},
        SyntaxCase{R"([true,null,null,])", "trailing comma at line 1 column 17"},
        SyntaxCase{R"([true,])", "trailing comma at line 1 column 7"},
        // A skipped value must still be valid JSON.
        SyntaxCase{R"({"other":[1,2,}],"success":true})", "expected value at line 1 column 15"},
        SyntaxCase{R"({"other":{"a" 1},"success":true})", "expected `:` at line 1 column 15"},
        // Conversion errors carry the position where reading stopped.
        SyntaxCase{"{\n  \"success\": 5\n}", "invalid type: integer `5`, expected a boolean at line 2 column 14"},
        SyntaxCase{R"({"success":[1]})", "invalid type: sequence, expected a boolean at line 1 column 11"},
        SyntaxCase{R"({"success":"true"})", R"(invalid type: string "true", expected a boolean at line 1 column 17)"},
        SyntaxCase{R"({"success":true,"success":false})", "duplicate field `success` at line 1 column 25"},
        SyntaxCase{R"({"message":"x"})", "missing field `success` at line 1 column 15"},
        SyntaxCase{R"([true])", "invalid length 1, expected struct GenericSuccessResponse with 3 elements at line 1 column 6"},
        SyntaxCase{R"([true,null,null,1])", "invalid length 4, expected fewer elements in array at line 1 column 18"},
        SyntaxCase{"5", "invalid type: integer `5`, expected struct GenericSuccessResponse at line 1 column 1"},
        SyntaxCase{"null", "invalid type: null, expected struct GenericSuccessResponse at line 1 column 4"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"}));

// Whitespace is accepted before, between and after the tokens, so the final newline does not count
// as trailing characters.
TEST(FromText, ReadsEscapesAndSurrogatePairs) {
  auto r = model::from_text<GenericSuccessResponse>(
      " \r\n\t{ \"success\" : true , \"message\" : \"a\\u00e9\\ud83d\\ude00\\/\\b\\f\" , \"error\":null }\n");
  ASSERT_TRUE(r) << r.error_text();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(*r->message, "a\xC3\xA9\xF0\x9F\x98\x80/\b\f");
  // An explicit null leaves the optional member empty.
  EXPECT_FALSE(r->error);
}

// The same escape inside the known key "message" is an error in the table above, because there the
// string has to be decoded.
TEST(FromText, SkippedValuesNeedNotBeValidText) {
  // The value of an unknown key is only skipped: a lone surrogate there is no error.
  auto r = model::from_text<GenericSuccessResponse>(R"({"x":"\ud800","success":false})");
  ASSERT_TRUE(r) << r.error_text();
  EXPECT_FALSE(r->success);
}

// A record whose single field takes any JSON value, so nesting and number handling can be tested
// without a type error getting in first.
struct Deep {
  json value;

  static constexpr std::string_view record_name = "Deep";
  static constexpr auto fields() {
    using namespace model::field;
    // Marked required, so leaving the key out is an error, while a null value still counts as
    // present.
    return std::tuple{required("value", &Deep::value)};
  }
};

// Builds text whose total depth is the given number, counting the record's own object as one
// level: nested(3) gives {"value":[[]]}. The depth must be at least 2, since 1 leaves no value
// after the colon and 0 would turn -1 into a huge string length.
std::string nested(int depth) {
  return R"({"value":)" + std::string(static_cast<std::size_t>(depth - 1), '[') +
         std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

TEST(FromText, NestingUpTo128IsReadAndDeeperFails) {
  // 127 brackets plus the record's object make exactly 128 levels, the deepest text accepted.
  auto ok = model::from_text<Deep>(nested(128));
  ASSERT_TRUE(ok) << ok.error_text();
  auto deep = model::from_text<Deep>(nested(129));
  ASSERT_FALSE(deep);
  // The record's object is level 1, so the failing bracket is the 128th one, at column 137.
  EXPECT_EQ(deep.error_text(), "recursion limit exceeded at line 1 column 137");
  // The limit holds for skipped values too, and a huge nesting does not exhaust the stack.
  auto skipped = model::from_text<GenericSuccessResponse>(R"({"x":)" + std::string(100000, '[') + "}");
  ASSERT_FALSE(skipped);
  // The prefix {"x": is 5 characters long, so the 128th bracket stands at column 133. The brackets
  // are never closed, so this message also shows that reading stops at the limit and does not run
  // on to the end of the input.
  EXPECT_EQ(skipped.error_text(), "recursion limit exceeded at line 1 column 133");
}

TEST(FromText, JsonValueFieldsKeepNumbersAndTheLaterOfEqualKeys) {
  auto r = model::from_text<Deep>(R"({"value":{"b":1,"a":-2,"c":2.5,"a":18446744073709551615,"d":[true,null,"s"]}})");
  ASSERT_TRUE(r) << r.error_text();
  // The second "a" replaces the first, and keys come out sorted rather than in input order. The
  // largest unsigned 64-bit value keeps all its digits, which a double could not hold.
  EXPECT_EQ(model::to_json(*r), R"({"value":{"a":18446744073709551615,"b":1,"c":2.5,"d":[true,null,"s"]}})");
  auto nul = model::from_text<Deep>(R"({"value":null})");
  ASSERT_TRUE(nul);
  EXPECT_TRUE(nul->value.is_null());
  auto missing = model::from_text<Deep>("{}");
  ASSERT_FALSE(missing);
  // Column 2 is the closing brace: a field is known to be missing only once the object has ended.
  EXPECT_EQ(missing.error_text(), "missing field `value` at line 1 column 2");
}

// Plain integers are kept as integers while they fit in 64 bits. One past the unsigned maximum,
// 18446744073709551616, becomes a double, as does a number with a fraction or exponent, even a
// whole one such as 1E2. Underflow is accepted, so 1e-400 reads as 0.0, while 1e999 in the table
// above is out of range.
TEST(FromText, NumbersFollowTheIntegerRule) {
  struct Case {
    const char* text;
    json expected;
  };
  for (const auto& [text, expected] :
       {Case{"0", json(0u)}, Case{"-0", json(0)}, Case{"-9223372036854775808", json(INT64_MIN)},
        Case{"18446744073709551615", json(UINT64_MAX)}, Case{"18446744073709551616", json(18446744073709551616.0)},
        Case{"1E2", json(100.0)}, Case{"1e-400", json(0.0)}, Case{"-1.25e+1", json(-12.5)}}) {
    auto r = model::from_text<Deep>(std::string(R"({"value":)") + text + "}");
    ASSERT_TRUE(r) << text << ": " << r.error_text();
    EXPECT_EQ(r->value, expected) << text;
    // Checks the stored kind apart from the value, so that 0 has to be unsigned, -0 a signed
    // integer and 1E2 a floating-point number.
    EXPECT_EQ(r->value.type(), expected.type()) << text;
  }
}

}  // namespace
