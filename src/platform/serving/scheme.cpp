/*
 * Answers URI requests from web views with complete responses, either from the embedded interface
 * or from local files inside a scope. Both routes first cut the origin off the URI. The embedded
 * route then looks the path up and attaches the security policy to HTML. The file route decodes
 * the path, checks it against the scope, resolves links, and only then stats and reads, so no file
 * is touched before it is admitted. A large file leaves as a first chunk in memory plus a stream
 * that owns its own descriptor. No state is kept between requests.
 */
#include "platform/serving/scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/core/log.hpp"

namespace platform {
namespace {

// Compares ASCII letters without regard to case. The casts matter because std::tolower is
// undefined for negative char values, which bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first match wins when a name is repeated. The pointer leads into the list itself, so adding
// to or changing the headers can leave it dangling.
const std::string* find_header(const Headers& h, std::string_view name) {
  for (const auto& [k, v] : h) {
    if (iequals(k, name)) return &v;
  }
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The part after "<origin>" without query and fragment; nothing when the URI has another origin.
std::optional<std::string_view> path_of(std::string_view uri, std::string_view origin) {
  // The comparison is exact, case included.
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest;
}

ServeResponse text_response(int status, std::string text) {
  ServeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(text);
  return r;
}

// Both ends are inclusive, so the length is last - first + 1 and an empty range cannot be
// expressed. That is why parse_range reports the unsatisfiable case as an empty inner optional.
struct Range {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// "bytes=a-b", "bytes=a-", "bytes=-n" (the first range of a list). nullopt: no usable header
// (answer the whole file); a range with first > last after clamping: unsatisfiable.
std::optional<std::optional<Range>> parse_range(std::string_view header, std::uint64_t size) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return std::nullopt;
  // Without a comma find gives npos and substr takes the rest. "bytes=0-99,200-299" yields "0-99".
  std::string_view first_range = trim(header.substr(6, header.substr(6).find(',')));
  const auto dash = first_range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // The whole text must be digits that fit 64 bits. "12x", a sign or an overflowing number fails,
  // and the caller then ignores the header instead of answering 416.
  auto num = [](std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
  };
  const std::string_view a = trim(first_range.substr(0, dash));
  const std::string_view b = trim(first_range.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last n bytes
    std::uint64_t n = 0;
    if (!num(b, n)) return std::nullopt;
    // Outer optional set, inner one empty: the header was understood but nothing can be sent.
    // Testing size here also keeps size - 1 below from wrapping around.
    if (n == 0 || size == 0) return std::optional<Range>{};
    // With size 1000, "bytes=-200" gives 800 to 999. A suffix longer than the file gives all of
    // it.
    first = n >= size ? 0 : size - n;
    last = size - 1;
    if (last - first >= kMaxAssetAnswer) last = first + kMaxAssetAnswer - 1;
    return std::optional<Range>{Range{first, last}};
  }
  if (!num(a, first)) return std::nullopt;
  if (b.empty()) {
    // This must come before size - 1 is computed: for an empty file every first is refused here,
    // so the subtraction cannot wrap.
    if (first >= size) return std::optional<Range>{};
    // For a 20 MiB file "bytes=0-" ends at 8388607, which is 8 MiB. Content-Range tells the client
    // the full size, so it can ask for the next part.
    last = std::min(size - 1, first + kMaxOpenRange - 1);
    return std::optional<Range>{Range{first, last}};
  }
  // A reversed range such as "bytes=5-2" counts as no header at all, not as unsatisfiable.
  if (!num(b, last) || last < first) return std::nullopt;
  if (first >= size) return std::optional<Range>{};
  last = std::min(last, size - 1);
  // As last is inclusive, a difference equal to the limit already means one byte too many.
  if (last - first >= kMaxAssetAnswer) last = first + kMaxAssetAnswer - 1;  // the client asks on for the rest
  return std::optional<Range>{Range{first, last}};
}

}  // namespace

const std::string* ServeResponse::header(std::string_view name) const { return find_header(headers, name); }

std::string ServeResponse::content_type() const {
  const auto* h = header("Content-Type");
  return h ? *h : std::string();
}

// A status outside this table gives an empty phrase. The views point at literals and stay valid.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// The name decides before the content: a file called "a.png" is image/png whatever it holds. The
// bytes are looked at when no extension matches, and what neither recognises becomes
// application/octet-stream.
std::string mime_type(std::string_view path, std::string_view bytes) {
  static const std::pair<std::string_view, std::string_view> by_ext[] = {
      {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"}, {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".avif", "image/avif"}, {".ico", "image/x-icon"},
      {".bmp", "image/bmp"}, {".wasm", "application/wasm"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".txt", "text/plain"}, {".md", "text/markdown"},
      {".wav", "audio/wav"}, {".mp3", "audio/mpeg"}, {".ogg", "audio/ogg"}, {".oga", "audio/ogg"},
      {".opus", "audio/ogg"}, {".flac", "audio/flac"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"},
      {".webm", "video/webm"}, {".mp4", "video/mp4"}, {".pdf", "application/pdf"},
  };
  const std::string low = lower(path);
  for (const auto& [ext, type] : by_ext) {
    if (ends_with(low, ext)) {
      // The charset is added for text and JSON only; SVG, though also text, goes out without one.
      if (type.substr(0, 5) == "text/" || type == "application/json") return std::string(type) + ";charset=utf-8";
      return std::string(type);
    }
  }
  static const std::pair<std::string_view, std::string_view> by_magic[] = {
      {"\x89PNG", "image/png"}, {"\xff\xd8\xff", "image/jpeg"}, {"GIF8", "image/gif"}, {"ID3", "audio/mpeg"},
      {"OggS", "audio/ogg"}, {"fLaC", "audio/flac"}, {"%PDF", "application/pdf"}, {"<svg", "image/svg+xml"},
  };
  for (const auto& [magic, type] : by_magic) {
    if (bytes.substr(0, magic.size()) == magic) return std::string(type);
  }
  // RIFF is a container shared by several formats, and the form name at offset 8 tells them apart.
  // The length check keeps substr(8, 4) within the data.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF") {
    if (bytes.substr(8, 4) == "WAVE") return "audio/wav";
    if (bytes.substr(8, 4) == "WEBP") return "image/webp";
  }
  return "application/octet-stream";
}

bool is_app_origin(std::string_view uri) { return path_of(uri, kAppOrigin).has_value(); }

ServeResponse serve_app(const EmbeddedAssets& assets, const SecurityPolicy& policy,
                         const ServeRequest& request, const NonceSource& nonce, const PageNames& names) {
  const auto path = path_of(request.uri, kAppOrigin);
  if (!path) return text_response(404, fmt::format("asset not found: {}", request.uri));
  auto found = assets.find(*path);
  if (!found) return text_response(404, fmt::format("asset not found: {}", *path));
  ServeResponse r;
  // The key of the asset found is used, not the requested path, because a fallback may have
  // supplied another page. This has to run before the bytes are moved out below.
  r.headers.emplace_back("Content-Type", mime_type(found->key, found->bytes));
  if (ends_with(found->key, ".html") && !policy.content_security_policy.empty()) {
    // The page text and the policy come from the same call and must be sent together, since the
    // nonces in one have to match those in the other.
    auto page = apply_policy(policy.content_security_policy, std::move(found->bytes),
                                     assets.script_hashes(found->key), assets.style_hashes(found->key), nonce,
                                     names.script_nonce, names.style_nonce);
    r.headers.emplace_back("Content-Security-Policy", std::move(page.policy));
    r.body = std::move(page.html);
  } else {
    r.body = std::move(found->bytes);
  }
  return r;
}

// Follows links, as ::stat does. ENOTDIR, where a parent in the path is a plain file, counts as
// missing; other failures, such as denied access, become an error and so a 500 instead of a 404.
AssetFiles::Stat AssetFiles::stat(const std::string& path) const {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Stat{errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::error, 0};
  }
  if (!S_ISREG(st.st_mode)) return Stat{Kind::not_a_file, 0};
  return Stat{Kind::file, static_cast<std::uint64_t>(st.st_size)};
}

// Allocates the full length up front, so callers should bound it. A result shorter than length,
// even empty, means the file ended early; nullopt means that opening or reading failed.
std::optional<std::string> AssetFiles::read(const std::string& path, std::uint64_t offset, std::uint64_t length) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out(length, '\0');
  std::uint64_t got = 0;
  // pread may deliver less than asked, so the loop goes on from offset + got until the length is
  // filled or the file ends. An interrupted call is repeated.
  while (got < length) {
    const auto n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank: answer what is there
    got += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

namespace {

// length bytes of one open file from offset, by pread.
class FileRangeStream final : public BodyStream {
 public:
  // Takes ownership of fd, which the destructor closes. Copying is deleted because two copies
  // would close the same descriptor.
  FileRangeStream(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), at_(offset), left_(length) {}
  ~FileRangeStream() override { ::close(fd_); }
  FileRangeStream(const FileRangeStream&) = delete;
  FileRangeStream& operator=(const FileRangeStream&) = delete;
  // Makes one successful pread per call, so it may return less than capacity; 0 means the end, or
  // a capacity of 0. A failed read leaves the position unchanged. The position is not locked, so
  // calls must not overlap.
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (left_ == 0 || capacity == 0) return std::size_t{0};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
    for (;;) {
      const auto n = ::pread(fd_, buffer, want, static_cast<off_t>(at_));
      if (n < 0) {
        if (errno == EINTR) continue;
        return make_error(fmt::format("read error: {}", std::strerror(errno)));
      }
      at_ += static_cast<std::uint64_t>(n);
      // Clearing left_ makes the end final: later calls return 0 without reading, even if the file
      // grows again.
      left_ = n == 0 ? 0 : left_ - static_cast<std::uint64_t>(n);  // a file that shrank ends here
      return static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::uint64_t at_;
  std::uint64_t left_;
};

}  // namespace

std::shared_ptr<BodyStream> AssetFiles::open_range(const std::string& path, std::uint64_t offset,
                                                   std::uint64_t length) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_shared<FileRangeStream>(fd, offset, length);
}

ServeResponse serve_asset(const PathScope& scope, const ServeRequest& request, const AssetFiles& files) {
  const auto raw = path_of(request.uri, kAssetOrigin);
  if (!raw || raw->empty()) return text_response(403, "forbidden");
  // substr(1) drops the slash after the host, and the decoded text must bring its own:
  // "/%2Fhome%2Fa.png" becomes "/home/a.png", while "/home/a.png" becomes the relative
  // "home/a.png" and gets 403.
  const auto decoded = percent_decode(raw->substr(1));
  // An embedded NUL is refused because c_str() would end the path there, and the file opened would
  // differ from the one the scope checked.
  if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos) {
    return text_response(403, "forbidden");
  }
  if (!scope.is_allowed(*decoded)) {
    log::linef("[ASSET] refused {}", *decoded);
    return text_response(403, "forbidden");
  }
  // The file the scope admitted, links resolved, so a link changed after the check is not followed.
  const std::string path = resolved_path(*decoded).string();
  const auto st = files.stat(path);
  if (st.kind == AssetFiles::Kind::missing || st.kind == AssetFiles::Kind::not_a_file) {
    return text_response(404, "not found");
  }
  if (st.kind == AssetFiles::Kind::error) return text_response(500, "read error");

  ServeResponse r;
  const std::string* range_header = find_header(request.headers, "Range");
  // Three states: unset means send the whole file, set but empty means 416, and set with a value
  // means 206. A malformed Range header leaves it unset.
  std::optional<std::optional<Range>> range;
  if (range_header) range = parse_range(*range_header, st.size);
  if (range && !*range) {
    r = text_response(416, "range not satisfiable");
    r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", st.size));
    return r;
  }
  // A file of exactly 64 MiB still passes.
  if (!range && st.size > kMaxAssetAnswer) {
    // Streamed whole, a file this large would be held by the web engine as it comes in.
    log::linef("[ASSET] refused {}: {} bytes, more than {} MiB without a range", *decoded, st.size,
               kMaxAssetAnswer / (1024 * 1024));
    r = text_response(403, "file too large");
    // The asset scheme is another origin than the page's, so without this header a script's fetch
    // could not read the refusal.
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    return r;
  }
  const std::uint64_t first = range ? (*range)->first : 0;
  // The inner optional can be read here, since the unsatisfiable case has returned above.
  const std::uint64_t length = range ? (*range)->last - (*range)->first + 1 : st.size;
  // Files of any size: the first bytes are read here (a read error still answers 500), the rest is
  // streamed in bounded chunks while the page takes it.
  const std::uint64_t held = std::min(length, kAssetFirstChunk);
  std::optional<std::string> body;
  // Allocating the buffer, or a replaced AssetFiles, may throw; that too becomes a 500.
  try {
    body = files.read(path, first, held);
  } catch (const std::exception&) {
    body.reset();
  }
  if (!body) return text_response(500, "read error");
  std::shared_ptr<BodyStream> rest;
  std::uint64_t rest_length = 0;
  // A short first chunk means the file has ended, so no stream is opened. Opening it now, before
  // any status is sent, lets a failure still answer 500.
  if (body->size() == held && length > held) {
    rest_length = length - held;
    rest = files.open_range(path, first + held, rest_length);
    if (!rest) return text_response(500, "read error");
  }
  // A satisfiable range asks for at least one byte, so an empty body means the file now ends
  // before first. Without a range an empty body is a normal 200 for an empty file.
  if (range && body->empty()) {  // the file shrank under the request
    r = text_response(416, "range not satisfiable");
    r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", st.size));
    return r;
  }
  std::string head;
  // The content test in mime_type needs the start of the file, which a range from the middle
  // lacks. It looks at no more than 12 bytes, so 16 suffice; if this read fails, only the name
  // decides.
  if (first != 0) {
    head = files.read(path, 0, std::min<std::uint64_t>(16, st.size)).value_or("");
  }
  r.status = range ? 206 : 200;
  r.headers.emplace_back("Content-Type", mime_type(path, first == 0 ? std::string_view(*body) : std::string_view(head)));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  // Counts the bytes actually read, not those asked for. If "bytes=0-999" yields only 600 and the
  // stat said 1000, the headers say 600 and "bytes 0-599/1000". With a range the total is at least
  // 1, so the end cannot wrap.
  const std::uint64_t total = body->size() + rest_length;
  if (range) {
    r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, first + total - 1, st.size));
  }
  r.headers.emplace_back("Content-Length", std::to_string(total));
  // Moved last, because the type and the total above still read the body.
  r.body = std::move(*body);
  r.rest = std::move(rest);
  r.rest_length = rest_length;
  return r;
}

NavigationVerdict decide_navigation(std::string_view uri, bool main_frame) {
  if (!main_frame) return NavigationVerdict::allow;  // frames are governed by the policy
  // Shares the origin test with serve_app, so "about:blank" or a web address in the main frame is
  // refused.
  return is_app_origin(uri) ? NavigationVerdict::allow : NavigationVerdict::refuse;
}

}  // namespace platform
