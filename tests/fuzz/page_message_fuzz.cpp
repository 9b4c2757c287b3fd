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
  std::string value;  // its JSON text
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
    // window.__BRIDGE__._deliver([item, ..., count, "page"]): one JSON array, the count and the
    // page's mark (when named) at its end.
    static constexpr std::string_view kHead = "window.__BRIDGE__._deliver(";
    if (script.rfind(kHead, 0) != 0 || script.back() != ')') fail("a script other than a delivery", text);
    const std::string argument = script.substr(kHead.size(), script.size() - kHead.size() - 1);
    if (argument.empty() || argument.front() != '[' || argument.back() != ']') fail("a delivery that is not one array", text);
    for (std::string_view element : platform::json_array_elements(argument)) {
      if (element.empty() || element.front() != '[') continue;  // the count or the page's mark at the end
      const auto parts = platform::json_array_elements(element);  // [id, ok, value]
      if (parts.size() != 3) fail("a delivered item that is not [id, ok, value]", text);
      if (parts[0].empty() || parts[0].front() == '[' || parts[0] == "null") continue;  // an event
      answers.push_back(Answer{std::stoull(std::string(parts[0])), std::string(parts[2])});
    }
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
    if (!platform::read_json(answers[i].value)) fail("the answer's value is not JSON", text);
  }
  return 0;
}
