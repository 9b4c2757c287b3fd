// Reading and writing by the record rules, over records that use every kind and presence class.

#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"
#include "model/typescript.hpp"

namespace {

using model::json;

// Declares small records and runs them through the readers and the writer: from a parsed JSON
// value, from raw text, and back to text. Each record names itself and lists its fields in a
// tuple, whose order sets the order of writing and the places in the array form. The tables send
// one JSON text through both readers and expect the same error from each, once the text reader's
// position is cut off. Later tests cover TypeScript interfaces, number and string output, and
// checking a JSON value against a declared type.
struct Inner {
  std::uint32_t n = 0;
  std::optional<std::string> s;

  static constexpr std::string_view record_name = "Inner";
  static constexpr auto fields() {
    using namespace model::field;
    // `n` is element 0 of the array form and is written first. `s` may be absent or null in an
    // object, yet it still takes up element 1 of an array, so `[1]` is too short and `[1,null]`
    // reads.
    return std::tuple{required("n", &Inner::n), optional("s", &Inner::s)};
  }
};

// One field of every kind, in three records that differ only in the presence class.
struct Req {
  std::string text;
  bool boolean = false;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  // Bound to the key "json" under another member name, because a member called `json` would
  // collide with the type of that name.
  json any;
  std::vector<std::uint32_t> list;
  std::map<std::string, bool> map;
  Inner record;

  static constexpr std::string_view record_name = "Req";
  static constexpr auto fields() {
    using namespace model::field;
    // Every key is required, so an object must hold all eleven. When several are absent, the error
    // names the first one in this order.
    return std::tuple{required("text", &Req::text),   required("boolean", &Req::boolean),
                      required("u32", &Req::u32),     required("u64", &Req::u64),
                      required("i32", &Req::i32),     required("i64", &Req::i64),
                      required("f32", &Req::f32),     required("json", &Req::any),
                      required("list", &Req::list),   required("map", &Req::map),
                      required("record", &Req::record)};
  }
};

// Has the same keys as Req, but each member is a std::optional. Both an absent key and a null read
// without error, and an empty member is written as null.
struct Opt {
  std::optional<std::string> text;
  std::optional<bool> boolean;
  std::optional<std::uint32_t> u32;
  std::optional<std::uint64_t> u64;
  std::optional<std::int32_t> i32;
  std::optional<std::int64_t> i64;
  std::optional<float> f32;
  std::optional<json> any;
  std::optional<std::vector<std::uint32_t>> list;
  std::optional<std::map<std::string, bool>> map;
  std::optional<Inner> record;

  static constexpr std::string_view record_name = "Opt";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{optional("text", &Opt::text),   optional("boolean", &Opt::boolean),
                      optional("u32", &Opt::u32),     optional("u64", &Opt::u64),
                      optional("i32", &Opt::i32),     optional("i64", &Opt::i64),
                      optional("f32", &Opt::f32),     optional("json", &Opt::any),
                      optional("list", &Opt::list),   optional("map", &Opt::map),
                      optional("record", &Opt::record)};
  }
};

// Has the same keys with plain members. An absent key leaves the empty value (0, false, "", [] or
// {}), but a null that is present goes to the member's own reader and fails, except for the JSON
// value, which takes null.
struct Def {
  std::string text;
  bool boolean = false;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  json any;
  std::vector<std::uint32_t> list;
  std::map<std::string, bool> map;
  // When the key is absent this stays a default Inner, written as `{"n":0,"s":null}`, although `n`
  // is required as soon as a record object is present.
  Inner record;

  static constexpr std::string_view record_name = "Def";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{defaulted("text", &Def::text),   defaulted("boolean", &Def::boolean),
                      defaulted("u32", &Def::u32),     defaulted("u64", &Def::u64),
                      defaulted("i32", &Def::i32),     defaulted("i64", &Def::i64),
                      defaulted("f32", &Def::f32),     defaulted("json", &Def::any),
                      defaulted("list", &Def::list),   defaulted("map", &Def::map),
                      defaulted("record", &Def::record)};
  }
};

// Holds a good value for every required key, so when a table row replaces one member, an error can
// come only from that member and not from a missing field.
constexpr const char* kValidReq =
    R"({"text":"t","boolean":true,"u32":1,"u64":1,"i32":1,"i64":1,"f32":1,"json":null,"list":[],"map":{},"record":{"n":1}})";

// Stands for the record type at run time. The readers are templates, so read_class turns each
// value back into a type.
enum class Class { req, opt, def };

// Reads {base with key set to value} as the record of the presence class, from the JSON
// value and from text; returns "" on success or the error text (the text reader's without
// its position, which must be there).
struct Outcome {
  std::string from_value;
  std::string from_text;
};

// Runs one text through both readers. The record itself is thrown away and only the error texts
// are returned, so callers that need the written form must read again.
template <class R>
Outcome read_both(const std::string& text) {
  Outcome o;
  auto a = model::from_json<R>(json::parse(text));
  // An empty string stands for success, which lets a table column hold either result without a
  // separate flag.
  o.from_value = a ? "" : a.error_text();
  auto b = model::from_text<R>(text);
  if (!b) {
    o.from_text = b.error_text();
    auto at = o.from_text.rfind(" at line ");
    EXPECT_NE(at, std::string::npos) << o.from_text;
    // The check above does not stop the test, so this guard is needed: resizing to npos would
    // throw.
    if (at != std::string::npos) o.from_text.resize(at);
  }
  return o;
}

