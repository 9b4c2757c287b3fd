#pragma once
// The reader of a model pull's reply: newline-delimited JSON from the local model server, read with
// the bounds of every reader of outside input (a line of at most 64 MiB, nesting at most
// platform::kJsonMaxDepth deep), in one pass over the bytes whatever chunks they come in, and
// without ever writing a deep value back as text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace models {

// The longest pull line read (the bound of the backend's lines).
inline constexpr std::size_t kMaxPullLineBytes = 64u * 1024u * 1024u;
// The most characters of a server's error text passed on.
inline constexpr std::size_t kMaxPullErrorChars = 1000;

// Cuts complete lines off a byte stream at line feeds; each line is decoded as UTF-8 by itself, so
// a character split across chunks survives, and trimmed of white space. A line longer than the
// bound is not kept: from then on nothing more is returned and too_long() says so.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = kMaxPullLineBytes) : max_line_(max_line) {}
  // Appends bytes; returns the complete lines they finish.
  std::vector<std::string> feed(std::string_view bytes);
  bool too_long() const { return too_long_; }

 private:
  std::string pending_;  // the unfinished line, without a line feed
  std::size_t max_line_;
  bool too_long_ = false;
};

// The event payload of one pull line (members in name order).
nlohmann::json pull_progress(std::string_view model, const nlohmann::json& line);

// What one line of a pull says.
struct PullLine {
  enum class Kind { progress, failure, skipped };
  Kind kind = Kind::skipped;  // skipped: empty, not JSON, or nested too deep
  nlohmann::json event;       // progress: the "ollama-pull-progress" payload
  std::string error;          // failure: the "error" member's text (a non-text value written as JSON), cut to its
                              // first kMaxPullErrorChars characters
  std::optional<std::string> status;  // the line's "status" text
};
PullLine read_pull_line(std::string_view model, std::string_view text);

// A whole pull's reply, fed as it comes: the lines up to the first failure or the first line past
// the bound; whether the server said "success"; the last status it sent.
class PullReader {
 public:
  explicit PullReader(std::string model, std::size_t max_line = kMaxPullLineBytes)
      : model_(std::move(model)), lines_(max_line) {}
  // The lines the bytes finish; nothing more once the reader has stopped.
  std::vector<PullLine> feed(std::string_view bytes);
  bool stopped() const { return failed_ || lines_.too_long(); }
  bool too_long() const { return lines_.too_long(); }
  bool failed() const { return failed_; }
  bool succeeded() const { return succeeded_; }
  const std::optional<std::string>& last_status() const { return last_status_; }

 private:
  std::string model_;
  LineSplitter lines_;
  bool failed_ = false;
  bool succeeded_ = false;
  std::optional<std::string> last_status_;
};

}  // namespace models
