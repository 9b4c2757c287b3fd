#include "platform/plugins/plugin_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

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
    case Kind::live: return fmt::format("failed to read file {}: it {}", path, read.why());
    case Kind::too_large:
      return fmt::format("failed to read file {}: it is {} bytes, larger than {} MiB", path, read.size, max_bytes >> 20);
    case Kind::changed: return fmt::format("failed to read file {}: it {}", path, read.why());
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
  auto read = durable::read_whole_regular_file(real, max_read_bytes_);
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

// Eight bytes at once (the text's bytes in any order: only "is any of them ..." is asked).
std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
// The high bit of each byte that is below n (n at most 128), for bytes below 128.
constexpr std::uint64_t below(std::uint64_t v, std::uint8_t n) { return (v - kOnes * n) & ~v & kHighs; }
// The high bit of each byte equal to c (or, past the first such byte, sometimes one after it).
constexpr std::uint64_t equal(std::uint64_t v, std::uint8_t c) { return below(v ^ (kOnes * c), 1); }
// Whether the eight ASCII bytes all go as they are (no control character, '"' or '\').
constexpr bool plain_ascii(std::uint64_t v) {
  return ((v & kHighs) | below(v, 0x20) | equal(v, '"') | equal(v, '\\')) == 0;
}
// Whether none of the eight bytes needs an escape once the text is known to be UTF-8 (a byte
// 0xE2 may begin U+2028 or U+2029).
constexpr bool plain_utf8(std::uint64_t v) {
  const std::uint64_t ascii = ~v & kHighs;  // the bytes below 128
  return (((below(v & ~kHighs, 0x20) | equal(v & ~kHighs, '"') | equal(v & ~kHighs, '\\')) & ascii) |
          equal(v, 0xE2)) == 0;
}

// The length of the well-formed UTF-8 sequence that begins with the byte at p (below `end`),
// or 0: overlong forms, surrogates and code points past U+10FFFF are not well formed.
inline std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;  // a continuation byte, or an overlong two-byte form
  if (c < 0xE0) return left >= 2 && cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c > 0xF4 || left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
  if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
  if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
  return 4;
}

// What an ASCII byte takes in the answer: 1 as it is, 2 for a short escape, 6 for \u00XX.
constexpr std::array<std::uint8_t, 128> kAsciiWidth = [] {
  std::array<std::uint8_t, 128> w{};
  for (std::size_t c = 0; c < 128; ++c) w[c] = c < 0x20 ? 6 : 1;
  w['"'] = w['\\'] = w['\n'] = w['\r'] = w['\t'] = 2;
  return w;
}();

inline bool line_separator(const unsigned char* p) { return p[0] == 0xE2 && p[1] == 0x80 && (p[2] | 1) == 0xA9; }

}  // namespace

std::optional<std::size_t> text_json_size(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  std::size_t size = 2 + text.size();  // the quotes and each byte once; escapes add to it
  while (p < end) {
    if (end - p >= 8 && plain_ascii(load8(reinterpret_cast<const char*>(p)))) {
      p += 8;
      continue;
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      size += kAsciiWidth[c] - 1u;
      ++p;
      continue;
    }
    const std::size_t n = utf8_length(p, end);
    if (n == 0) return std::nullopt;
    if (n == 3 && line_separator(p)) size += 3;  // six bytes for three
    p += n;
  }
  return size;
}

std::string text_json_string(std::string_view text, std::size_t size) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size + kAnswerRoomBytes);  // it travels to the page in place
  out.resize(size);
  char* w = out.data();
  char* const w_end = w + size;
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;  // the bytes since the last escape, which go as they are
  // A size that is not the text's (never text_json_size's) cuts the answer, never writes past it.
  auto flush = [&] {
    const auto n = std::min(static_cast<std::size_t>(p - run), static_cast<std::size_t>(w_end - w));
    std::memcpy(w, run, n);
    w += n;
    run = p;
  };
  if (w == w_end) return {};
  *w++ = '"';
  while (p < end) {
    if (end - p >= 8 && plain_utf8(load8(p))) {
      p += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80 ? kAsciiWidth[c] == 1
                 : c != 0xE2 || end - p < 3 || !line_separator(reinterpret_cast<const unsigned char*>(p))) {
      ++p;
      continue;
    }
    if (p != run) flush();
    if (w_end - w < (c < 0x80 ? kAsciiWidth[c] : 6)) break;
    w[0] = '\\';
    switch (c) {
      case '"': w[1] = '"'; w += 2; break;
      case '\\': w[1] = '\\'; w += 2; break;
      case '\n': w[1] = 'n'; w += 2; break;
      case '\r': w[1] = 'r'; w += 2; break;
      case '\t': w[1] = 't'; w += 2; break;
      case 0xE2:  // U+2028 and U+2029 end a line in older script engines
        std::memcpy(w, static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
        w += 6;
        p += 2;
        break;
      default:
        w[1] = 'u';
        w[2] = '0';
        w[3] = '0';
        w[4] = hex[c >> 4];
        w[5] = hex[c & 15];
        w += 6;
    }
    run = ++p;
  }
  flush();
  if (w < w_end) *w++ = '"';
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

std::string text_json_string(std::string_view utf8) {
  return text_json_string(utf8, text_json_size(utf8).value_or(utf8.size() + 2));
}

Result<std::string> FsPlugin::read_text_file(const std::string& path) const {
  auto bytes = read_bytes(path);
  if (!bytes) return bytes.error();
  if (!is_valid_utf8(*bytes)) return make_error(fmt::format("failed to read file {}: it is not UTF-8 text", path));
  return std::move(*bytes);
}

Result<std::string> FsPlugin::read_text_answer(const std::string& path) const {
  auto bytes = read_bytes(path);
  if (!bytes) return bytes.error();
  // One walk checks the text and sizes its answer, a second writes it.
  const std::optional<std::size_t> size = text_json_size(*bytes);
  if (!size) return make_error(fmt::format("failed to read file {}: it is not UTF-8 text", path));
  if (*size > kMaxTextAnswerFactor * bytes->size() + 2 && *size > kSmallTextAnswerBytes) {
    return make_error(fmt::format(
        "failed to read file {}: its {} bytes of text take {} bytes as an answer (control characters take six "
        "bytes each), more than {} times the file",
        path, bytes->size(), *size, kMaxTextAnswerFactor));
  }
  if (*size > kMaxPageAnswerBytes) {
    return make_error(fmt::format(
        "failed to read file {}: its {} bytes of text take {} bytes as an answer, more than the page takes ({} MiB)",
        path, bytes->size(), *size, kMaxPageAnswerBytes >> 20));
  }
  return text_json_string(*bytes, *size);  // the text goes when the answer is built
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