// Builds the input for one table row. With Req, key "u32" and value "5e0", the text is
// `{"u32":5e0,"boolean":true,...}` with the other valid members following. With Opt or Def the
// base is empty and the text is just `{"u32":5e0}`.
std::string object_with(Class c, const std::string& key, const std::string& value) {
  json base = c == Class::req ? json::parse(kValidReq) : json::object();
  std::string text = base.dump();
  // Put the member in as text, so numbers keep the form they were written in.
  auto member = "\"" + key + "\":" + value;
  if (base.contains(key)) {
    // The old member has to go first. With two members of one key, the text reader would report a
    // duplicate, and json::parse would keep the later one, which is the valid base value and not
    // the value under test.
    base.erase(key);
    text = base.dump();
  }
  // An empty base has no member to follow the comma; the general form below would give
  // `{"u32":1,}`, which is not JSON.
  if (text == "{}") return "{" + member + "}";
  // substr(1) drops the base's opening brace, since the new text brings its own.
  return "{" + member + "," + text.substr(1);
}

// Maps the run-time class to the template argument. A new class needs an enumerator, a record
// type, a case here and an expected column in ConversionCase.
Outcome read_class(Class c, const std::string& text) {
  switch (c) {
    case Class::req: return read_both<Req>(text);
    case Class::opt: return read_both<Opt>(text);
    case Class::def: return read_both<Def>(text);
  }
  return {};
}

// One value tried in all three presence classes. In the rows below the expected columns differ
// only for null, which Opt accepts for every kind while Req and Def accept it just for the JSON
// value.
struct ConversionCase {
  std::string key;
  std::string value;  // as JSON text
  std::string req;    // expected error for each class, "" for success
  std::string opt;
  std::string def;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.key << " = " << c.value; }

class ConversionTable : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTable, SameTextFromValueAndFromText) {
  const auto& p = GetParam();
  // Pairs each class with its own expected column, so one row yields six comparisons: three
  // records, each read from a value and from text.
  for (auto [c, expected] : {std::pair{Class::req, p.req}, std::pair{Class::opt, p.opt}, std::pair{Class::def, p.def}}) {
    auto text = object_with(c, p.key, p.value);
    auto o = read_class(c, text);
    EXPECT_EQ(o.from_value, expected) << text;
    EXPECT_EQ(o.from_text, expected) << text;
  }
}

// What Req and Def report for a null text; Opt reads the same null as an empty member.
const std::string kNullString = "invalid type: null, expected a string";

