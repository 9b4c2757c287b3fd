// The model catalogue: the request get_available_models sends, what its record writes back and
// the replies it refuses, each with the reader's exact text.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "command_fixture.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::row;

// Prefix put before the reader's own text when this command's reply can't be read. The failing
// cases store only what follows it, so a change in the prefix is made in this one place.
const char* const kPrefix = "Failed to parse get-available-models response: ";

// One scripted reply and its outcome. `expected` has two meanings, chosen by `fails`: the exact
// JSON written back, or the error text without its prefix. Rows that should succeed leave the flag
// off, since it defaults to false.
struct CatalogueCase {
  const char* name;
  json reply;
  std::string expected;  // the written text, or the error after the prefix when `fails`
  bool fails = false;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

// Needs no state, because the reader is called directly on a JSON value with the command's row;
// the request path has its own fixture further down.
class CatalogueReply : public ::testing::TestWithParam<CatalogueCase> {};

// Runs the row's reply reader without sending anything. Both branches compare whole strings, so
// key order, explicit nulls and the wording of an error are all part of what is fixed here.
TEST_P(CatalogueReply, ReadsOrRefuses) {
  const auto& c = GetParam();
  const auto r = dispatch::read_reply(row("get_available_models"), c.reply);
  if (c.fails) {
    // Fatal on purpose: the error text is only worth comparing once the reply is known to be
    // refused. The reply is printed, as the case name alone doesn't show it.
    ASSERT_FALSE(r.ok()) << c.reply.dump();
    EXPECT_EQ(r.error_text(), kPrefix + c.expected);
  } else {
    ASSERT_TRUE(r.ok()) << c.reply.dump() << ": " << r.error_text();
    // written() gives a pointer that is dereferenced on the next line, so a null has to end the
    // test here instead of crashing the run.
    ASSERT_NE(r.written(), nullptr);
    EXPECT_EQ(r.written()->text, c.expected);
  }
}

// A provider in positional form, value before label. Lists holding it are spelled json::array on
// purpose: nlohmann reads a braced list whose elements are all two-element arrays starting with a
// string as an object, so {kProvider} alone would become {"openai":"OpenAI"} instead of a list of
// one provider.
const json kProvider = json::array({"openai", "OpenAI"});
// A model in positional form: value, label, description. The null has to be there, since a list of
// two is refused with "invalid length 2", while the object form may leave the description out and
// has it written as null.
const json kModel = json::array({"gpt-5", "GPT-5", nullptr});

// Objects and positional lists are both accepted at each level and come out as the same object
// form. Lengths fail in two ways: a model of 2 elements is too short and the error names ModelInfo
// with 3 elements, while one of 4 gets "expected fewer elements in array". With several fields
// absent the first in record order is named: {"models":{}} lacks providers and defaults, and
// providers is reported. The case name becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, CatalogueReply,
    ::testing::Values(
        CatalogueCase{"object_form_with_an_extra_key_dropped",
                      {{"providers", {{{"value", "openai"}, {"label", "OpenAI"}}}},
                       {"models", {{"openai", {{{"value", "gpt-5"}, {"label", "GPT-5"}, {"description", "fast"}}}}}},
                       {"defaults", {{"openai", "gpt-5"}}},
                       {"version", 3}},
                      R"({"providers":[{"value":"openai","label":"OpenAI"}],)"
                      R"("models":{"openai":[{"value":"gpt-5","label":"GPT-5","description":"fast"}]},)"
                      R"("defaults":{"openai":"gpt-5"}})"},
        CatalogueCase{"array_forms_with_a_null_description_and_a_missing_one",
                      json::array({json::array({kProvider}),
                                   {{"openai", json::array({kModel, {{"value", "o3"}, {"label", "O3"}}})}},
                                   json::object()}),
                      R"({"providers":[{"value":"openai","label":"OpenAI"}],)"
                      R"("models":{"openai":[{"value":"gpt-5","label":"GPT-5","description":null},)"
                      R"({"value":"o3","label":"O3","description":null}]},"defaults":{}})"},
        CatalogueCase{"empty_catalogue", {{"providers", json::array()}, {"models", json::object()}, {"defaults", json::object()}},
                      R"({"providers":[],"models":{},"defaults":{}})"},
        // The lists keep the backend's order.
        CatalogueCase{"provider_order_kept",
                      {{"providers", json::array({json::array({"zeta", "Z"}), json::array({"alpha", "A"})})},
                       {"models", {{"zeta", json::array({json::array({"b", "B", nullptr}), json::array({"a", "A", nullptr})})}}},
                       {"defaults", json::object()}},
                      R"({"providers":[{"value":"zeta","label":"Z"},{"value":"alpha","label":"A"}],)"
                      R"("models":{"zeta":[{"value":"b","label":"B","description":null},)"
                      R"({"value":"a","label":"A","description":null}]},"defaults":{}})"},
        CatalogueCase{"two_elements", json::array({json::array(), json::object()}),
                      "invalid length 2, expected struct AvailableModelsResponse with 3 elements", true},
        CatalogueCase{"four_elements", json::array({json::array(), json::object(), json::object(), 1}),
                      "invalid length 4, expected fewer elements in array", true},
        CatalogueCase{"neither_object_nor_array", "catalogue",
                      "invalid type: string \"catalogue\", expected struct AvailableModelsResponse", true},
        CatalogueCase{"first_absent_field_reported", {{"models", json::object()}}, "missing field `providers`", true},
        CatalogueCase{"defaults_absent", {{"providers", json::array()}, {"models", json::object()}},
                      "missing field `defaults`", true},
        CatalogueCase{"providers_not_a_list", {{"providers", json::object()}, {"models", json::object()}, {"defaults", json::object()}},
                      "invalid type: map, expected a sequence", true},
        CatalogueCase{"provider_of_three", json::array({json::array({json::array({"a", "A", "x"})}), json::object(), json::object()}),
                      "invalid length 3, expected fewer elements in array", true},
        CatalogueCase{"provider_of_one", json::array({json::array({json::array({"a"})}), json::object(), json::object()}),
                      "invalid length 1, expected struct ProviderInfo with 2 elements", true},
        CatalogueCase{"provider_without_label_or_value", json::array({json::array({json::object()}), json::object(), json::object()}),
                      "missing field `value`", true},
        CatalogueCase{"provider_a_number", json::array({json::array({7}), json::object(), json::object()}),
                      "invalid type: integer `7`, expected struct ProviderInfo", true},
        CatalogueCase{"models_a_list", json::array({json::array(), json::array(), json::object()}),
                      "invalid type: sequence, expected a map", true},
        CatalogueCase{"model_list_an_object", json::array({json::array(), {{"openai", json::object()}}, json::object()}),
                      "invalid type: map, expected a sequence", true},
        CatalogueCase{"model_of_two", json::array({json::array(), {{"openai", json::array({json::array({"gpt-5", "GPT-5"})})}}, json::object()}),
                      "invalid length 2, expected struct ModelInfo with 3 elements", true},
        CatalogueCase{"model_of_four",
                      json::array({json::array(), {{"openai", json::array({json::array({"g", "G", nullptr, 1})})}}, json::object()}),
                      "invalid length 4, expected fewer elements in array", true},
        CatalogueCase{"model_without_label", json::array({json::array(), {{"openai", json::array({{{"value", "g"}}})}}, json::object()}),
                      "missing field `label`", true},
        CatalogueCase{"description_a_number",
                      json::array({json::array(), {{"openai", json::array({json::array({"g", "G", 5})})}}, json::object()}),
                      "invalid type: integer `5`, expected a string", true},
        CatalogueCase{"default_not_a_text", json::array({json::array(), json::object(), {{"openai", true}}}),
                      "invalid type: boolean `true`, expected a string", true},
        CatalogueCase{"defaults_a_list", json::array({json::array(), json::object(), json::array()}),
                      "invalid type: sequence, expected a map", true}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) { return std::string(info.param.name); });

