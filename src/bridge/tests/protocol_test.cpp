/*
 * Pins the text protocol between the bridge and its backend, in both directions. One half checks
 * what is written: request lines, the shutdown line, ids and JSON escaping, compared byte for
 * byte. The other half feeds raw lines to classify_line and checks which variant comes back, then
 * covers what is still recovered from a line the JSON reader rejects: its id, a shortened echo and
 * an error text without quoted input. The functions are called directly, with no process and no
 * state shared between tests.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/protocol.hpp"

namespace bridge {
namespace {

TEST(RequestLine, IsCompactWithKeysAndSecretsInByteOrder) {
  // The secrets go in as password, api_key and come out as api_key, password, so the order given
  // by the caller does not reach the line.
  EXPECT_EQ(build_request_line("req_7", "unlock", {"--velm-id", "v1"}, {{"password", "p"}, {"api_key", "k"}}),
            R"({"args":["--velm-id","v1"],"command":"unlock","id":"req_7","secrets":{"api_key":"k","password":"p"}})");
  // Empty arguments and secrets are still written, as [] and {}, not left out.
  EXPECT_EQ(build_request_line("req_1", "warm-up", {}, {}), R"({"args":[],"command":"warm-up","id":"req_1","secrets":{}})");
}

TEST(RequestLine, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case { std::string in; std::string out; };
  // Quotes, backslashes and bytes below 0x20 are escaped; the solidus, 0x7f and valid multi-byte
  // text pass unchanged. Invalid input is replaced byte by byte: the three bytes of the surrogate
  // give three U+FFFD, not one.
  const Case cases[] = {
      {"a\nb\tc\"d", R"("a\nb\tc\"d")"},
      {"back\\slash/solidus", R"("back\\slash/solidus")"},
      {"\b\f\r", R"("\b\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff\xc3", "\"bad\xef\xbf\xbd\xef\xbf\xbd\""},  // invalid bytes become U+FFFD
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
  // A line break ends a message, so one inside an argument must leave as the two characters \n.
  // The search also shows that the built line has no line break at its own end.
  const std::string line = build_request_line("req_2", "x", {"one\ntwo"}, {});
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(TextObject, IsCompactAndEscaped) {
  EXPECT_EQ(json_text_object({}), "{}");
  EXPECT_EQ(json_text_object({{"password", "p\"w\n"}, {"api_key", "k"}}), R"({"api_key":"k","password":"p\"w\n"})");
}

TEST(ShutdownLine, IsTheFixedThirtyEightCharacters) {
  // Here id stands before command, unlike the byte order of a built request line, so this text
  // cannot be swapped for one from a sorting JSON writer.
  EXPECT_EQ(kShutdownLine, R"({"id":"shutdown","command":"shutdown"})");
  EXPECT_EQ(kShutdownLine.size(), 38u);
}

TEST(RequestId, IsReqAndDecimal) {
  EXPECT_EQ(request_id(1), "req_1");
  // The largest 64-bit unsigned value; a signed conversion on the way would print -1.
  EXPECT_EQ(request_id(18446744073709551615ULL), "req_18446744073709551615");
}

TEST(StreamEventName, RenamesTwoAndKeepsTheRest) {
  EXPECT_EQ(stream_event_name("chain_state_event"), "chain-state-event");
  EXPECT_EQ(stream_event_name("tool_call"), "tool-call-event");
  EXPECT_EQ(stream_event_name("tts-text-token"), "tts-text-token");
  // The match is exact and case-sensitive: a near miss passes through under its own name.
  EXPECT_EQ(stream_event_name("Tool_call"), "Tool_call");
}

// Returns a copy, so it may be used on the temporary that classify_line returns. The expectation
// does not stop the test; on the wrong alternative std::get then throws, which also fails it.
template <class T>
T as(const ClassifiedLine& c) {
  EXPECT_TRUE(std::holds_alternative<T>(c));
  return std::get<T>(c);
}

TEST(Classify, FollowsTheOrderOfTheRules) {
  EXPECT_TRUE(std::holds_alternative<line::Ignored>(classify_line("")));
  EXPECT_TRUE(std::holds_alternative<line::Ignored>(classify_line("   \t")));
  EXPECT_TRUE(std::holds_alternative<line::Ignored>(classify_line("\r")));
  EXPECT_TRUE(std::holds_alternative<line::Ignored>(classify_line("\xc2\xa0\xe3\x80\x80")));  // NBSP, ideographic space
  EXPECT_FALSE(as<line::Unreadable>(classify_line("not json")).error.empty());
  // A complete object followed by more text is unreadable as a whole; the id in front does not
  // rescue it here.
  EXPECT_TRUE(std::holds_alternative<line::Unreadable>(classify_line(R"({"id":"a"} trailing)")));
  EXPECT_TRUE(std::holds_alternative<line::Ready>(classify_line(R"({"ready": true})")));
  // A ready line wins over everything else it carries.
  EXPECT_TRUE(std::holds_alternative<line::Ready>(classify_line(R"({"ready":true,"id":"req_1","result":1})")));
  // All of these are valid JSON, so none is Unreadable. Only a boolean true counts as ready and
  // only text counts as an id; arrays and bare strings must end here too instead of failing on a
  // member lookup.
  for (const char* missing : {R"({"ready": false})", R"({"id": 5, "result": 1})", R"([1,2])", R"("text")",
                              R"({"result": 1})", R"({"ready":"true"})"}) {
    EXPECT_TRUE(std::holds_alternative<line::MissingId>(classify_line(missing))) << missing;
  }
}

TEST(Classify, RepliesResolveByTheirMembers) {
  struct Case { const char* line; bool ok; json value; std::string error; };
  // The presence of error decides before result is looked at, even when error is null. An error
  // that is not text gets the fixed wording. The [APP] mark is on errors the backend reported
  // itself; a reply with neither member has none. A null result that is present is a success.
  const Case cases[] = {
      {R"({"id":"req_1","result":{"a":1}})", true, {{"a", 1}}, ""},
      {R"({"id":"req_1","result":null})", true, nullptr, ""},
      {R"({"id":"req_1","error":"bad thing","result":1})", false, nullptr, "[APP] bad thing"},
      {R"({"id":"req_1","error":{"code":1}})", false, nullptr, "[APP] Unknown sidecar error"},
      {R"({"id":"req_1","error":null,"result":1})", false, nullptr, "[APP] Unknown sidecar error"},
      {R"({"id":"req_1"})", false, nullptr, "Missing result/error"},
      {R"({"id":"req_1","stream":5,"result":"r"})", true, "r", ""},  // a non-text stream makes it a reply
  };
  for (const auto& c : cases) {
    const auto r = as<line::Reply>(classify_line(c.line));
    EXPECT_EQ(r.id, "req_1");
    // Stops at a mismatch, because the next lines read either the value or the error text
    // according to c.ok.
    ASSERT_EQ(r.outcome.ok(), c.ok) << c.line;
    if (c.ok) EXPECT_EQ(r.outcome.value(), c.value) << c.line;
    else EXPECT_EQ(r.outcome.error_text(), c.error) << c.line;
  }
}

TEST(Classify, StreamLinesCarryTheEventAndOptionalData) {
  // A text stream member wins over a result on the same line, and the event already has its
  // renamed form.
  const auto s = as<line::Stream>(classify_line(R"({"id":"req_3","stream":"tool_call","data":{"t":1},"result":2})"));
  EXPECT_EQ(s.id, "req_3");
  EXPECT_EQ(s.event, "tool-call-event");
  ASSERT_TRUE(s.data);
  // The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(*s.data, (json{{"t", 1}}));
  const auto nodata = as<line::Stream>(classify_line(R"({"id":"req_3","stream":"tool_call"})"));
  EXPECT_FALSE(nodata.data);
  // Data that is present but null must stay distinct from data that is absent, hence an optional
  // holding a JSON null.
  const auto nulldata = as<line::Stream>(classify_line(R"({"id":"x","stream":"s","data":null})"));
  ASSERT_TRUE(nulldata.data);
  EXPECT_TRUE(nulldata.data->is_null());
}

TEST(ReplyHead, ReadsTheTopLevelIdOfALineThatCannotBeReadWhole) {
  // 100000 levels are too many for a reader that recurses, so the head must be found without
  // descending call by call.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string line;
    std::optional<std::string> id;
    bool stream;
  };
  const Case cases[] = {
      {R"({"id":"req_1","result":NaN})", "req_1", false},
      {R"( { "result" : [1e400, {"x": "]}\""}], "id" : "req_2" } )", "req_2", false},
      {R"({"result":)" + deep + R"(,"id":"req_3"})", "req_3", false},
      {R"({"id":"req_4","result":)" + deep, "req_4", false},  // cut short: the id was already read
      {R"({"i\u0064":"req_\u0035","x":NaN})", "req_5", false},
      {R"({"id":"req_6","id":"req_7","x":-})", "req_6", false},
      {R"({"id":"req_8","stream":"tts-audio-ready","data":NaN})", "req_8", true},
      {R"({"stream":1,"id":"req_9","x":NaN})", "req_9", false},  // no stream name
      {R"({"id":7,"result":NaN})", std::nullopt, false},
      {R"({"x":{"id":"req_1"},"result":NaN})", std::nullopt, false},
      {R"([{"id":"req_1"}])", std::nullopt, false},
      {R"({"result" NaN, "id":"req_1"})", std::nullopt, false},  // the outer shape breaks first
      {R"({"id":"req_1)", std::nullopt, false},
      {R"({"id":"bad \x escape"})", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const ReplyHead head = read_reply_head(c.line);
    // Only 80 characters are shown on failure, since the nested lines run to 200000 and more.
    EXPECT_EQ(head.id, c.id) << c.line.substr(0, 80);
    EXPECT_EQ(head.stream, c.stream) << c.line.substr(0, 80);
  }
}

TEST(UnparsableText, ShowsAtMostItsFirst200CharactersAndNoQuotedInput) {
  const std::string head = std::string(199, 'a') + "\xC3\xA9";  // 200 characters, 201 bytes
  // The limit counts characters: cutting at 200 bytes would split the last one and leave half of
  // it.
  EXPECT_EQ(unparsable_echo(head + "SECRET"), head);
  EXPECT_EQ(unparsable_echo("short"), "short");
  // The reader quotes an unterminated string whole; the message keeps only what it says of it.
  const auto u = as<line::Unreadable>(classify_line("{\"id\":\"" + std::string(300, 's') + "SECRET"));
  EXPECT_EQ(u.error.find("SECRET"), std::string::npos) << u.error;
  EXPECT_EQ(u.error.find("last read"), std::string::npos) << u.error;
  EXPECT_TRUE(u.error.starts_with("[json.exception.parse_error.101] parse error at line 1, column ")) << u.error;
  // The clause is removed from the middle and what follows it stays.
  EXPECT_EQ(without_quoted_input("syntax error - invalid literal; last read: 'x'; expected end of input"),
            "syntax error - invalid literal; expected end of input");
  // The quoted input may itself hold quotes, so the clause does not end at the first one; stopping
  // there would leave 's' behind.
  EXPECT_EQ(without_quoted_input("syntax error - invalid literal; last read: 'it''s'"), "syntax error - invalid literal");
  // A quoted token outside the "last read" clause belongs to the message and is kept.
  EXPECT_EQ(without_quoted_input("syntax error - unexpected '{'"), "syntax error - unexpected '{'");
}

TEST(Utf8, ValidationAndReplacement) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9"));
  // A lead byte whose continuation is missing.
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));  // overlong
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // Only the bad byte is replaced; the z after it is not swallowed as a continuation.
  EXPECT_EQ(to_valid_utf8("a\xffz"), "a\xef\xbf\xbdz");
}

}  // namespace
}  // namespace bridge