// An integer out of range is an "invalid value", while another kind is an "invalid type". The
// parser decides the kind first: 9223372036854775808 (2^63) still fits an unsigned 64-bit integer,
// so i64 reports a value error, but 18446744073709551616 (2^64) fits no integer and arrives as a
// floating point number, so u64 reports a type error. `5e0` counts as floating point because of
// how it is written. A list stops at its first bad element, so `[1,"a",-1]` never reports the -1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConversionTable,
    ::testing::Values(
        // text
        ConversionCase{"text", R"("x")", "", "", ""},
        ConversionCase{"text", "5", "invalid type: integer `5`, expected a string",
                       "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
        ConversionCase{"text", "5.0", "invalid type: floating point `5.0`, expected a string",
                       "invalid type: floating point `5.0`, expected a string",
                       "invalid type: floating point `5.0`, expected a string"},
        ConversionCase{"text", "null", kNullString, "", kNullString},
        ConversionCase{"text", "true", "invalid type: boolean `true`, expected a string",
                       "invalid type: boolean `true`, expected a string", "invalid type: boolean `true`, expected a string"},
        ConversionCase{"text", "[1]", "invalid type: sequence, expected a string",
                       "invalid type: sequence, expected a string", "invalid type: sequence, expected a string"},
        ConversionCase{"text", R"({"a":1})", "invalid type: map, expected a string", "invalid type: map, expected a string",
                       "invalid type: map, expected a string"},
        // boolean
        ConversionCase{"boolean", "false", "", "", ""},
        ConversionCase{"boolean", R"("yes")", R"(invalid type: string "yes", expected a boolean)",
                       R"(invalid type: string "yes", expected a boolean)", R"(invalid type: string "yes", expected a boolean)"},
        ConversionCase{"boolean", "null", "invalid type: null, expected a boolean", "",
                       "invalid type: null, expected a boolean"},
        ConversionCase{"boolean", "0", "invalid type: integer `0`, expected a boolean",
                       "invalid type: integer `0`, expected a boolean", "invalid type: integer `0`, expected a boolean"},
        // u32
        ConversionCase{"u32", "4294967295", "", "", ""},
        ConversionCase{"u32", "5.0", "invalid type: floating point `5.0`, expected u32",
                       "invalid type: floating point `5.0`, expected u32", "invalid type: floating point `5.0`, expected u32"},
        ConversionCase{"u32", "5e0", "invalid type: floating point `5.0`, expected u32",
                       "invalid type: floating point `5.0`, expected u32", "invalid type: floating point `5.0`, expected u32"},
        ConversionCase{"u32", "-1", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32",
                       "invalid value: integer `-1`, expected u32"},
        ConversionCase{"u32", "4294967296", "invalid value: integer `4294967296`, expected u32",
                       "invalid value: integer `4294967296`, expected u32",
                       "invalid value: integer `4294967296`, expected u32"},
        ConversionCase{"u32", R"("7")", R"(invalid type: string "7", expected u32)",
                       R"(invalid type: string "7", expected u32)", R"(invalid type: string "7", expected u32)"},
        ConversionCase{"u32", "null", "invalid type: null, expected u32", "", "invalid type: null, expected u32"},
        // u64
        ConversionCase{"u64", "18446744073709551615", "", "", ""},
        ConversionCase{"u64", "18446744073709551616",
                       "invalid type: floating point `1.8446744073709552e19`, expected u64",
                       "invalid type: floating point `1.8446744073709552e19`, expected u64",
                       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        ConversionCase{"u64", "-5", "invalid value: integer `-5`, expected u64", "invalid value: integer `-5`, expected u64",
                       "invalid value: integer `-5`, expected u64"},
        // i32
        ConversionCase{"i32", "-2147483648", "", "", ""},
        ConversionCase{"i32", "2147483648", "invalid value: integer `2147483648`, expected i32",
                       "invalid value: integer `2147483648`, expected i32",
                       "invalid value: integer `2147483648`, expected i32"},
        ConversionCase{"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32",
                       "invalid value: integer `-2147483649`, expected i32",
                       "invalid value: integer `-2147483649`, expected i32"},
        // i64
        ConversionCase{"i64", "-9223372036854775808", "", "", ""},
        ConversionCase{"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
                       "invalid value: integer `9223372036854775808`, expected i64",
                       "invalid value: integer `9223372036854775808`, expected i64"},
        ConversionCase{"i64", "-9223372036854775809",
                       "invalid type: floating point `-9.223372036854776e18`, expected i64",
                       "invalid type: floating point `-9.223372036854776e18`, expected i64",
                       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        ConversionCase{"i64", "1.5", "invalid type: floating point `1.5`, expected i64",
                       "invalid type: floating point `1.5`, expected i64", "invalid type: floating point `1.5`, expected i64"},
        // f32
        ConversionCase{"f32", "1", "", "", ""},
        ConversionCase{"f32", "-0.25", "", "", ""},
        ConversionCase{"f32", "1e300", "", "", ""},
        ConversionCase{"f32", R"("1")", R"(invalid type: string "1", expected f32)",
                       R"(invalid type: string "1", expected f32)", R"(invalid type: string "1", expected f32)"},
        ConversionCase{"f32", "null", "invalid type: null, expected f32", "", "invalid type: null, expected f32"},
        // JSON value: anything, null included
        ConversionCase{"json", "null", "", "", ""},
        ConversionCase{"json", R"({"b":[1,2.5,"x"],"a":null})", "", "", ""},
        // list of u32
        ConversionCase{"list", "[1,2,3]", "", "", ""},
        ConversionCase{"list", R"({"a":1})", "invalid type: map, expected a sequence",
                       "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
        ConversionCase{"list", R"([1,"a",-1])", R"(invalid type: string "a", expected u32)",
                       R"(invalid type: string "a", expected u32)", R"(invalid type: string "a", expected u32)"},
        ConversionCase{"list", "null", "invalid type: null, expected a sequence", "",
                       "invalid type: null, expected a sequence"},
        // map of boolean
        ConversionCase{"map", R"({"a":true,"b":false})", "", "", ""},
        ConversionCase{"map", "[]", "invalid type: sequence, expected a map", "invalid type: sequence, expected a map",
                       "invalid type: sequence, expected a map"},
        ConversionCase{"map", R"({"a":1})", "invalid type: integer `1`, expected a boolean",
                       "invalid type: integer `1`, expected a boolean", "invalid type: integer `1`, expected a boolean"},
        // nested record
        ConversionCase{"record", R"({"n":2,"s":"x"})", "", "", ""},
        ConversionCase{"record", R"([2,null])", "", "", ""},
        ConversionCase{"record", "5", "invalid type: integer `5`, expected struct Inner",
                       "invalid type: integer `5`, expected struct Inner", "invalid type: integer `5`, expected struct Inner"},
        ConversionCase{"record", "[2]", "invalid length 1, expected struct Inner with 2 elements",
                       "invalid length 1, expected struct Inner with 2 elements",
                       "invalid length 1, expected struct Inner with 2 elements"},
        ConversionCase{"record", R"({"s":"x"})", "missing field `n`", "missing field `n`", "missing field `n`"},
        ConversionCase{"record", R"({"n":-1})", "invalid value: integer `-1`, expected u32",
                       "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32"}));

// ---- describing values -------------------------------------------------------------------

struct DescriptionCase {
  // Spliced in as written, so `100e0` reaches the parsers in that form and it is the description
  // that turns it into `100.0`.
  std::string value;        // JSON text of a text field's value
  std::string description;  // as it appears in the error
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.value; }

class DescriptionTable : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTable, DescribesTheValue) {
  const auto& p = GetParam();
  // Uses Inner's optional text field, so the value must be something other than a string or null,
  // both of which would read without error. Null is described through a direct call in the test
  // further down.
  auto o = read_both<Inner>(R"({"n":1,"s":)" + p.value + "}");
  EXPECT_EQ(o.from_value, "invalid type: " + p.description + ", expected a string");
  EXPECT_EQ(o.from_text, "invalid type: " + p.description + ", expected a string");
}

// Whole floating point numbers keep a `.0`, which tells 5.0 from the integer 5, and -0.0 keeps its
// sign. Large and small numbers change to exponent form: 1e15 is still spelled out as
// 1000000000000000.0 but 1e16 is not, and 0.00001 is spelled out while 1.5e-7 is not.
INSTANTIATE_TEST_SUITE_P(
    Values, DescriptionTable,
    ::testing::Values(DescriptionCase{"true", "boolean `true`"}, DescriptionCase{"false", "boolean `false`"},
                      DescriptionCase{"0", "integer `0`"}, DescriptionCase{"-7", "integer `-7`"},
                      DescriptionCase{"18446744073709551615", "integer `18446744073709551615`"},
                      DescriptionCase{"1.5", "floating point `1.5`"}, DescriptionCase{"5.0", "floating point `5.0`"},
                      DescriptionCase{"0.1", "floating point `0.1`"}, DescriptionCase{"-0.0", "floating point `-0.0`"},
                      DescriptionCase{"100e0", "floating point `100.0`"},
                      DescriptionCase{"1e300", "floating point `1e300`"},
                      DescriptionCase{"1.5e-7", "floating point `1.5e-7`"},
                      DescriptionCase{"0.00001", "floating point `0.00001`"},
                      DescriptionCase{"1e16", "floating point `1e16`"},
                      DescriptionCase{"1e15", "floating point `1000000000000000.0`"},
                      DescriptionCase{"[]", "sequence"}, DescriptionCase{"{}", "map"}));

TEST(Describe, StringsEscapeQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(model::describe_value(json("ok")), R"(string "ok")");
  EXPECT_EQ(model::describe_value(json("a\"b\\c\n\t\r")), R"(string "a\"b\\c\n\t\r")");
  EXPECT_EQ(model::describe_value(json(std::string("\x01", 1))), R"(string "\u{1}")");
  // Characters outside ASCII are not escaped.
  EXPECT_EQ(model::describe_value(json("grün")), "string \"grün\"");
  EXPECT_EQ(model::describe_value(json(nullptr)), "null");
}

// ---- object form -------------------------------------------------------------------------

TEST(ObjectForm, UnknownKeysAreSkippedWhateverTheyHold) {
  auto r = model::from_json<Inner>(json::parse(R"({"extra":{"deep":[1,null]},"n":3,"zz":"x"})"));
  ASSERT_TRUE(r) << r.error_text();
  EXPECT_EQ(r->n, 3u);
  // The skipped members are gone from the output: a record keeps nothing of unknown keys, so
  // reading and writing back is not lossless.
  EXPECT_EQ(model::to_json(*r), R"({"n":3,"s":null})");
}

// Most required fields are missing here as well, yet the bad value is what gets reported, since
// missing fields are looked for only after the members have been read.
TEST(ObjectForm, ValueErrorComesBeforeMissingFieldAndSmallestKeyFirst) {
  // "u32" and "text" are both bad; members are taken in ascending key order, so "text" first.
  auto r = model::from_json<Req>(json::parse(R"({"u32":"x","text":1})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error_text(), "invalid type: integer `1`, expected a string");
  // From text, members go in the order of the text.
  auto t = model::from_text<Req>(R"({"u32":"x","text":1})");
  ASSERT_FALSE(t);
  // Column 10 is the closing quote of "x": the brace is column 1, the key fills 2 to 6, the colon
  // is 7 and the value fills 8 to 10.
  EXPECT_EQ(t.error_text(), R"(invalid type: string "x", expected u32 at line 1 column 10)");
}

TEST(ObjectForm, FirstMissingRequiredFieldInDeclarationOrder) {
  auto r = model::from_json<Req>(json::parse(R"({"text":"a","record":{"n":1}})"));
  ASSERT_FALSE(r);
  // `boolean` is second in Req's list and the first one absent. The fields from `u32` to `map` are
  // missing too, but the error names just one.
  EXPECT_EQ(r.error_text(), "missing field `boolean`");
}

// Absent keys are no error in either class, but they are written back differently: Opt shows null
// for every field, while Def shows each type's empty value, with the float as `0.0` and the nested
// record written out in full.
TEST(ObjectForm, AbsentFieldsTakeNoneOrEmpty) {
  auto o = model::from_json<Opt>(json::object());
  ASSERT_TRUE(o);
  EXPECT_EQ(model::to_json(*o),
            R"({"text":null,"boolean":null,"u32":null,"u64":null,"i32":null,"i64":null,"f32":null,"json":null,)"
            R"("list":null,"map":null,"record":null})");
  auto d = model::from_json<Def>(json::object());
  ASSERT_TRUE(d);
  EXPECT_EQ(model::to_json(*d),
            R"({"text":"","boolean":false,"u32":0,"u64":0,"i32":0,"i64":0,"f32":0.0,"json":null,)"
            R"("list":[],"map":{},"record":{"n":0,"s":null}})");
}

TEST(ObjectForm, TextKeepsTheLaterOfTwoEqualKeysButFromTextIsADuplicate) {
  const std::string text = R"({"n":1,"n":2})";
  auto v = model::from_json<Inner>(json::parse(text));
  ASSERT_TRUE(v);
  // json::parse has already merged the two members, so the value reader cannot know that there was
  // a duplicate.
  EXPECT_EQ(v->n, 2u);
  auto t = model::from_text<Inner>(text);
  ASSERT_FALSE(t);
  // Column 10 is the closing quote of the second key, so the duplicate is reported at the key,
  // before its value is read.
  EXPECT_EQ(t.error_text(), "duplicate field `n` at line 1 column 10");
  // A repeated unknown key is skipped each time.
  EXPECT_TRUE(model::from_text<Inner>(R"({"x":1,"n":1,"x":2})"));
}

// ---- array form --------------------------------------------------------------------------

struct Tail {
  bool a = false;
  std::optional<std::string> b;
  std::optional<std::uint32_t> c;

  static constexpr std::string_view record_name = "Tail";
  static constexpr auto fields() {
    using namespace model::field;
    // `c` is left out of the expected length, so a short array is told "with 2 elements" although
    // the record lists three fields. A third element is still read into `c`, and a fourth is too
    // many.
    return std::tuple{required("a", &Tail::a), optional("b", &Tail::b), appended_optional("c", &Tail::c)};
  }
};

// Puts defaulted fields ahead of a required one. For both `[]` and `[5]` the error says length 2,
// since that is the index of `z`, the first field that cannot be left out; it is not the number of
// elements given.
struct LeadingDefaults {
  std::uint32_t x = 0;
  std::string y;
  bool z = false;

  static constexpr std::string_view record_name = "LeadingDefaults";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{defaulted("x", &LeadingDefaults::x), defaulted("y", &LeadingDefaults::y),
                      required("z", &LeadingDefaults::z)};
  }
};

// A record of one field: its length error names one "element".
struct One {
  bool a = false;

  static constexpr std::string_view record_name = "One";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("a", &One::a)};
  }
};

struct LengthCase {
  // Selects the record type in the test body below, so it must match one of the names compared
  // there.
  std::string record;  // "Inner", "Tail", "LeadingDefaults" or "One"
  std::string array;
  std::string error;   // "" for success
  std::string written; // the record written back, when it reads
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.record << " " << c.array; }

class ArrayLengthTable : public ::testing::TestWithParam<LengthCase> {};

// Checks the error from both readers, then the written form for rows that expect success.
template <class R>
void check_length_case(const LengthCase& p) {
  auto o = read_both<R>(p.array);
  EXPECT_EQ(o.from_value, p.error);
  EXPECT_EQ(o.from_text, p.error);
  if (p.error.empty()) {
    // Reads the array a second time, because read_both hands back error texts and not the record.
    EXPECT_EQ(model::to_json(*model::from_json<R>(json::parse(p.array))), p.written);
  }
}

TEST_P(ArrayLengthTable, LengthRules) {
  const auto& p = GetParam();
  // The record type has to be known at compile time, so each name used in the table needs its own
  // line here.
  if (p.record == "Inner") check_length_case<Inner>(p);
  if (p.record == "Tail") check_length_case<Tail>(p);
  if (p.record == "LeadingDefaults") check_length_case<LeadingDefaults>(p);
  if (p.record == "One") check_length_case<One>(p);
}

// The array form is stricter than the object form about optional fields: `{"n":1}` reads as an
// Inner but `[1]` does not. Elements are converted in order before the surplus is counted, so
// `["1","s",3]` reports the bad first element and not its length of 3.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ArrayLengthTable,
    ::testing::Values(
        LengthCase{"Inner", "[]", "invalid length 0, expected struct Inner with 2 elements", ""},
        LengthCase{"Inner", "[1]", "invalid length 1, expected struct Inner with 2 elements", ""},
        LengthCase{"Inner", "[1,null]", "", R"({"n":1,"s":null})"},
        LengthCase{"Inner", R"([1,"s"])", "", R"({"n":1,"s":"s"})"},
        LengthCase{"Inner", R"([1,"s",3])", "invalid length 3, expected fewer elements in array", ""},
        // A conversion error among the first elements is reported before the length.
        LengthCase{"Inner", R"(["1","s",3])", R"(invalid type: string "1", expected u32)", ""},
        // An element that is null where null is not allowed.
        LengthCase{"Inner", "[null,null]", "invalid type: null, expected u32", ""},
        // An appended optional field may be left out at the end of the array.
        LengthCase{"Tail", "[true]", "invalid length 1, expected struct Tail with 2 elements", ""},
        LengthCase{"Tail", "[true,null]", "", R"({"a":true,"b":null,"c":null})"},
        LengthCase{"Tail", "[true,null,7]", "", R"({"a":true,"b":null,"c":7})"},
        LengthCase{"Tail", "[true,null,7,8]", "invalid length 4, expected fewer elements in array", ""},
        // Defaulted fields are not needed; the number is the position of the field missing.
        LengthCase{"LeadingDefaults", "[]", "invalid length 2, expected struct LeadingDefaults with 3 elements", ""},
        LengthCase{"LeadingDefaults", "[5]", "invalid length 2, expected struct LeadingDefaults with 3 elements", ""},
        LengthCase{"LeadingDefaults", R"([5,"y",true])", "", R"({"x":5,"y":"y","z":true})"},
        LengthCase{"One", "[]", "invalid length 0, expected struct One with 1 element", ""},
        LengthCase{"One", "[true]", "", R"({"a":true})"},
        LengthCase{"One", "[true,false]", "invalid length 2, expected fewer elements in array", ""}));

