#pragma once
// The file-system plugin's commands the interface uses: "plugin:fs|read_file" (the bytes, as a
// JSON string of their base64, RFC 4648 with "=" padding, which the page decodes),
// "plugin:fs|read_text_file" (UTF-8 text, as a JSON string of the text as it is) and "plugin:fs|write_text_file", all
// only inside the file-system scope ("forbidden path: {}" otherwise). A read takes a regular file
// only, never waits on what it opens (a FIFO is refused at once) and takes at most max_read_bytes
// (64 MiB unless the program sets less), a bound it checks on the file's size before it reads;
// each refusal says why, a file past the bound with its size. A file that changed while it was
// read (grew, shrank, was written or replaced: its size, times and inode before and after) is
// refused with its name, never answered in part. The work runs off the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serving/delivery.hpp"
#include "platform/serving/pipeline.hpp"
#include "platform/plugins/plugin_support.hpp"
#include "platform/serving/scope.hpp"

namespace platform {

struct WriteOptions {
  bool append = false;
  bool create = true;  // create the file when it does not exist
};

class FsPlugin {
 public:
  static constexpr std::size_t kMaxReadBytes = 64u << 20;
  // The answer of a read at the bound, with room to spare, stays within what a page may be
  // answered: a read that passes the bound is never refused on its way to the page.
  static_assert(4 * ((kMaxReadBytes + 2) / 3) + (1u << 20) <= kMaxPageAnswerBytes * 3 / 4);
  explicit FsPlugin(PathScope& scope, Spawn spawn = spawn_detached, std::size_t max_read_bytes = kMaxReadBytes)
      : scope_(scope), spawn_(std::move(spawn)), max_read_bytes_(max_read_bytes) {}

  // The file's bytes.
  Result<std::string> read_file(const std::string& path) const;
  Result<std::string> read_text_file(const std::string& path) const;
  // The answer of "plugin:fs|read_text_file": the text's JSON string (text_json_string), checked
  // as UTF-8 and sized in one walk of the text before it is built in a second. Its memory is the
  // file's bytes and the answer, and the answer is built when it takes at most
  // kMaxTextAnswerFactor times the file's size or at most kSmallTextAnswerBytes (and within the
  // page's bound): larger text that needs more (mostly control characters, six bytes each) is
  // refused with the file named, before the answer is built, so a read peaks within about three
  // times the file, or a few MiB. The answer leaves kAnswerRoomBytes past its end and goes to the
  // page in that same string.
  static constexpr std::size_t kMaxTextAnswerFactor = 2;
  static constexpr std::size_t kSmallTextAnswerBytes = std::size_t{1} << 20;
  Result<std::string> read_text_answer(const std::string& path) const;
  // Replaces the file atomically (a temporary file beside it, flushed, then a rename; what a cut
  // write of the file left beside it is removed) unless appending.
  Status write_text_file(const std::string& path, const std::string& contents, WriteOptions options = {}) const;

  void register_commands(CommandPipeline& pipeline) const;

 private:
  Result<std::string> read_bytes(const std::string& path) const;
  PathScope& scope_;
  Spawn spawn_;
  std::size_t max_read_bytes_;
};

std::string forbidden_path_text(std::string_view path);

// The bytes as "plugin:fs|read_file" answers them: a JSON string holding their base64.
std::string base64_json_string(std::string_view bytes);
// Valid UTF-8 text as "plugin:fs|read_text_file" answers it: a JSON string with the text as it
// is, only '"', '\', the control characters and U+2028/U+2029 escaped.
std::string text_json_string(std::string_view utf8);
// The same, given its size (text_json_size's).
std::string text_json_string(std::string_view utf8, std::size_t size);
// The size of text_json_string(text), counted without building it; none when the text is not
// well-formed UTF-8.
std::optional<std::size_t> text_json_size(std::string_view text);

// Called before each file-system call of write_text_file, with the call's name ("resolve",
// "stat", and the durable unit's "open", "lock", "write", "fchmod", "fsync", "close", "rename",
// "unlink", "open folder", "fsync folder", "close folder"). Tests end the process there; empty (the default): nothing.
// Returns the hook it replaces.
using FsCallHook = std::function<void(std::string_view call)>;
FsCallHook set_fs_call_hook_for_writes(FsCallHook hook);

}  // namespace platform
