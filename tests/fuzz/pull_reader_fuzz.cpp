// libFuzzer target over the model server's pull reader: the reply body of a pull as the HTTP
// client hands it over, in pieces of any size.
//
// Beyond "no crash, no hang, no sanitizer report" it checks what must always hold:
// - the lines and what is read of them do not depend on how the bytes are cut into pieces;
// - no line longer than the bound is read, and a longer one stops the reader;
// - nothing more is read after a failure line or a line past the bound;
// - every event payload can be copied and written back as JSON (its nesting is bounded);
// - a failure's text is valid UTF-8 of at most kMaxPullErrorChars characters;
// - the pull counts as succeeded exactly when a line said "success".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "models/pull_reader.hpp"
#include "platform/core/utf8.hpp"

namespace {

using nlohmann::json;

constexpr std::size_t kBound = 1024;

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "property failed: %s\ninput: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

struct Outcome {
  std::vector<std::string> seen;  // each line as read: kind, status, event or error
  bool too_long = false;
  bool failed = false;
  bool succeeded = false;
  std::string last_status;
};

Outcome read_in_pieces(std::string_view body, std::size_t piece, std::string_view input) {
  models::PullReader reader("m", kBound);
  Outcome out;
  bool said_success = false;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const bool stopped_before = reader.stopped();
    const auto lines = reader.feed(body.substr(at, piece));
    if (stopped_before && !lines.empty()) fail("lines were read after the reader stopped", input);
    for (const auto& l : lines) {
      std::string text = std::to_string(static_cast<int>(l.kind)) + "|" + l.status.value_or("<none>") + "|";
      if (l.status == "success") said_success = true;
      if (l.kind == models::PullLine::Kind::progress) {
        const json copy = l.event;  // a copy recurses: only a bounded value survives it
        text += copy.dump(-1, ' ', false, json::error_handler_t::replace);
      } else if (l.kind == models::PullLine::Kind::failure) {
        if (!platform::is_valid_utf8(l.error)) fail("a failure text is not UTF-8", input);
        std::size_t chars = 0;
        for (std::size_t i = 0; i < l.error.size(); i += std::max<std::size_t>(1, platform::utf8_sequence(l.error, i))) ++chars;
        if (chars > models::kMaxPullErrorChars) fail("a failure text is longer than its bound", input);
        text += l.error;
      }
      out.seen.push_back(std::move(text));
    }
  }
  out.too_long = reader.too_long();
  out.failed = reader.failed();
  out.succeeded = reader.succeeded();
  out.last_status = reader.last_status().value_or("<none>");
  if (out.succeeded != said_success) fail("success without a success line, or the other way round", input);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the size of the pieces; the rest is the body.
  const std::size_t piece = 1 + static_cast<unsigned char>(input[0]) % 64;
  const std::string_view body = input.substr(1);

  const Outcome whole = read_in_pieces(body, body.size() + 1, input);
  const Outcome cut = read_in_pieces(body, piece, input);
  if (whole.seen != cut.seen || whole.too_long != cut.too_long || whole.failed != cut.failed ||
      whole.succeeded != cut.succeeded || whole.last_status != cut.last_status) {
    fail("the outcome depends on how the body is cut", input);
  }

  // The bound: a line (up to its line feed, or the unfinished tail) longer than kBound stops the
  // reader unless a failure stopped it before.
  std::size_t start = 0;
  bool beyond = false;
  std::size_t lines_before = 0;
  while (start <= body.size()) {
    const std::size_t lf = body.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? body.size() : lf;
    if (end - start > kBound) {
      beyond = true;
      break;
    }
    if (lf == std::string_view::npos) break;
    ++lines_before;
    start = lf + 1;
  }
  if (!whole.failed) {
    if (beyond != whole.too_long) fail("the line bound was not kept", input);
    if (whole.seen.size() != lines_before) fail("a line within the bound was not read", input);
  }
  return 0;
}