// ---- object-only members -----------------------------------------------------------------

// Two fields in both forms, and two members only the object form carries.
struct Carrying {
  std::uint32_t n = 0;
  std::optional<std::string> s;
  // Held apart from the two fields: written only when it has a value, whereas an empty `s` is
  // written as null.
  std::optional<std::uint32_t> count;
  std::optional<Inner> inner;

  static constexpr std::string_view record_name = "Carrying";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("n", &Carrying::n), optional("s", &Carrying::s)};
  }
  // A list of its own keeps these members out of the array form. Moving them into fields() would
  // change the expected length from 2 and write them as null when empty.
  static constexpr auto object_only_fields() {
    using namespace model::field;
    return std::tuple{object_only("count", &Carrying::count), object_only("inner", &Carrying::inner)};
  }
};

struct CarryingCase {
  std::string input;
  std::string error;    // "" for success, the same from both readers
  std::string written;  // the record written back, when it reads
};

void PrintTo(const CarryingCase& c, std::ostream* os) { *os << c.input; }

class CarryingTable : public ::testing::TestWithParam<CarryingCase> {};

// Writes back the result of each reader separately, so a member lost by only one of them is
// caught.
TEST_P(CarryingTable, ReadBothWaysAndWrittenOnlyWhenHeld) {
  const auto& c = GetParam();
  auto o = read_both<Carrying>(c.input);
  EXPECT_EQ(o.from_value, c.error);
  EXPECT_EQ(o.from_text, c.error);
  if (c.error.empty()) {
    EXPECT_EQ(model::to_json(*model::from_json<Carrying>(json::parse(c.input))), c.written);
    EXPECT_EQ(model::to_json(*model::from_text<Carrying>(c.input)), c.written);
  }
}

