#include "platform/plugins/plugin_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <sodium.h>

#include "platform/core/utf8.hpp"
#include "platform/runtime/durable_file.hpp"

namespace platform {
namespace fs = std::filesystem;

std::string forbidden_path_text(std::string_view path) { return fmt::format("forbidden path: {}", path); }

namespace {

FsCallHook& call_hook() {
  static FsCallHook hook;
  return hook;
}

void before(std::string_view call) {
  if (call_hook()) call_hook()(call);
}

std::string read_failure(const std::string& path, const durable::ReadOutcome& read, std::size_t max_bytes) {
  using Kind = durable::ReadOutcome::Kind;
  switch (read.kind) {
    case Kind::folder: return fmt::format("failed to read file {}: it is a folder, not a file", path);
    case Kind::not_regular:
      return fmt::format("failed to read file {}: it is not a regular file (a FIFO, a device or a socket)", path);
    case Kind::too_large:
      return fmt::format("failed to read file {}: it is {} bytes, larger than {} MiB", path, read.size, max_bytes >> 20);
    default: return fmt::format("failed to read file {}: {}", path, std::strerror(read.err));
  }
}

}  // namespace

FsCallHook set_fs_call_hook_for_writes(FsCallHook hook) {
  std::swap(call_hook(), hook);
  // The durable unit's calls of the write are named to the same hook.
  if (call_hook()) {
    durable::set_call_hook_for_writes([](std::string_view call) { before(call); });
  } else {
    durable::set_call_hook_for_writes({});
  }
  return hook;
}

Result<std::string> FsPlugin::read_bytes(const std::string& path) const {
  if (!scope_.is_allowed(path)) return make_error(forbidden_path_text(path));
  const std::string real = resolved_path(path).string();
  auto read = durable::read_regular_file(real, max_read_bytes_);
  if (read.kind != durable::ReadOutcome::Kind::read) return make_error(read_failure(path, read, max_read_bytes_));
  return std::move(read.bytes);
}

Result<std::string> FsPlugin::read_file(const std::string& path) const { return read_bytes(path); }

std::string base64_json_string(std::string_view bytes) {
  // Written in place between the quotes: the encoder's closing NUL is overwritten by the last one.
  const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(encoded + 1, '"');
  sodium_bin2base64(text.data() + 1, encoded, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.back() = '"';
  return text;
}

namespace {

// The escape of the character at `i`, empty when it is written as it is; "\\u00" is followed by
// two hex digits, and a six-byte escape (U+2028, U+2029) stands for three bytes of the text.
std::string_view text_escape(std::string_view utf8, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(utf8[i]);
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  if (c < 0x20) return "\\u00";  // and two hex digits
  // U+2028 and U+2029 end a line in older script engines.
  if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
    return static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
  }
  return {};
}

}  // namespace

std::size_t text_json_size(std::string_view utf8) {
  std::size_t size = 2;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const std::string_view e = text_escape(utf8, i);
    if (e.empty()) {
      ++size;
    } else {
      size += e.size() + (e == "\\u00" ? 2 : 0);
      if (e.size() == 6) i += 2;  // the line separators' other two bytes
    }
  }
  return size;
}

std::string text_json_string(std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(text_json_size(utf8) + kAnswerRoomBytes);  // it travels to the page in place
  text += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const std::string_view e = text_escape(utf8, i);
    if (e.empty()) {
      text += utf8[i];
      continue;
    }
    text += e;
    if (e == "\\u00") {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      text += hex[c >> 4];
      text += hex[c & 15];
    } else if (e.size() == 6) {
      i += 2;
    }
  }
  text += '"';
  return text;
}

Result<std::string> FsPlugin::read_text_file(const std::string& path) const {
  auto bytes = read_bytes(path);
  if (!bytes) return bytes.error();
  if (!is_valid_utf8(*bytes)) return make_error(fmt::format("failed to read file {}: it is not UTF-8 text", path));
  return std::move(*bytes);
}

