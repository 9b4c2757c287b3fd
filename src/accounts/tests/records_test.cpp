// The account reply records and the first-run answer: layouts, reading from a value and from
// text (messages and positions), and the written forms.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "accounts/records.hpp"

namespace {

using accounts::AuthResponse;
using accounts::CreateAccountResponse;
using accounts::ExportAccountBackupResponse;
using accounts::FirstRunResponse;
using accounts::ImportAccountBackupResponse;
using nlohmann::json;

// Gives the reader's message for text that does not fit R, and "<read>" when it does fit, so an
// unexpected success fails the comparison with a visible word. The text must be well-formed JSON:
// json::parse throws on anything else before the reader runs.
template <class R>
std::string read_error(const char* text) {
  // The reader gets a parsed value, which no longer knows where it stood in the text, so these
  // messages carry no line or column.
  auto r = model::from_json<R>(json::parse(text));
  return r ? "<read>" : r.error_text();
}

TEST(AccountRecords, AuthAndCreateAccountShareTheirLayoutButNotTheirNames) {
  // The unknown member "x" is skipped with everything nested in it. data_dir and error are missing
  // from the input and come back as null, because this record writes its empty optional fields.
  auto auth = model::from_json<AuthResponse>(json::parse(R"({"success":true,"user_id":"ada","x":{"y":[1]}})"));
  ASSERT_TRUE(auth) << auth.error_text();
  EXPECT_EQ(model::to_json(*auth), R"({"success":true,"user_id":"ada","data_dir":null,"error":null})");
  // A record may also come as an array, read by position: false, null, "/d" and "taken" land in
  // success, user_id, data_dir and error, and are then written as an object with those names.
  auto created = model::from_json<CreateAccountResponse>(json::parse(R"([false,null,"/d","taken"])"));
  ASSERT_TRUE(created) << created.error_text();
  EXPECT_EQ(model::to_json(*created), R"({"success":false,"user_id":null,"data_dir":"/d","error":"taken"})");

  // The two records hold the same four fields, so the name in the message is what tells them
  // apart; both are checked so that one cannot be declared with the other's name.
  EXPECT_EQ(read_error<AuthResponse>("[true]"), "invalid length 1, expected struct AuthResponse with 4 elements");
  EXPECT_EQ(read_error<CreateAccountResponse>("[true]"),
            "invalid length 1, expected struct CreateAccountResponse with 4 elements");
  EXPECT_EQ(read_error<AuthResponse>("5"), "invalid type: integer `5`, expected struct AuthResponse");
  // success is not optional: null is refused as a wrong type, while leaving the member out has a
  // message of its own.
  EXPECT_EQ(read_error<AuthResponse>(R"({"success":null})"), "invalid type: null, expected a boolean");
  EXPECT_EQ(read_error<AuthResponse>(R"({"user_id":"a"})"), "missing field `success`");
}

// The range is checked apart from the kind. 4294967295 is 2^32 - 1 and still fits; one more, or
// -1, is an integer of the wrong size and gives "invalid value". 3.0 and 1e2 are whole numbers but
// parsed as floating point, so they give "invalid type", and the message prints 1e2 in its normal
// form, 100.0.
TEST(AccountRecords, BackupCountsAreUnsigned32BitIntegers) {
  struct Case {
    const char* text;
    std::string result;
  } cases[] = {
      {R"({"success":true,"velm_count":4294967295})", "ok"},
      {R"({"success":true,"velm_count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"success":true,"velm_count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"success":true,"velm_count":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"success":true,"velm_count":1e2})", "invalid type: floating point `100.0`, expected u32"},
  };
  for (const auto& c : cases) {
    // Success is folded into the word "ok" so that one comparison covers both outcomes; the input
    // is streamed after it to show which row failed.
    auto r = model::from_json<ExportAccountBackupResponse>(json::parse(c.text));
    EXPECT_EQ(r ? std::string("ok") : r.error_text(), c.result) << c.text;
  }
  auto imported = model::from_json<ImportAccountBackupResponse>(json::parse(R"([true,2,1,"ada",null])"));
  ASSERT_TRUE(imported) << imported.error_text();
  EXPECT_EQ(model::to_json(*imported),
            R"({"success":true,"imported_count":2,"skipped_count":1,"user_id":"ada","error":null})");
  // Too few and too many elements are worded differently: a short array is told how many the
  // record needs, a long one only that it should have fewer. The export record takes four, so the
  // trailing 1 is the surplus element.
  EXPECT_EQ(read_error<ImportAccountBackupResponse>("[true,2,1,null]"),
            "invalid length 4, expected struct ImportAccountBackupResponse with 5 elements");
  EXPECT_EQ(read_error<ExportAccountBackupResponse>("[true,null,null,null,1]"),
            "invalid length 5, expected fewer elements in array");
}

// ---- FirstRunResponse ----

TEST(FirstRun, WrittenWithoutItsAbsentOptionalFields) {
  // Unlike the records above, this one leaves its two legacy fields out when they are absent
  // instead of writing them as null.
  auto bare = accounts::first_run_from_json(json::parse(R"({"is_first_run":true,"users":[]})"));
  ASSERT_TRUE(bare) << bare.error_text();
  EXPECT_EQ(accounts::first_run_to_json(*bare), R"({"is_first_run":true,"users":[]})");

  // Reading does not depend on member order, and writing restores the record's own: is_first_run
  // comes first again. An explicit null for legacy_users reads as absent, so it is dropped on the
  // way out.
  auto null_users = accounts::first_run_from_json(json::parse(R"({"users":["a"],"is_first_run":false,"legacy_users":null})"));
  ASSERT_TRUE(null_users);
  EXPECT_FALSE(null_users->legacy_users);
  EXPECT_EQ(accounts::first_run_to_json(*null_users), R"({"is_first_run":false,"users":["a"]})");

  // An empty list is a value, not an absence: legacy_users is written back as []. The folder's
  // backslash and quotes are unescaped by the parse and must be escaped again when written.
  auto empty = accounts::first_run_from_json(
      json::parse(R"({"is_first_run":true,"users":[],"legacy_data_dir":"C:\\old \"d\"","legacy_users":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(accounts::first_run_to_json(*empty),
            R"({"is_first_run":true,"users":[],"legacy_data_dir":"C:\\old \"d\"","legacy_users":[]})");

  // The default answer is a first run with no users and neither legacy field.
  EXPECT_EQ(accounts::first_run_to_json(accounts::default_first_run()), R"({"is_first_run":true,"users":[]})");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique in
// its table and made of letters, digits or underscores, as gtest requires.
struct ValueCase {
  const char* name;
  const char* json_text;
  const char* error;  // empty: it reads
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ValueCase.
// Without it a failure would print the bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class FirstRunFromValue : public ::testing::TestWithParam<ValueCase> {};

// An empty expectation stands for a successful read, since success is mapped to the empty string
// before comparing.
TEST_P(FirstRunFromValue, MessagesWithoutPosition) {
  auto r = accounts::first_run_from_json(json::parse(GetParam().json_text));
  EXPECT_EQ(r ? std::string() : r.error_text(), GetParam().error);
}

// With both required fields missing, is_first_run is the one reported, so the check follows field
// order. The array form must hold exactly four elements, with the optional ones given as null:
// three and five both fail. An unknown member is accepted whatever is nested in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunFromValue,
    ::testing::Values(
        ValueCase{"BothMissing", R"({})", "missing field `is_first_run`"},
        ValueCase{"UsersMissing", R"({"is_first_run":true})", "missing field `users`"},
        ValueCase{"UsersNull", R"({"is_first_run":true,"users":null})", "invalid type: null, expected a sequence"},
        ValueCase{"UserNumber", R"({"is_first_run":true,"users":[1]})", "invalid type: integer `1`, expected a string"},
        ValueCase{"FlagText", R"({"is_first_run":"yes","users":[]})",
                  "invalid type: string \"yes\", expected a boolean"},
        ValueCase{"DirNumber", R"({"is_first_run":true,"users":[],"legacy_data_dir":5})",
                  "invalid type: integer `5`, expected a string"},
        ValueCase{"ExtraMember", R"({"is_first_run":true,"users":[],"x":{"a":[1,{"b":null}]}})", ""},
        ValueCase{"Array", R"([true,["a"],null,null])", ""},
        ValueCase{"ArrayOfThree", R"([true,["a"],null])",
                  "invalid length 3, expected struct FirstRunResponse with 4 elements"},
        ValueCase{"ArrayOfFive", R"([true,["a"],null,null,1])", "invalid length 5, expected fewer elements in array"},
        ValueCase{"Null", "null", "invalid type: null, expected struct FirstRunResponse"},
        ValueCase{"Text", R"("x")", "invalid type: string \"x\", expected struct FirstRunResponse"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same shape as ValueCase, but the text goes to the reader unparsed, so it may be malformed
// JSON or empty.
struct TextCase {
  const char* name;
  std::string text;
  std::string error;  // empty: it reads
};

// Needed next to TextCase for the same reason as the overload for ValueCase: gtest looks it up
// through the type's namespace.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class FirstRunFromText : public ::testing::TestWithParam<TextCase> {};

// first_run_from_text takes the raw text, so syntax errors and record errors arrive through one
// result, each with a position. Lines count from 1, and the column is the number of characters
// read on that line, which is why empty text fails at column 0. In TrailingCharacter the object
// ends at column 32, a blank follows, and the stray x is column 34.
TEST_P(FirstRunFromText, MessagesWithLineAndColumn) {
  auto r = accounts::first_run_from_text(GetParam().text);
  EXPECT_EQ(r ? std::string() : r.error_text(), GetParam().error);
}

// Where an error is noticed fixes its column. A missing field is known only at the closing brace:
// column 12 for {"users":[]}. A duplicate is reported at the end of the second name, column 39,
// before its value is read. A wrong scalar is reported at its last character (null, column 33), a
// wrong map before its brace is consumed (column 29). A fifth array element is "trailing
// characters" here, not the "invalid length 5" of the parsed form. Skipped members are still
// checked for syntax, but a lone surrogate in them passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRunFromText,
    ::testing::Values(
        TextCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        TextCase{"Reads", "{\"is_first_run\":true,\"users\":[\"a\"],\"legacy_data_dir\":null}", ""},
        TextCase{"TrailingBlanksAndLines", "{\"is_first_run\":true,\"users\":[]}  \n\n ", ""},
        TextCase{"TrailingCharacter", "{\"is_first_run\":true,\"users\":[]} x",
                 "trailing characters at line 1 column 34"},
        TextCase{"MissingFlag", "{\"users\":[]}", "missing field `is_first_run` at line 1 column 12"},
        TextCase{"MissingFlagThreeLines", "{\n\"users\": []\n}", "missing field `is_first_run` at line 3 column 1"},
        TextCase{"MissingUsers", "{\"is_first_run\":false}", "missing field `users` at line 1 column 22"},
        TextCase{"DuplicateUsers", "{\"users\":[],\"is_first_run\":true,\"users\":[]}",
                 "duplicate field `users` at line 1 column 39"},
        TextCase{"TrailingComma", "{\"is_first_run\":true,\"users\":[],}", "trailing comma at line 1 column 33"},
        TextCase{"EscapedName", "{\"is_first_r\\u0075n\":true,\"users\":[]}", ""},
        TextCase{"ExtraMemberNested", "{\"x\":{\"a\":[1,[2,{\"b\":\"\\ud800\"}]]},\"is_first_run\":true,\"users\":[]}", ""},
        TextCase{"ExtraMemberMalformed", "{\"x\":[1,],\"is_first_run\":true,\"users\":[]}",
                 "trailing comma at line 1 column 9"},
        TextCase{"Array", "[true,[\"a\"],\"/old\",[\"b\"]]", ""},
        TextCase{"ArrayOfThree", "[true,[\"a\"],null]",
                 "invalid length 3, expected struct FirstRunResponse with 4 elements at line 1 column 17"},
        TextCase{"ArrayEmpty", "[]", "invalid length 0, expected struct FirstRunResponse with 4 elements at line 1 column 2"},
        TextCase{"ArrayOfFive", "[true,[],null,null, 7]", "trailing characters at line 1 column 21"},
        TextCase{"ArrayTrailingComma", "[true,[],null,null,]", "trailing comma at line 1 column 20"},
        TextCase{"ArrayUnclosed", "[true,[],null,null", "EOF while parsing a list at line 1 column 18"},
        TextCase{"ArrayNoComma", "[true [],null,null]", "expected `,` or `]` at line 1 column 7"},
        TextCase{"UsersNull", "{\"is_first_run\":true,\"users\":null}",
                 "invalid type: null, expected a sequence at line 1 column 33"},
        TextCase{"UserNumber", "{\"is_first_run\":true,\"users\":[12]}",
                 "invalid type: integer `12`, expected a string at line 1 column 32"},
        TextCase{"FlagMisspelt", "{\"is_first_run\":tru,\"users\":[]}", "expected ident at line 1 column 20"},
        TextCase{"UsersObject", "{\"is_first_run\":true,\"users\":{}}",
                 "invalid type: map, expected a sequence at line 1 column 29"},
        TextCase{"NotARecord", "42", "invalid type: integer `42`, expected struct FirstRunResponse at line 1 column 2"},
        TextCase{"NoValue", "?", "expected value at line 1 column 1"},
        TextCase{"LogLineFirst", "loading...\n{\"is_first_run\":true,\"users\":[]}", "expected value at line 1 column 1"},
        TextCase{"NoColon", "{\"is_first_run\" true}", "expected `:` at line 1 column 17"},
        TextCase{"KeyNotString", "{1:true}", "key must be a string at line 1 column 2"},
        TextCase{"UnclosedObject", "{\"is_first_run\":true", "EOF while parsing an object at line 1 column 20"},
        TextCase{"UnclosedString", "{\"is_first_run\":true,\"users\":[\"a", "EOF while parsing a string at line 1 column 32"},
        TextCase{"ControlInString", "{\"is_first_run\":true,\"users\":[\"a\tb\"]}",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 33"},
        // A skipped number is only scanned; in a field's place it must fit a double.
        TextCase{"SkippedHugeNumber", "{\"x\":1e999,\"is_first_run\":true,\"users\":[]}", ""},
        TextCase{"HugeNumberAsField", "{\"is_first_run\":true,\"users\":[],\"legacy_data_dir\":1e999}",
                 "number out of range at line 1 column 55"},
        TextCase{"LoneSurrogate", "{\"is_first_run\":true,\"users\":[\"\\udc00\"]}",
                 "lone leading surrogate in hex escape at line 1 column 37"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- network-token records ----

namespace nft {

using accounts::NftAuthResponse;
using accounts::NftAuthStatusResponse;
using accounts::TokenRefreshResponse;

// Gives the written form when the text reads and the reader's message when it does not, so a table
// can hold both outcomes as plain strings. As with read_error, the text must be well-formed JSON.
template <class R>
std::string round_trip(const char* text) {
  auto r = model::from_json<R>(json::parse(text));
  return r ? model::to_json(*r) : r.error_text();
}

// Three kinds of failure border the range. 2^63 (9223372036854775808) and 2^64 - 1 still parse as
// unsigned integers, so they are integers of the wrong size: "invalid value". 2^64 fits no 64-bit
// integer and is parsed as a double, so it fails as a floating point "invalid type". Text holding
// digits is not converted.
TEST(NetworkTokenRecords, ExpiryTimesReadAcrossTheSigned64BitRangeAndNoFurther) {
  struct Case {
    // Raw JSON pasted into the record, so a string value carries its own quotes.
    const char* value;
    std::string result;  // the written expiry, or the reader's error
  } cases[] = {
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"-5", "-5"},
      {"0", "0"},
      {"null", "null"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {"1.5", "invalid type: floating point `1.5`, expected i64"},
      {"\"5\"", "invalid type: string \"5\", expected i64"},
  };
  for (const auto& c : cases) {
    // The doubled braces are fmt's escape for literal ones; the single {} takes the value. For -5
    // the refresh text becomes {"success":true,"expires_at":-5}. The two records name their expiry
    // differently, hence two texts for one value.
    const std::string auth = fmt::format(R"({{"success":true,"token_expires_at":{}}})", c.value);
    const std::string refresh = fmt::format(R"({{"success":true,"expires_at":{}}})", c.value);
    // The expected text itself tells the outcome: the error messages contain "invalid", the
    // written numbers and null do not. A new row with an error worded otherwise would be taken for
    // a success.
    const bool ok = c.result.find("invalid") == std::string::npos;
    // On success the whole written record is compared, with the expiry in its place among the
    // nulls. An error is compared as it stands, since it names neither the record nor the field
    // and is therefore the same for both.
    const std::string want_auth =
        ok ? fmt::format(R"({{"success":true,"authenticated":null,"velm_id":null,"public_key":null,"category_id":null,)"
                         R"("nft_verified":null,"token":null,"token_expires_at":{},"error":null}})",
                         c.result)
           : c.result;
    const std::string want_refresh =
        ok ? fmt::format(R"({{"success":true,"token":null,"expires_at":{},"velm_id":null,"error":null}})", c.result) : c.result;
    EXPECT_EQ(round_trip<NftAuthResponse>(auth.c_str()), want_auth) << c.value;
    EXPECT_EQ(round_trip<TokenRefreshResponse>(refresh.c_str()), want_refresh) << c.value;
  }
}

// Array lengths, wrong kinds and unknown names for the three records, one row each. Every length
// row pins the number of fields of its record: nine, seven and five.
TEST(NetworkTokenRecords, FormsLengthsAndKinds) {
  struct Case {
    // Filled while the table is being built, so all the reads have run before the first
    // comparison.
    std::string got;
    std::string want;
  } cases[] = {
      // Array form: every element, the optional ones as null.
      {round_trip<NftAuthResponse>("[true,null,null,null,null,null,null,null,null]"),
       R"({"success":true,"authenticated":null,"velm_id":null,"public_key":null,"category_id":null,"nft_verified":null,"token":null,"token_expires_at":null,"error":null})"},
      {round_trip<NftAuthStatusResponse>(R"([false,"v",true,false,true,"cat","no"])"),
       R"({"success":false,"velm_id":"v","registered":true,"can_authenticate":false,"has_nft":true,"category_id":"cat","error":"no"})"},
      {round_trip<NftAuthResponse>("[true,null,null,null,null,null,null,null]"),
       "invalid length 8, expected struct NftAuthResponse with 9 elements"},
      {round_trip<NftAuthResponse>("[true,null,null,null,null,null,null,null,null,null]"),
       "invalid length 10, expected fewer elements in array"},
      {round_trip<NftAuthStatusResponse>("[true]"), "invalid length 1, expected struct NftAuthStatusResponse with 7 elements"},
      {round_trip<TokenRefreshResponse>("[true,null,null,null]"),
       "invalid length 4, expected struct TokenRefreshResponse with 5 elements"},
      // success is required and a boolean; other kinds are type errors.
      {round_trip<NftAuthResponse>(R"({"token":"t"})"), "missing field `success`"},
      {round_trip<NftAuthStatusResponse>(R"({"success":null})"), "invalid type: null, expected a boolean"},
      {round_trip<NftAuthResponse>(R"({"success":true,"nft_verified":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {round_trip<NftAuthStatusResponse>(R"({"success":true,"can_authenticate":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {round_trip<TokenRefreshResponse>(R"({"success":true,"token":7})"), "invalid type: integer `7`, expected a string"},
      {round_trip<TokenRefreshResponse>(R"("t")"), "invalid type: string \"t\", expected struct TokenRefreshResponse"},
      {round_trip<NftAuthStatusResponse>("true"), "invalid type: boolean `true`, expected struct NftAuthStatusResponse"},
      // A camel-case member is only an unknown one.
      {round_trip<NftAuthStatusResponse>(R"({"success":true,"velmId":"v"})"),
       R"({"success":true,"velm_id":null,"registered":null,"can_authenticate":null,"has_nft":null,"category_id":null,"error":null})"},
  };
  // The rows carry no label; a failing row is recognised by the two strings gtest prints.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace nft