// In the third row the input order is inner, count, n, and the output order is n, s, count, inner:
// the fields first, then the object-only members, both as declared. A nested record may come in
// array form, `[3,"x"]`, but is written as an object. An error inside `inner` carries no path, so
// its missing `n` reads just like a missing outer `n`.
INSTANTIATE_TEST_SUITE_P(
    Members, CarryingTable,
    ::testing::Values(
        // Absent or null: left out, while an empty optional field is still written as null.
        CarryingCase{R"({"n":1})", "", R"({"n":1,"s":null})"},
        CarryingCase{R"({"n":1,"count":null,"inner":null})", "", R"({"n":1,"s":null})"},
        // Present: written after the fields in declared order, 0 included.
        CarryingCase{R"({"inner":{"n":2},"count":0,"n":1})", "", R"({"n":1,"s":null,"count":0,"inner":{"n":2,"s":null}})"},
        CarryingCase{R"({"inner":[3,"x"],"n":1})", "", R"({"n":1,"s":null,"inner":{"n":3,"s":"x"}})"},
        // Of another kind: the read fails like a field's would.
        CarryingCase{R"({"n":1,"count":"many"})", R"(invalid type: string "many", expected u32)", ""},
        CarryingCase{R"({"n":1,"count":-1})", "invalid value: integer `-1`, expected u32", ""},
        CarryingCase{R"({"n":1,"inner":{}})", "missing field `n`", ""},
        CarryingCase{R"({"n":1,"inner":5})", "invalid type: integer `5`, expected struct Inner", ""},
        // A required field is still required with them present.
        CarryingCase{R"({"count":1})", "missing field `n`", ""},
        // The array form holds the fields only: its length and its error texts ignore them.
        CarryingCase{R"([1,"x"])", "", R"({"n":1,"s":"x"})"},
        CarryingCase{"[1]", "invalid length 1, expected struct Carrying with 2 elements", ""},
        CarryingCase{R"([1,"x",5])", "invalid length 3, expected fewer elements in array", ""}));

