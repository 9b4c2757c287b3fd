// libFuzzer target over the page-message reader: the text a page posts through the web view's
// message channel, handed to the serving pipeline as the web view would.
//
// Beyond "no crash, no hang, no sanitizer report" it checks what must always hold:
// - a message whose id can be read is answered exactly once, under that id;
// - a message whose id cannot be read is not answered at all;
// - a message that is an array (the calls of one page task) is answered per element by those two
//   rules: one answer for each element whose id can be read, under that id, none for the others;
// - an answer's value is valid JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"
#include "platform/serving/pipeline.hpp"

namespace {

using platform::json;

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "property failed: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

struct Answer {
  std::uint64_t id;
  std::string rest;  // "ok,value)"
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    platform::log::set_sink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const platform::AccessTable table;
  std::vector<Answer> answers;
  platform::CommandPipeline pipeline(table, [&](const std::string&, std::string script) {
    static constexpr std::string_view kAnswer = "window.__BRIDGE__._deliver([[";
    if (script.rfind(kAnswer, 0) != 0 || script.compare(kAnswer.size(), 1, "[") == 0) return;  // an event
    const std::string rest = script.substr(kAnswer.size());
    const auto comma = rest.find(',');
    answers.push_back(Answer{std::stoull(rest.substr(0, comma)), rest.substr(comma + 1)});
  });
  pipeline.set_command_handler([](platform::Invocation&& inv) {
    if (inv.command == "echo") {
      inv.resolver.resolve(std::move(inv.body));
      return true;
    }
    return false;
  });
  pipeline.on_page_message("main", "app://localhost/index.html", text);

  const std::string read = platform::replace_lone_surrogates(text);
  std::vector<std::uint64_t> expected;  // the ids that must be answered, once each
  const auto first = read.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && read[first] == '[') {
    for (std::string_view element : platform::json_array_elements(read)) {
      if (const auto head = platform::read_message_head(element); head.id) expected.push_back(*head.id);
    }
  } else if (const auto head = platform::read_message_head(read); head.id) {
    expected.push_back(*head.id);
  }
  if (expected.empty() && !answers.empty()) fail("a message without a readable id was answered", text);
  if (answers.size() != expected.size()) fail("a message with a readable id was not answered exactly once", text);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].id != expected[i]) fail("the answer went to another id", text);
    // "true,<value>]])" or "false,<value>]])" where the value is JSON text.
    std::string_view rest = answers[i].rest;
    rest.remove_prefix(rest.find(',') + 1);
    rest.remove_suffix(3);
    if (!platform::read_json(rest)) fail("the answer's value is not JSON", text);
  }
  return 0;
}
