// The three voice reply records: how each reads from the backend's JSON and is written back.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "voice/records.hpp"

namespace {

using nlohmann::json;

// Runs JSON text through a record's reader and writer and compares the resulting text exactly, so
// key order and explicit nulls are part of what is checked. A read that fails yields its message
// behind "error: ", which lets one expected string cover both outcomes. SpeechResponse gets the
// full table of shapes, and the two smaller records repeat only the cases where their fields or
// names make a difference.
struct RecordCase {
  std::string name;
  std::string reply;    // the backend's JSON
  std::string result;   // the written record, or the reader's error
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// The text must be valid JSON, since json::parse throws on anything else before the record's
// reader is reached. R cannot be deduced from the argument, so callers name it.
template <class R>
std::string read_and_write(const std::string& text) {
  auto r = model::from_json<R>(json::parse(text));
  if (!r) return "error: " + r.error_text();
  return model::to_json(*r);
}

class Speech : public ::testing::TestWithParam<RecordCase> {};
TEST_P(Speech, ReadsAndWrites) { EXPECT_EQ(read_and_write<voice::SpeechResponse>(GetParam().reply), GetParam().result); }

// Only success is required; the other fields are written as null when absent. Objects may carry
// unnamed keys, which are dropped, but an array is read by position and must have exactly five
// elements. total_chunks must be an integer within i32: 2.0 is refused although it is whole, and
// 2147483648 is one above the largest value, while -1 passes.
INSTANTIATE_TEST_SUITE_P(
    Replies, Speech,
    ::testing::Values(
        RecordCase{"ObjectWithUnnamedKey", R"({"extra":1,"total_chunks":3,"audio_path":"out/r_chunk_1.wav","success":true})",
                   R"({"success":true,"audio_path":"out/r_chunk_1.wav","total_chunks":3,"velm_id":null,"error":null})"},
        RecordCase{"MissingSuccess", R"({"audio_path":"a.wav"})", "error: missing field `success`"},
        RecordCase{"SuccessAsText", R"({"success":"yes"})", R"(error: invalid type: string "yes", expected a boolean)"},
        RecordCase{"FailureIsARecord", R"({"success":false,"error":"no voice"})",
                   R"({"success":false,"audio_path":null,"total_chunks":null,"velm_id":null,"error":"no voice"})"},
        RecordCase{"ShortArray", R"([true,"a.wav"])", "error: invalid length 2, expected struct SpeechResponse with 5 elements"},
        RecordCase{"ArrayOfNulls", R"([true,null,null,null,null])",
                   R"({"success":true,"audio_path":null,"total_chunks":null,"velm_id":null,"error":null})"},
        RecordCase{"LongArray", R"([true,null,null,null,null,null])", "error: invalid length 6, expected fewer elements in array"},
        RecordCase{"FractionalChunks", R"({"success":true,"total_chunks":2.0})",
                   "error: invalid type: floating point `2.0`, expected i32"},
        RecordCase{"ChunksOutOfRange", R"({"success":true,"total_chunks":2147483648})",
                   "error: invalid value: integer `2147483648`, expected i32"},
        RecordCase{"NegativeChunks", R"({"success":true,"total_chunks":-1})",
                   R"({"success":true,"audio_path":null,"total_chunks":-1,"velm_id":null,"error":null})"},
        RecordCase{"NotAnObject", "null", "error: invalid type: null, expected struct SpeechResponse"}));

// A missing key reads as null, but a missing array element does not: {} and [null] give a null
// path, while [] is a length error.
TEST(GoogleTtsPath, EmptyFormsReadWithoutPath) {
  EXPECT_EQ(read_and_write<voice::GoogleTTSPathResponse>("{}"), R"({"path":null})");
  EXPECT_EQ(read_and_write<voice::GoogleTTSPathResponse>("[null]"), R"({"path":null})");
  EXPECT_EQ(read_and_write<voice::GoogleTTSPathResponse>(R"({"path":"/k.json","x":2})"), R"({"path":"/k.json"})");
  EXPECT_EQ(read_and_write<voice::GoogleTTSPathResponse>("[]"),
            "error: invalid length 0, expected struct GoogleTTSPathResponse with 1 element");
}

TEST(SetPath, ReadsAndNamesItselfInErrors) {
  EXPECT_EQ(read_and_write<voice::SetPathResponse>(R"({"success":true,"path":"/k.json"})"),
            R"({"success":true,"path":"/k.json","error":null})");
  // A bare true is not taken as the success field; the error names the whole record.
  EXPECT_EQ(read_and_write<voice::SetPathResponse>("true"), "error: invalid type: boolean `true`, expected struct SetPathResponse");
  EXPECT_EQ(read_and_write<voice::SetPathResponse>("3"), "error: invalid type: integer `3`, expected struct SetPathResponse");
  // The raw string keeps the inner quotes, so the parser sees the JSON string "x".
  EXPECT_EQ(read_and_write<voice::SetPathResponse>(R"("x")"), R"(error: invalid type: string "x", expected struct SetPathResponse)");
}

}  // namespace
