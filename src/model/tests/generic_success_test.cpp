// The generic success reply: three fields, read and written by the record rules.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "model/generic_success.hpp"

namespace {

using model::GenericSuccessResponse;
using model::json;

// Reads success replies from JSON and compares either the record written back or the error text.
// Each table row has one outcome column for both results, so a reply that should fail but reads
// shows up as a text mismatch. Separate tests cover a reply built in memory, the lookup from key
// to field position, and the prefix that a command's name puts before a parse error.
struct Case {
  std::string reply;    // JSON text
  std::string outcome;  // the written record, or the error text
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.reply; }

class GenericSuccessTable : public ::testing::TestWithParam<Case> {};

TEST_P(GenericSuccessTable, ReadsAndWrites) {
  auto r = model::from_json<model::GenericSuccessResponse>(json::parse(GetParam().reply));
  // One comparison serves both results: a failed read is never dereferenced, and its error text
  // takes the place of the written record.
  EXPECT_EQ(r ? model::serialize_generic_success(*r) : r.error_text(), GetParam().outcome);
}

// In object form `message` and `error` may be absent and are written as null, and an unknown key
// such as `velm_id` is dropped. In array form all three places must be filled, so `[true]` fails
// while `[true,null,null]` reads.
INSTANTIATE_TEST_SUITE_P(
    Replies, GenericSuccessTable,
    ::testing::Values(
        Case{R"({"success":true})", R"({"success":true,"message":null,"error":null})"},
        Case{R"({"success":false,"error":"Velm not found"})", R"({"success":false,"message":null,"error":"Velm not found"})"},
        Case{R"({"success":true,"velm_id":"x","message":"Saved"})", R"({"success":true,"message":"Saved","error":null})"},
        Case{R"({"message":"x"})", "missing field `success`"},
        Case{R"({"success":"true"})", R"(invalid type: string "true", expected a boolean)"},
        Case{R"({"success":true,"message":5})", "invalid type: integer `5`, expected a string"},
        Case{R"({"success":null})", "invalid type: null, expected a boolean"},
        Case{R"([true])", "invalid length 1, expected struct GenericSuccessResponse with 3 elements"},
        Case{R"([true,null,null])", R"({"success":true,"message":null,"error":null})"},
        Case{R"([false,"m","e"])", R"({"success":false,"message":"m","error":"e"})"},
        Case{R"([true,null,null,1])", "invalid length 4, expected fewer elements in array"},
        Case{R"("ok")", R"(invalid type: string "ok", expected struct GenericSuccessResponse)"},
        Case{R"(1.5)", "invalid type: floating point `1.5`, expected struct GenericSuccessResponse"}));

TEST(GenericSuccess, BuiltByTheShellItself) {
  // Aggregate initialisation goes by member order: success, message, error.
  GenericSuccessResponse reply{true, "Visualizer window closed", std::nullopt};
  EXPECT_EQ(model::serialize_generic_success(reply),
            R"({"success":true,"message":"Visualizer window closed","error":null})");
}

TEST(GenericSuccess, KeyMatcher) {
  EXPECT_EQ(model::next_generic_success_field("success"), 0u);
  EXPECT_EQ(model::next_generic_success_field("message"), 1u);
  // The index is the field's place in the written record, and keys match by exact case.
  EXPECT_EQ(model::next_generic_success_field("error"), 2u);
  EXPECT_EQ(model::next_generic_success_field("Success"), std::nullopt);
  EXPECT_EQ(model::next_generic_success_field("velm_id"), std::nullopt);
}

TEST(GenericSuccess, ParseFailureOfACommand) {
  auto r = model::reply_from_json<GenericSuccessResponse>("set-owner-info-field", json::parse(R"({"message":"x"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error_text(), "Failed to parse set-owner-info-field response: missing field `success`");
}

}  // namespace
