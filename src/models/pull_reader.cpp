/*
 * Turns the byte stream of a model pull into typed lines. PullReader::feed passes each chunk to
 * LineSplitter, which returns the finished lines, and read_pull_line classifies each as progress,
 * failure or skipped. The unfinished line, the last status and the stop flags persist between
 * calls, so chunks must be fed in order, and a reader serves one pull.
 */
#include "models/pull_reader.hpp"

#include "platform/core/json_read.hpp"
#include "platform/core/utf8.hpp"

namespace models {
namespace {

using nlohmann::json;

// A line of white space alone becomes empty, which read_pull_line skips.
std::string trimmed(std::string line) {
  const auto first = line.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(" \t\r\n\f\v");
  return line.substr(first, last - first + 1);
}

// The first `count` characters of valid UTF-8 text.
std::string first_chars(std::string text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    const std::size_t len = platform::utf8_sequence(text, i);
    // Steps at least one byte, so the loop ends even if no valid sequence is found. Two characters
    // of "aéb" take 1 + 2 = 3 bytes.
    i += len == 0 ? 1 : len;
  }
  text.resize(i);
  return text;
}

}  // namespace

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> out;
  if (too_long_) return out;
  // Each byte is looked at once: only the new bytes are searched for line feeds.
  std::size_t from = 0;
  for (std::size_t lf; (lf = bytes.find('\n', from)) != std::string_view::npos; from = lf + 1) {
    const std::string_view piece = bytes.substr(from, lf - from);
    // Tested before appending, so pending_ never grows past the bound. A line of exactly max_line_
    // bytes passes; the line feed is not counted.
    if (pending_.size() + piece.size() > max_line_) {
      too_long_ = true;
      pending_ = std::string();
      return out;
    }
    pending_.append(piece);
    out.push_back(trimmed(platform::to_valid_utf8(pending_)));
    pending_.clear();
  }
  const std::string_view rest = bytes.substr(from);
  // The unfinished rest is bounded too; otherwise a stream without line feeds would grow pending_
  // without end.
  if (pending_.size() + rest.size() > max_line_) {
    too_long_ = true;
    pending_ = std::string();
    return out;
  }
  pending_.append(rest);
  return out;
}

json pull_progress(std::string_view model, const json& line) {
  auto text = [&](const char* key) -> json {
    return line.is_object() && line.contains(key) && line[key].is_string() ? line[key] : json("");
  };
  auto count = [&](const char* key) -> json {
    return line.is_object() && line.contains(key) && line[key].is_number_unsigned() ? line[key] : json(nullptr);
  };
  return json{{"model", model}, {"status", text("status")}, {"completed", count("completed")},
              {"total", count("total")}, {"digest", text("digest")}};
}

PullLine read_pull_line(std::string_view model, std::string_view text) {
  PullLine out;
  if (text.empty()) return out;
  std::optional<json> line = platform::read_json(text);  // nesting bounded: never written back deep
  if (!line) return out;
  if (line->is_object()) {
    if (const auto status = line->find("status"); status != line->end() && status->is_string()) {
      out.status = status->get<std::string>();
    }
    // An "error" of null is no failure. Any other value is, even beside a "status", which is kept
    // in out.status.
    if (const auto error = line->find("error"); error != line->end() && !error->is_null()) {
      out.kind = PullLine::Kind::failure;
      out.error = first_chars(error->is_string() ? error->get<std::string>()
                                                 : error->dump(-1, ' ', false, json::error_handler_t::replace),
                              kMaxPullErrorChars);
      return out;
    }
  }
  out.kind = PullLine::Kind::progress;
  out.event = pull_progress(model, *line);
  return out;
}

// Keeps the status of each line, a failing one included, and success once seen stays set.
std::vector<PullLine> PullReader::feed(std::string_view bytes) {
  std::vector<PullLine> out;
  if (stopped()) return out;
  for (const std::string& text : lines_.feed(bytes)) {
    PullLine line = read_pull_line(model_, text);
    if (line.status) {
      last_status_ = line.status;
      if (*line.status == "success") succeeded_ = true;
    }
    const bool failure = line.kind == PullLine::Kind::failure;
    out.push_back(std::move(line));
    if (failure) {
      failed_ = true;
      // Lines after the failure in the same chunk are dropped, and later calls return nothing.
      break;
    }
  }
  return out;
}

}  // namespace models