TEST(ObjectOnly, TwiceInTextIsADuplicate) {
  auto t = model::from_text<Carrying>(R"({"n":1,"count":1,"count":2})");
  ASSERT_FALSE(t);
  // Column 24 is the closing quote of the second "count" key, so object-only members follow the
  // same duplicate rule as fields.
  EXPECT_EQ(t.error_text(), "duplicate field `count` at line 1 column 24");
}

TEST(ObjectOnly, TypeScriptMembersAreOptionalButNeverNull) {
  model::TsRecords records;
  model::ts_record_interface<Carrying>(records);
  // One call adds two interfaces, because the record type used by a member is collected along with
  // the record that holds it. The size check must stop the test, since the lines below index into
  // the list.
  ASSERT_EQ(records.interfaces.size(), 2u);
  // `s` may be null because the writer puts null for an empty field. `count` and `inner` are left
  // out when empty, so their types need no null, even though the readers accept one.
  EXPECT_EQ(records.interfaces[0].second,
            "export interface Carrying {\n  n: number;\n  s?: string | null;\n  count?: number;\n  inner?: Inner;\n}\n");
  EXPECT_EQ(records.interfaces[1].first, "Inner");
}

namespace clash {
// Another record that calls itself Inner.
struct Inner {
  int m = 0;
  static constexpr std::string_view record_name = "Inner";
  static constexpr auto fields() { return std::tuple{model::field::required("m", &Inner::m)}; }
};
}  // namespace clash

