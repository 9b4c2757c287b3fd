// libFuzzer target over the page-message reader: the text a page posts through the web view's
// message channel, handed to the serving pipeline as the web view would.
//
// Beyond "no crash, no hang, no sanitizer report" it checks what must always hold:
// - a message whose id can be read is answered exactly once, under that id;
// - a message whose id cannot be read is not answered at all;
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

  const platform::MessageHead head = platform::read_message_head(platform::replace_lone_surrogates(text));
  if (!head.id) {
    if (!answers.empty()) fail("a message without a readable id was answered", text);
    return 0;
  }
  if (answers.size() != 1) fail("a message with a readable id was not answered exactly once", text);
  if (answers[0].id != *head.id) fail("the answer went to another id", text);
  // "true,<value>]])" or "false,<value>]])" where the value is JSON text.
  std::string_view rest = answers[0].rest;
  rest.remove_prefix(rest.find(',') + 1);
  rest.remove_suffix(3);
  if (!platform::read_json(rest)) fail("the answer's value is not JSON", text);
  return 0;
}
