/*
 * Checks how read_args turns the JSON body of a call into typed Args by a list of parameter specs,
 * or into the text of the first rejection. Each parameter is looked up by its key and judged by
 * its Kind; a raw bytes payload can take the place of the JSON body. The rejection texts are
 * compared in full, because the caller receives them as they are. The last test covers
 * model::describe_value, whose wording for a value, such as "integer `5`", is the same as in those
 * rejections.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/params.hpp"
#include "model/json_text.hpp"

namespace dispatch {
namespace {

using nlohmann::json;

// One body and its outcome for a single parameter. The expected text is only the reason; the part
// naming key and command is added when it is compared.
struct KindCase {
  Kind kind;
  const char* body;      // JSON text of the argument body; the key is "k"
  const char* expected;  // the rejection text, or "" when the value is accepted
};

// Reads a body with one declared parameter, "k", and no raw bytes. Returns the empty string on
// success, so one comparison covers both outcomes.
std::string read_one(Kind kind, const json& body) {
  auto r = read_args("cmd", {{"k", kind}}, body, std::nullopt);
  return r.ok() ? std::string() : r.error_text();
}

std::string wrapped(const std::string& reason) { return "invalid args `k` for command `cmd`: " + reason; }

TEST(ReadArgs, EveryKindByItsRules) {
  const std::string missing = "command cmd missing required key k";
  // Two kinds of refusal are kept apart. "invalid type" means the JSON value has the wrong form:
  // 5.0 and 5e0 are floating point by their spelling, so i32 refuses them although they are whole.
  // "invalid value" means an integer outside the range, such as 2147483648 for i32. An integer one
  // above the u64 maximum no longer fits the parser's integers and becomes a double, so it is
  // reported as floating point. In lists a bad element is described itself, without its position.
  // Optional kinds accept a missing key and null, but not a wrong type.
  const KindCase cases[] = {
      // text
      {Kind::text, R"({"k":"x"})", ""},
      {Kind::text, R"({})", "MISSING"},
      {Kind::text, R"({"k":null})", "invalid type: null, expected a string"},
      {Kind::text, R"({"k":5})", "invalid type: integer `5`, expected a string"},
      {Kind::text, R"({"k":["x"]})", "invalid type: sequence, expected a string"},
      {Kind::text, R"({"k":{}})", "invalid type: map, expected a string"},
      // optional text
      {Kind::opt_text, R"({})", ""},
      {Kind::opt_text, R"({"k":null})", ""},
      {Kind::opt_text, R"({"k":true})", "invalid type: boolean `true`, expected a string"},
      // boolean
      {Kind::boolean, R"({"k":false})", ""},
      {Kind::boolean, R"({})", "MISSING"},
      {Kind::boolean, R"({"k":null})", "invalid type: null, expected a boolean"},
      {Kind::boolean, R"({"k":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {Kind::opt_boolean, R"({"k":null})", ""},
      {Kind::opt_boolean, R"({"k":1})", "invalid type: integer `1`, expected a boolean"},
      // 32-bit signed: 5 vs 5.5 vs 5.0, the range ends
      {Kind::i32, R"({"k":5})", ""},
      {Kind::i32, R"({"k":5.5})", "invalid type: floating point `5.5`, expected i32"},
      {Kind::i32, R"({"k":5.0})", "invalid type: floating point `5.0`, expected i32"},
      {Kind::i32, R"({"k":5e0})", "invalid type: floating point `5.0`, expected i32"},
      {Kind::i32, R"({"k":-2147483648})", ""},
      {Kind::i32, R"({"k":2147483647})", ""},
      {Kind::i32, R"({"k":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {Kind::i32, R"({"k":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {Kind::i32, R"({"k":"5"})", R"(invalid type: string "5", expected i32)"},
      {Kind::i32, R"({})", "MISSING"},
      {Kind::i32, R"({"k":null})", "invalid type: null, expected i32"},
      {Kind::opt_i32, R"({})", ""},
      {Kind::opt_i32, R"({"k":null})", ""},
      {Kind::opt_i32, R"({"k":0.5})", "invalid type: floating point `0.5`, expected i32"},
      // optional 32-bit unsigned
      {Kind::opt_u32, R"({"k":4294967295})", ""},
      {Kind::opt_u32, R"({"k":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {Kind::opt_u32, R"({"k":-1})", "invalid value: integer `-1`, expected u32"},
      {Kind::opt_u32, R"({"k":null})", ""},
      // 64-bit signed
      {Kind::i64, R"({"k":-9223372036854775808})", ""},
      {Kind::i64, R"({"k":9223372036854775807})", ""},
      {Kind::i64, R"({"k":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {Kind::i64, R"({"k":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {Kind::opt_i64, R"({"k":null})", ""},
      {Kind::opt_i64, R"({"k":1.25})", "invalid type: floating point `1.25`, expected i64"},
      // 64-bit unsigned
      {Kind::u64, R"({"k":18446744073709551615})", ""},
      {Kind::u64, R"({"k":-1})", "invalid value: integer `-1`, expected u64"},
      {Kind::u64, R"({"k":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {Kind::u64, R"({"k":0.0000001})", "invalid type: floating point `1e-7`, expected u64"},
      {Kind::u64, R"({})", "MISSING"},
      // lists of texts
      {Kind::text_list, R"({"k":[]})", ""},
      {Kind::text_list, R"({"k":["a","b"]})", ""},
      {Kind::text_list, R"({"k":["a",5]})", "invalid type: integer `5`, expected a string"},
      {Kind::text_list, R"({"k":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {Kind::text_list, R"({"k":null})", "invalid type: null, expected a sequence"},
      {Kind::text_list, R"({})", "MISSING"},
      {Kind::opt_text_list, R"({"k":null})", ""},
      {Kind::opt_text_list, R"({"k":{}})", "invalid type: map, expected a sequence"},
      // byte list
      {Kind::byte_list, R"({"k":[0,255]})", ""},
      {Kind::byte_list, R"({"k":[256]})", "invalid value: integer `256`, expected u8"},
      {Kind::byte_list, R"({"k":[-1]})", "invalid value: integer `-1`, expected u8"},
      {Kind::byte_list, R"({"k":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      {Kind::byte_list, R"({"k":"ab"})", R"(invalid type: string "ab", expected a sequence)"},
      {Kind::byte_list, R"({})", "MISSING"},
      // the application handle is never looked up
      {Kind::app_handle, R"({})", ""},
      {Kind::app_handle, R"({"k":5})", ""},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    // "MISSING" is a marker in the table for the one reason that names the command and the key.
    if (expected == "MISSING") expected = missing;
    EXPECT_EQ(read_one(c.kind, json::parse(c.body)), expected.empty() ? "" : wrapped(expected))
        << "kind " << static_cast<int>(c.kind) << " body " << c.body;
  }
}

TEST(ReadArgs, ValuesReachTheHandlerAsRead) {
  // "ot" is left out of the body and "on" is null, to show that both read as no value. The numbers
  // for "u" and "big" are the largest of their types, so a detour through a signed or narrower
  // type would change them.
  auto r = read_args("cmd",
                     {{"t", Kind::text}, {"ot", Kind::opt_text}, {"on", Kind::opt_text}, {"b", Kind::boolean},
                      {"i", Kind::i32}, {"u", Kind::opt_u32}, {"big", Kind::u64}, {"l", Kind::text_list},
                      {"bytes", Kind::byte_list}, {"neg", Kind::i64}},
                     json::parse(R"({"t":"x","on":null,"b":true,"i":-7,"u":4294967295,
                                     "big":18446744073709551615,"l":["p","q"],"bytes":[1,2,255],"neg":-5})"),
                     std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error_text();
  const Args& a = r.value();
  EXPECT_EQ(a.text("t"), "x");
  EXPECT_EQ(a.opt_text("ot"), std::nullopt);
  EXPECT_EQ(a.opt_text("on"), std::nullopt);
  // Null is not kept as a value: has answers false for a declared key whose value was null.
  EXPECT_FALSE(a.has("on"));
  EXPECT_TRUE(a.boolean("b"));
  EXPECT_EQ(a.i32("i"), -7);
  EXPECT_EQ(a.opt_u32("u"), 4294967295u);
  EXPECT_EQ(a.u64("big"), 18446744073709551615ull);
  EXPECT_EQ(a.text_list("l"), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(a.byte_list("bytes"), (std::vector<std::uint8_t>{1, 2, 255}));
  EXPECT_EQ(a.i64("neg"), -5);
  // Asking for a name that was never declared, or with the getter of another type, is a mistake in
  // the handler and not in the call. It throws instead of returning an error result.
  EXPECT_THROW((void)a.text("undeclared"), std::logic_error);
  // "t" was declared and read as a text.
  EXPECT_THROW((void)a.boolean("t"), std::logic_error);
}

TEST(ReadArgs, TheFirstFailingParameterInDeclaredOrderIsReported) {
  // The optional parameter stands between two required ones, so a reader that checked all required
  // keys first would report a different one.
  const std::vector<ParamSpec> params{{"userId", Kind::text}, {"limit", Kind::opt_i32}, {"password", Kind::text}};
  // The first body fails on all three parameters and userId is named. The second has a bad limit
  // and no password, and limit is named because it is declared earlier. In the third only password
  // is left to fail.
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {R"({"limit":"x"})", "invalid args `userId` for command `cmd`: command cmd missing required key userId"},
      {R"({"userId":"u","limit":1.5})", "invalid args `limit` for command `cmd`: invalid type: floating point `1.5`, expected i32"},
      {R"({"userId":"u","limit":3})", "invalid args `password` for command `cmd`: command cmd missing required key password"},
  };
  for (const auto& c : cases) {
    // The specs stay the same and only the body changes, so the reported name depends on the
    // declared order and not on the order of keys in the JSON.
    auto r = read_args("cmd", params, json::parse(c.body), std::nullopt);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error_text(), c.expected);
  }
}

TEST(ReadArgs, ExtraKeysAndAnAppHandleKeyChangeNothing) {
  // The 42 under appHandle is not looked at, because a parameter of that kind takes nothing from
  // the body. The undeclared "other" is ignored.
  auto r = read_args("cmd", {{"appHandle", Kind::app_handle}, {"name", Kind::text}},
                     json::parse(R"({"name":"n","appHandle":42,"other":[1,2,3]})"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r.value().text("name"), "n");
}

TEST(ReadArgs, ABodyThatIsNotAnObjectHasNoKeys) {
  // Null, an array, a text and a number are treated like an object without keys: the required kind
  // reports its key as missing and the optional kind is accepted. The array holding "u" is not
  // matched to parameters by position.
  for (const char* body : {"null", "[\"u\"]", "\"u\"", "5"}) {
    EXPECT_EQ(read_one(Kind::text, json::parse(body)), wrapped("command cmd missing required key k")) << body;
    EXPECT_EQ(read_one(Kind::opt_text, json::parse(body)), "") << body;
  }
}

TEST(ReadArgs, ARawBytesBodyFailsAtTheFirstParameterThatReadsTheBody) {
  const std::vector<std::uint8_t> raw{1, 2, 3};
  // app comes first but reads nothing from the body, so the failure falls on userId. audioData is
  // not reached, even though it asks for bytes: the payload is not handed to a byte_list
  // parameter.
  auto r = read_args("save_recorded_audio", {{"app", Kind::app_handle}, {"userId", Kind::text}, {"audioData", Kind::byte_list}},
                     json::object(), raw);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(),
            "invalid args `userId` for command `save_recorded_audio`: command save_recorded_audio expected a value "
            "for key userId but the IPC call used a bytes payload");
  // Optional parameters read the body too.
  auto o = read_args("cmd", {{"k", Kind::opt_text}}, json::object(), raw);
  // With the same empty object and no raw bytes this parameter would simply be absent. The bytes
  // payload makes it fail, so optional does not help here.
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error_text(),
            "invalid args `k` for command `cmd`: command cmd expected a value for key k but the IPC call used a bytes payload");
  // A command that reads nothing from the body does not mind.
  EXPECT_TRUE(read_args("cmd", {{"app", Kind::app_handle}}, json::object(), raw).ok());
}

TEST(DescribeValue, NamesValuesAsTheJsonReaderDoes) {
  struct Case {
    json value;
    const char* expected;
  } cases[] = {
      {json(nullptr), "null"},
      {json(false), "boolean `false`"},
      {json(-12), "integer `-12`"},
      {json(5.0), "floating point `5.0`"},
      {json(-0.5), "floating point `-0.5`"},
      {json(1e300), nullptr},  // checked below
      {json("a\"b\\c\nd\te"), R"(string "a\"b\\c\nd\te")"},
      {json(std::string("x\x01y\x7f")), R"(string "x\u{1}y\u{7f}")"},
      {json("next\xc2\x85line"), R"(string "next\u{85}line")"},
      {json("caf\xc3\xa9 \xc2\xa0"), "string \"caf\xc3\xa9 \xc2\xa0\""},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) {
    // The row without an expected text is skipped here and compared after the loop.
    if (!c.expected) continue;
    EXPECT_EQ(model::describe_value(c.value), c.expected) << c.value.dump();
  }
  // The same description as the reply records' reader gives: the shortest form.
  EXPECT_EQ(model::describe_value(json(1e300)), "floating point `1e300`");
}

}  // namespace
}  // namespace dispatch