TEST(TypeScript, TwoRecordsOfOneNameAreAClash) {
  model::TsRecords records;
  model::ts_record_interface<Carrying>(records);
  model::ts_record_interface<Carrying>(records);
  EXPECT_TRUE(records.clashes.empty()) << "the same record twice is one interface";
  // The name Inner is already taken by the record reached through Carrying. This one has a
  // different member, so it is noted as a clash instead of being added as a third interface.
  model::ts_record_interface<clash::Inner>(records);
  ASSERT_EQ(records.clashes.size(), 1u);
  EXPECT_EQ(records.clashes[0], "Inner");
  EXPECT_EQ(records.interfaces.size(), 2u) << "the first interface of the name stays the only one";
}

// ---- writing -----------------------------------------------------------------------------

TEST(Writing, F32InShortestSinglePrecisionForm) {
  struct Case {
    float value;
    const char* written;
  };
  // The digits must be the fewest that give back the same float. Widened to double, 0.7f is about
  // 0.69999998807907, so writing it as a double would not give "0.7". JSON has no infinity or NaN,
  // so both are written as null.
  for (auto [value, written] : {Case{0.7f, "0.7"}, Case{3.0f, "3.0"}, Case{0.85f, "0.85"}, Case{0.1f, "0.1"},
                                Case{1.0f, "1.0"}, Case{-2.5f, "-2.5"}, Case{0.0f, "0.0"}, Case{1e30f, "1e30"},
                                Case{1.5e-7f, "1.5e-7"}, Case{16777216.0f, "16777216.0"},
                                Case{std::numeric_limits<float>::infinity(), "null"},
                                Case{std::numeric_limits<float>::quiet_NaN(), "null"}}) {
    std::string out;
    model::detail::write_value(out, value);
    EXPECT_EQ(out, written);
  }
}

TEST(Writing, F32ReadFromNumbersRoundsToSinglePrecision) {
  auto r = model::from_json<Opt>(json::parse(R"({"f32":0.1})"));
  ASSERT_TRUE(r);
  // The JSON number is a double, and 0.1 as a double differs from 0.1f. The values are equal only
  // once the reader has rounded to single precision.
  EXPECT_EQ(*r->f32, 0.1f);
  EXPECT_EQ(model::to_json(*r).find(R"("f32":0.1,)") != std::string::npos, true);
  auto big = model::from_json<Opt>(json::parse(R"({"f32":1e300})"));
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf(*big->f32));
  // A number too large for a float is no read error: it becomes infinity, and writing it back
  // gives null, so the original 1e300 is lost.
  EXPECT_NE(model::to_json(*big).find(R"("f32":null,)"), std::string::npos);
  // Just above the largest float but below the rounding limit stays finite.
  EXPECT_EQ(model::detail::to_f32(3.4028235e38), std::numeric_limits<float>::max());
  // The largest float is about 3.40282347e38, and values up to about 3.40282357e38 still round
  // down to it. So 3.4028235e38 stays finite and 3.5e38 becomes infinite; comparing against the
  // maximum alone would get the first one wrong.
  EXPECT_TRUE(std::isinf(model::detail::to_f32(3.5e38)));
}

TEST(Writing, JsonValuesInAscendingKeyOrderAndTextsEscaped) {
  auto r = model::from_text<Opt>(R"({"json":{"b":1,"a":{"d":2,"c":3}},"text":"q\"\\\n\t\u0001/\u007f\u00e9"})");
  ASSERT_TRUE(r) << r.error_text();
  auto out = model::to_json(*r);
  // Keys inside a free JSON value are sorted at every depth, while the record's own fields keep
  // their declared order.
  EXPECT_NE(out.find(R"("json":{"a":{"c":3,"d":2},"b":1})"), std::string::npos) << out;
  EXPECT_NE(out.find("\"text\":\"q\\\"\\\\\\n\\t\\u0001/\x7f\xc3\xa9\""), std::string::npos) << out;
}

TEST(Writing, InvalidUtf8InATextIsReplacedSoTheOutputStaysJson) {
  // The literal is split because a hex escape takes as many hex digits as follow, and `b` is one
  // of them.
  Inner in{1, std::string("a\xff" "b")};
  auto out = model::to_json(in);
  // The bytes EF BF BD are U+FFFD, the replacement character, put in for the one invalid byte. The
  // text on either side is kept.
  EXPECT_EQ(out, "{\"n\":1,\"s\":\"a\xEF\xBF\xBD" "b\"}");
  EXPECT_TRUE(json::accept(out));
}

struct Sparse {
  bool ok = false;
  std::optional<std::string> note;
  std::optional<std::uint32_t> count;

  // Turns off the null that other records write for an empty optional field. It applies to
  // optional fields alone: a required `ok` of false is still written.
  static constexpr bool omit_empty_optional = true;
  static constexpr std::string_view record_name = "Sparse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("ok", &Sparse::ok), optional("note", &Sparse::note), optional("count", &Sparse::count)};
  }
};

TEST(Writing, RecordsThatOmitEmptyOptionalFields) {
  // `note` drops out without leaving a gap, and `count` keeps its declared place after it.
  EXPECT_EQ(model::to_json(Sparse{true, std::nullopt, 4u}), R"({"ok":true,"count":4})");
  EXPECT_EQ(model::to_json(Sparse{false, std::nullopt, std::nullopt}), R"({"ok":false})");
}

