// libFuzzer target over the backend's output as the reader takes it: split into lines, each
// classified, and each reply's outcome settled as the runner settles an attempt.
//
// Beyond "no crash, no hang, no sanitizer report" it checks what must always hold:
// - every value a line yields can be copied and written back as JSON (its nesting is bounded);
// - a reply of the backend's own error reaches the caller without the "[APP] " prefix and is
//   never retried; a result is the call's answer; other failures are retried, or fail a call that
//   must not run twice;
// - a stream line's event name is the stream name, with the two renamed streams renamed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/protocol.hpp"
#include "bridge/runner.hpp"
#include "platform/runtime/process.hpp"

namespace {

using bridge::json;

void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "property failed: %s\nline: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

// The bytes, handed out in reads of a few bytes each (as a pipe might).
class Bytes : public platform::proc::ByteReader {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min({capacity, b_.size(), std::size_t{7}});
    std::copy_n(b_.data(), n, buffer);
    b_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view b_;
};

void written_back(const json& v, std::string_view line) {
  const json copy = v;  // a copy recurses: only a bounded value survives it
  const std::string text = copy.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.empty()) fail("a value wrote as nothing", line);
}

void check_line(std::string_view line) {
  auto classified = bridge::classify_line(line);
  if (auto* r = std::get_if<bridge::line::Reply>(&classified)) {
    for (const bool resendable : {true, false}) {
      const bridge::Settled s = bridge::settle_attempt(r->outcome, resendable);
      if (r->outcome.ok()) {
        written_back(r->outcome.value(), line);
        if (s.verdict != bridge::AttemptVerdict::answered || !s.outcome || !s.outcome->ok()) fail("a result was not the answer", line);
        continue;
      }
      const std::string& e = r->outcome.error_text();
      if (e.starts_with(bridge::kAppErrorPrefix)) {
        if (s.verdict != bridge::AttemptVerdict::backend_error || !s.outcome || s.outcome->ok() ||
            s.outcome->error_text() != e.substr(bridge::kAppErrorPrefix.size())) {
          fail("a backend error was not passed through without its prefix", line);
        }
      } else if (e != "Missing result/error") {
        fail("a reply failed with an unexpected text", line);
      } else if (s.verdict != (resendable ? bridge::AttemptVerdict::retry : bridge::AttemptVerdict::not_sent_again)) {
        fail("a bridge failure was not retried (or not held back for a call that must not run twice)", line);
      }
    }
  } else if (auto* st = std::get_if<bridge::line::Stream>(&classified)) {
    if (st->data) written_back(*st->data, line);
    if (st->event == "chain_state_event" || st->event == "tool_call") fail("a renamed stream kept its name", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Bytes source(text);
  platform::proc::LineReader lines(source, 16, 1024);
  for (;;) {
    auto next = lines.next();
    if (next.kind == platform::proc::LineReader::Kind::End || next.kind == platform::proc::LineReader::Kind::Error) break;
    if (next.kind == platform::proc::LineReader::Kind::TooLong) {
      if (next.length <= 1024) fail("a line within the bound was given up", text);
      continue;
    }
    if (next.text.size() > 1024) fail("a line beyond the bound was passed on", text);
    if (!bridge::is_valid_utf8(next.text)) continue;  // ends the protocol in the reader
    check_line(next.text);
  }
  return 0;
}