Result<std::string> FsPlugin::read_text_answer(const std::string& path) const {
  auto text = read_text_file(path);
  if (!text) return text.error();
  const std::size_t size = text_json_size(*text);
  if (size > kMaxTextAnswerFactor * text->size() + 2) {
    return make_error(fmt::format(
        "failed to read file {}: its {} bytes of text take {} bytes as an answer (control characters take six "
        "bytes each), more than {} times the file",
        path, text->size(), size, kMaxTextAnswerFactor));
  }
  if (size > kMaxPageAnswerBytes) {
    return make_error(fmt::format(
        "failed to read file {}: its {} bytes of text take {} bytes as an answer, more than the page takes ({} MiB)",
        path, text->size(), size, kMaxPageAnswerBytes >> 20));
  }
  return text_json_string(*text);  // the text goes when the answer is built
}

Status FsPlugin::write_text_file(const std::string& path, const std::string& contents, WriteOptions options) const {
  before("resolve");
  if (!scope_.is_allowed(path)) return make_error(forbidden_path_text(path));
  const std::string real = resolved_path(path).string();
  std::error_code ec;
  before("stat");
  const bool exists = fs::exists(real, ec);
  if (!exists && !options.create) {
    return make_error(fmt::format("failed to write file {}: {}", path, std::strerror(ENOENT)));
  }
  if (options.append) {
    const int fd = ::open(real.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (options.create ? O_CREAT : 0), 0644);
    if (fd < 0) return make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
    const bool written = durable::write_all(fd, contents);
    const int err = errno;
    ::close(fd);
    if (!written) return make_error(fmt::format("failed to write file {}: {}", path, std::strerror(err)));
    return {};
  }
  // A temporary file beside the target, then a rename: a failed write never leaves half a file,
  // and what a cut write left beside it goes at this write.
  if (const auto failed = durable::replace_file(real, contents)) {
    return make_error(fmt::format("failed to write file {}: {}", path, failed.text()));
  }
  return {};
}

void FsPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:fs|read_file", [self = *this](PluginRequest&& c) {
    const auto path = text_arg(c.args, "path");
    if (!path) return c.resolver.reject(invalid_arg_text("path", "read_file"));
    self.spawn_([self, path = *path, resolver = c.resolver] {
      std::string text;
      {
        auto bytes = self.read_file(path);
        if (!bytes) return resolver.reject(bytes.error_text());
        text = base64_json_string(*bytes);
      }  // the bytes go before the answer is handed on
      resolver.resolve_json_text(std::move(text));
    });
  });
  pipeline.add_plugin_command("plugin:fs|read_text_file", [self = *this](PluginRequest&& c) {
    const auto path = text_arg(c.args, "path");
    if (!path) return c.resolver.reject(invalid_arg_text("path", "read_text_file"));
    self.spawn_([self, path = *path, resolver = c.resolver] {
      // Written as the page takes it, non-ASCII text as it is: the answer is the file's size and
      // its few escapes; text that would take much more is refused before its answer is built.
      auto answer = self.read_text_answer(path);
      if (!answer) return resolver.reject(answer.error_text());
      resolver.resolve_json_text(std::move(*answer));
    });
  });
  pipeline.add_plugin_command("plugin:fs|write_text_file", [self = *this](PluginRequest&& c) {
    const auto path = text_arg(c.args, "path");
    if (!path) return c.resolver.reject(invalid_arg_text("path", "write_text_file"));
    auto contents = text_arg(c.args, "contents");
    if (!contents) contents = text_arg(c.args, "data");
    if (!contents) return c.resolver.reject(invalid_arg_text("contents", "write_text_file"));
    WriteOptions options;
    const json& o = c.args.contains("options") ? c.args["options"] : json::object();
    options.append = bool_arg(o, "append").value_or(false);
    options.create = bool_arg(o, "create").value_or(true);
    self.spawn_([self, path = *path, contents = std::move(*contents), options, resolver = c.resolver] {
      resolver.answer(self.write_text_file(path, contents, options));
    });
  });
}

}  // namespace platform