// Takes the command fixture for the tests that go through the dispatcher, with its scripted
// backend, request log and temporary directory.
class CatalogueRequest : public shell::testing::CommandTest {};

// Follows one call from the command name through the backend's reply to the result text. The reply
// uses positional providers and models inside an object, so it also shows the two forms mixed.
TEST_F(CatalogueRequest, SendsItsSubcommandAloneAndReturnsTheRecord) {
  answer_with({{"get-available-models",
                {{"providers", json::array({kProvider})}, {"models", {{"openai", json::array({kModel})}}},
                 {"defaults", {{"openai", "gpt-5"}}}}}});
  const auto answer = call("get_available_models", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  // Compares the whole log, which proves that exactly one request went out. The row sends no
  // arguments and is marked as having no secret, yet both keys are still present in the line, as
  // an empty list and an empty object.
  EXPECT_EQ(requests(), (std::vector<json>{{{"command", "get-available-models"}, {"args", json::array()},
                                            {"secrets", json::object()}}}));
  EXPECT_EQ(answer.result_text(), R"({"providers":[{"value":"openai","label":"OpenAI"}],)"
                                  R"("models":{"openai":[{"value":"gpt-5","label":"GPT-5","description":null}]},)"
                                  R"("defaults":{"openai":"gpt-5"}})");
}

// Tells two failures apart: an error the backend reports passes through with no prefix, while a
// reply that arrives but doesn't fit the record gets the parse prefix.
TEST_F(CatalogueRequest, ABackendErrorComesBackUnchangedAndABadReplyWithTheParseText) {
  const auto path = dir.path() / "errors.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
  // stream still open during the call could leave the fake reading an incomplete file.
  std::ofstream(path) << json{{"get-available-models", "Catalogue unavailable"}}.dump();
  set_env("FAKE_BACKEND_ERRORS", path.string());
  const auto refused = call("get_available_models", json::object());
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Catalogue unavailable");
  EXPECT_EQ(requests().size(), 1u);  // a backend's own error is not retried

  // Opening the file again truncates it, and the empty object leaves no error for the subcommand.
  // The environment variable still points to the same path, so it needn't be set again.
  std::ofstream(path) << json::object().dump();
  // The fake answers its echo object, which names no providers.
  const auto echoed = call("get_available_models", json::object());
  ASSERT_FALSE(echoed.ok);
  // The echo object is valid JSON, so the failure comes from reading the record and names its
  // first field.
  EXPECT_EQ(echoed.error, std::string(kPrefix) + "missing field `providers`");
}

// A provider id named twice in the reply text keeps the last list: the text is read as one JSON
// value first, so no duplicate-field error arises.
TEST(CatalogueText, AProviderNamedTwiceKeepsItsLastList) {
  // Parsed from raw text because a json value can't hold the same key twice. The parser overwrites
  // the earlier entry, so "openai" holds only the list with "b" by the time the reader sees it.
  const json reply = json::parse(
      R"({"providers":[],"models":{"openai":[["a","A",null]],"openai":[["b","B",null]]},"defaults":{}})");
  const auto r = dispatch::read_reply(row("get_available_models"), reply);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r.written()->text,
            R"({"providers":[],"models":{"openai":[{"value":"b","label":"B","description":null}]},"defaults":{}})");
}

}  // namespace
