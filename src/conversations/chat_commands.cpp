/*
 * Installs two chat commands that need work before the backend sees their values. analyze_image
 * writes the image to a temporary file and sends the backend its path; a RemoveWhenDone travels
 * with the pending reply, so the file lasts as long as the backend may read it. save_image writes
 * nothing: it checks the address and passes its values on.
 */
#include "conversations/chat_commands.hpp"

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "conversations/temp_file.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "platform/core/utf8.hpp"

namespace conversations {
namespace {

using dispatch::CallContext;
using dispatch::CommandResult;

// Removes the file when the call is over, whatever its outcome (also when the pending call is
// dropped unanswered).
class RemoveWhenDone {
 public:
  explicit RemoveWhenDone(std::filesystem::path path) : path_(std::move(path)) {}
  // Two copies would both remove the file, the first of them while the call may still need it.
  RemoveWhenDone(const RemoveWhenDone&) = delete;
  RemoveWhenDone& operator=(const RemoveWhenDone&) = delete;
  ~RemoveWhenDone() {
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor; a file that is already gone is no error either.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_web_address(std::string_view address) {
  return starts_with_ascii_nocase(address, "http://") || starts_with_ascii_nocase(address, "https://");
}

void install_chat_commands(dispatch::CommandTable& table, TempPathMaker make_path) {
  if (!make_path) make_path = [](std::string_view prefix) { return temp_file_path(prefix); };

  dispatch::install_handler(
      table, "analyze_image", {"userId", "velmId", "imageBase64", "userMessage"},
      [make_path](CallContext& ctx, const std::string& user_id, const std::string& velm_id, const std::string& image,
                  const std::string& user_message) -> CommandResult {
        const std::filesystem::path path = make_path("image");
        const std::string path_text = path.string();
        // The path travels as text in a JSON line.
        if (!platform::is_valid_utf8(path_text)) {
          return platform::make_error("Failed to write temp file: the temporary folder's path is not valid UTF-8");
        }
        if (auto written = write_new_file(path, image); !written) {
          return platform::make_error(fmt::format("Failed to write temp file: {}", written.error_text()));
        }
        // Made only after the write succeeded, so the error returns above remove nothing. Shared
        // ownership keeps the callback copyable although the guard is not.
        auto remove = std::make_shared<RemoveWhenDone>(path);
        // The worker that wrote the file is free while the backend reads it; the reply removes the
        // file and then answers, from the thread that brings it.
        dispatch::answer_from_backend(ctx, {user_id, velm_id, path_text, user_message},
                                         [remove, &spec = ctx.spec](platform::Result<nlohmann::json> reply) mutable {
                                           // Gives up the callback's share before the answer is
                                           // built; the file goes when the last owner lets go.
                                           remove.reset();
                                           // The spec is held by reference, so it must outlive the
                                           // pending call.
                                           return dispatch::reply_outcome(spec, std::move(reply));
                                         });
        return CommandResult(nlohmann::json());  // the reply answers
      });

  dispatch::install_values(table, "save_image", {"userId", "velmId", "imageUrl"},
                           [](CallContext&, const std::string& user_id, const std::string& velm_id,
                              const std::string& image_url) -> platform::Result<std::vector<std::string>> {
                             if (!is_web_address(image_url)) {
                               return platform::make_error(fmt::format("Path not allowed: {}", image_url));
                             }
                             return std::vector<std::string>{user_id, velm_id, image_url};
                           });
}

}  // namespace conversations