TEST(Writing, ListsAndMapsOfRecords) {
  std::vector<Inner> list{{1, std::nullopt}, {2, "b"}};
  EXPECT_EQ(model::to_json(list), R"([{"n":1,"s":null},{"n":2,"s":"b"}])");
  EXPECT_EQ(model::to_json(std::vector<Inner>{}), "[]");
  auto back = model::from_json<std::vector<Inner>>(json::parse(model::to_json(list)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 2u);
  auto bad = model::from_json<std::vector<Inner>>(json::parse(R"([{"n":1},{"s":"x"},{"n":-1}])"));
  ASSERT_FALSE(bad);
  // The second element fails first, so the -1 in the third is not reported. The message does not
  // say which element was at fault.
  EXPECT_EQ(bad.error_text(), "missing field `n`");
}

// A record of each presence class, for the check of a value against its declared type.
struct Shape {
  std::string id;
  std::vector<Inner> items;
  // A double field also takes whole numbers: 4294967296, one more than a u32 can hold, fits here.
  std::optional<double> at;
  std::optional<bool> flag;

  static constexpr std::string_view record_name = "Shape";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("id", &Shape::id), defaulted("items", &Shape::items), optional("at", &Shape::at)};
  }
  static constexpr auto object_only_fields() {
    using namespace model::field;
    return std::tuple{object_only("flag", &Shape::flag)};
  }
};

// A value fits its declared type as the generated TypeScript type says: an object holding every
// required and defaulted member, nested records objects too; optional and object-only members may
// be absent or null; a double takes any number; extra members pass. The value is not changed.
TEST(Fits, AValueFitsAsItsTypeScriptTypeSays) {
  struct Case {
    const char* value;
    // Empty means that the value fits; otherwise this is the same wording the readers use.
    std::optional<std::string> error;
  };
  // The check is stricter than reading. An absent defaulted member such as `items` is an error
  // here, where a reader would fill in an empty list, and the array form `["a",[]]` is refused at
  // the top level as well as in nested records.
  const Case cases[] = {
      {R"({"id":"a","items":[]})", std::nullopt},
      {R"({"id":"a","items":[{"n":1}],"at":1765000000.25,"extra":"kept"})", std::nullopt},
      {R"({"id":"a","items":[],"at":4294967296})", std::nullopt},
      {R"({"id":"a","items":[],"at":null,"flag":null})", std::nullopt},
      {R"({"id":"a","items":[],"flag":true})", std::nullopt},
      {R"({})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `items`"},
      {"null", "invalid type: null, expected struct Shape"},
      {R"(["a",[]])", "invalid type: sequence, expected struct Shape"},
      {R"({"id":"a","items":[[1]]})", "invalid type: sequence, expected struct Inner"},
      {R"({"id":"a","items":[{"s":"x"}]})", "missing field `n`"},
      {R"({"id":"a","items":[{"n":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","items":[{"n":1.5}]})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"a","items":[],"at":"soon"})", R"(invalid type: string "soon", expected f64)"},
      {R"({"id":5,"items":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"a","items":[],"flag":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const json value = json::parse(c.value);
    EXPECT_EQ(model::fits<Shape>(value), c.error);
    EXPECT_EQ(value, json::parse(c.value));
  }
  EXPECT_EQ(model::fits<std::vector<Inner>>(json::parse(R"([{"n":1},{"n":-1}])")),
            "invalid value: integer `-1`, expected u32");
  using InnerMap = std::map<std::string, Inner>;
  // Map values are checked like list elements. "a" fits, but "b" is null, and a plain record does
  // not take null.
  EXPECT_EQ(model::fits<InnerMap>(json::parse(R"({"a":{"n":1},"b":null})")), "invalid type: null, expected struct Inner");
  EXPECT_EQ(model::fits<json>(json(nullptr)), std::nullopt);
  EXPECT_EQ(model::fits<std::optional<Inner>>(json(nullptr)), std::nullopt);
  // An optional type lets null through, but a value that is present is checked in full, so `n` is
  // still required.
  EXPECT_EQ(model::fits<std::optional<Inner>>(json::parse(R"({"s":"x"})")), "missing field `n`");
}

// A double reads any JSON number, from a value and from text, and is written back as it was.
TEST(Reading, ADoubleTakesAnyNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // Covers a fraction, an integer beyond 32 bits, a negative integer and a whole number written
  // with a point, since the parser holds these as different kinds of number.
  const Case cases[] = {{"1765000000.25", 1765000000.25}, {"4294967296", 4294967296.0}, {"-3", -3.0}, {"1500.0", 1500.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = model::from_json<double>(json::parse(c.text));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.value);
    const auto from_text = model::from_text<double>(c.text);
    ASSERT_TRUE(from_text);
    EXPECT_EQ(*from_text, c.value);
    // Compares parsed numbers and not texts, so the check does not depend on how the writer spells
    // a whole number.
    EXPECT_EQ(json::parse(model::to_json(*read)), json(c.value));
  }
  // A string of digits is not converted; any number is taken, but only a number.
  EXPECT_EQ(model::from_json<double>(json("1")).error_text(), R"(invalid type: string "1", expected f64)");
}

TEST(ParseFailure, WrapsTheReaderText) {
  auto r = model::reply_from_json<Inner>("set-owner-info-field", json::parse(R"({"s":"x"})"));
  ASSERT_FALSE(r);
  // The command name goes in front and the reader's own message follows unchanged.
  EXPECT_EQ(r.error_text(), "Failed to parse set-owner-info-field response: missing field `n`");
}

}  // namespace
