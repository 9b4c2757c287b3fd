#include "platform/plugins/plugin_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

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

Status write_all(int fd, const std::string& data, const std::string& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    before("write");
    const auto n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Flushes the folder's entries, so that a rename in it outlasts a power loss. A failure is not
// the write's: the new content is in place either way.
void flush_folder(const std::string& folder) {
  before("open folder");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  before("fsync folder");
  (void)::fsync(fd);
  before("close folder");
  ::close(fd);
}

}  // namespace

FsCallHook set_fs_call_hook_for_writes(FsCallHook hook) {
  std::swap(call_hook(), hook);
  return hook;
}

Result<std::vector<std::uint8_t>> FsPlugin::read_file(const std::string& path) const {
  if (!scope_.is_allowed(path)) return make_error(forbidden_path_text(path));
  const std::string real = resolved_path(path).string();
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(fmt::format("failed to read file {}: {}", path, std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return make_error(fmt::format("failed to read file {}: {}", path, std::strerror(EISDIR)));
  }
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  while (true) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return make_error(fmt::format("failed to read file {}: {}", path, std::strerror(err)));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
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
    auto st = write_all(fd, contents, path);
    ::close(fd);
    return st;
  }
  // A temporary file beside the target, then a rename: a failed write never leaves half a file.
  std::random_device rd;
  const std::string tmp = fmt::format("{}.{:08x}.tmp", real, rd());
  before("open");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
  struct stat st {};
  if (exists) {
    before("stat");
    if (::stat(real.c_str(), &st) == 0) {
      before("fchmod");
      ::fchmod(fd, st.st_mode & 07777);
    }
  }
  auto written = write_all(fd, contents, path);
  if (written) {
    before("fsync");
    if (::fsync(fd) != 0) written = make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
  }
  before("close");
  if (::close(fd) != 0 && written) {
    written = make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
  }
  if (written) {
    before("rename");
    if (::rename(tmp.c_str(), real.c_str()) != 0) {
      written = make_error(fmt::format("failed to write file {}: {}", path, std::strerror(errno)));
    }
  }
  if (!written) {
    before("unlink");
    ::unlink(tmp.c_str());
    return written;
  }
  flush_folder(fs::path(real).parent_path().string());
  return written;
}

void FsPlugin::register_commands(CommandPipeline& pipeline) const {
  pipeline.add_plugin_command("plugin:fs|read_file", [self = *this](PluginRequest&& c) {
    const auto path = text_arg(c.args, "path");
    if (!path) return c.resolver.reject(invalid_arg_text("path", "read_file"));
    self.spawn_([self, path = *path, resolver = c.resolver] {
      auto bytes = self.read_file(path);
      if (!bytes) return resolver.reject(bytes.error_text());
      resolver.resolve(json(std::move(*bytes)));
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
