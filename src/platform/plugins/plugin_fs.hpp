#pragma once
// The file-system plugin's commands the interface uses: "plugin:fs|read_file" (the bytes, as a
// JSON array of numbers) and "plugin:fs|write_text_file", both only inside the file-system scope
// ("forbidden path: {}" otherwise). The work runs off the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  explicit FsPlugin(PathScope& scope, Spawn spawn = spawn_detached) : scope_(scope), spawn_(std::move(spawn)) {}

  Result<std::vector<std::uint8_t>> read_file(const std::string& path) const;
  // Replaces the file atomically (a temporary file beside it, then a rename) unless appending.
  Status write_text_file(const std::string& path, const std::string& contents, WriteOptions options = {}) const;

  void register_commands(CommandPipeline& pipeline) const;

 private:
  PathScope& scope_;
  Spawn spawn_;
};

std::string forbidden_path_text(std::string_view path);

// Called before each file-system call of write_text_file, with the call's name ("resolve",
// "stat", "open", "fchmod", "write", "fsync", "close", "rename", "unlink", "open folder",
// "fsync folder", "close folder"). Tests end the process there; empty (the default): nothing.
// Returns the hook it replaces.
using FsCallHook = std::function<void(std::string_view call)>;
FsCallHook set_fs_call_hook_for_writes(FsCallHook hook);

}  // namespace platform
