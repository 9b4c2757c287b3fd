/*
 * Checks the platform's serving functions directly, by building requests by hand and comparing
 * status, headers and body with tables of cases. The page tests run on a small set of packed pages
 * held in memory, while the asset tests write real files under a temporary folder and reach them
 * through percent-encoded addresses. An asset request first has to pass the path scope built from
 * the security policy, then the file is read and answered whole, in part or with an error status.
 * Large answers come as held bytes plus a stream, which a helper joins again for comparison.
 * Navigation verdicts and MIME types are checked by plain calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "config/security.hpp"
#include "platform/serving/brotli_pack.hpp"
#include "platform/serving/scheme.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Members are initialized in the order they are declared, and each group reads the one before it:
// the texts are packed, the packed bytes go into the file table, and the table goes into the
// assets. Moving a member above what it reads would use an object that is not yet constructed.
struct Interface {
  const std::string index = "<html><body>main</body></html>";
  const std::string splash = "<html><style nonce=\"__VELMS_STYLE_NONCE__\"></style></html>";
  const std::string js = "console.log(1)";
  std::deque<std::string> packed{platform::brotli_pack(index), platform::brotli_pack(splash), platform::brotli_pack(js)};
  // The third value is the length of the text before packing, not that of the packed bytes beside
  // it.
  const platform::EmbeddedFile files[3] = {
      {"/index.html", packed[0], index.size()},
      {"/splashscreen.html", packed[1], splash.size()},
      {"/assets/index-abc.js", packed[2], js.size()},
  };
  const std::string_view globals[2] = {"'sha256-G1='", "'sha256-G2='"};
  platform::EmbeddedAssets assets{platform::EmbeddedTables{files, globals, {}, {}}};
};

TEST(AppScheme, PagesScriptsAndMisses) {
  const Interface ui;
  const auto& policy = config::security_policy();
  // A fixed nonce makes the splash page and its policy header predictable, so both can be compared
  // with literal text.
  const platform::NonceSource nonce = [] { return std::string("N0NCE"); };
  struct Case {
    const char* uri;
    int status;
    const char* type;
    std::string body;
    const char* csp;  // nullptr: no policy header
  };
  // The path alone picks the page: /visualizer gives the index page, and a query or fragment
  // changes nothing. The splash row expects the same nonce in the body and in style-src. The last
  // two rows differ from the program's origin in scheme or in host, where localhost as a mere
  // prefix of the host is a miss.
  const Case cases[] = {
      {"app://localhost/", 200, "text/html;charset=utf-8", ui.index,
       "script-src 'self' 'sha256-G1=' 'sha256-G2='; style-src 'self' 'unsafe-inline'; "},
      {"app://localhost/visualizer", 200, "text/html;charset=utf-8", ui.index,
       "script-src 'self' 'sha256-G1=' 'sha256-G2='; style-src 'self' 'unsafe-inline'; "},
      {"app://localhost/?debug=1#top", 200, "text/html;charset=utf-8", ui.index, "'sha256-G2='"},
      {"app://localhost/splashscreen", 200, "text/html;charset=utf-8",
       "<html><style nonce=\"N0NCE\"></style></html>", "style-src 'self' 'unsafe-inline' 'nonce-N0NCE'; "},
      {"app://localhost/assets/index-abc.js", 200, "text/javascript;charset=utf-8", ui.js, nullptr},
      {"asset://localhost/index.html", 404, "text/plain; charset=utf-8", "", nullptr},
      {"app://localhost.evil/index.html", 404, "text/plain; charset=utf-8", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = serve_app(ui.assets, policy, ServeRequest{c.uri, "GET", {}}, nonce, config::page_names());
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.content_type(), c.type) << c.uri;
    // The empty body in the 404 rows means that the body is not compared, not that it must be
    // empty.
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.uri;
    }
    const auto* csp = r.header("content-security-policy");
    // The expected text is only a piece of the policy, so other directives can change without
    // touching this table. A null entry demands that the header is absent, as for scripts and
    // misses.
    if (c.csp) {
      ASSERT_NE(csp, nullptr) << c.uri;
      EXPECT_NE(csp->find(c.csp), std::string::npos) << *csp;
    } else {
      EXPECT_EQ(csp, nullptr) << c.uri;
    }
  }
}

// File access with a read error on one path.
class FailingFiles : public AssetFiles {
 public:
  // An empty optional stands for a read that failed on a file that exists, which has to give 500
  // and not the 404 of a missing file. The match is on the whole path, so the temporary folder's
  // own name must not contain the word.
  std::optional<std::string> read(const std::string& path, std::uint64_t off, std::uint64_t len) const override {
    if (path.find("broken") != std::string::npos) return std::nullopt;
    return AssetFiles::read(path, off, len);
  }
};

// Gives each test a fresh file tree and the folder variables that the scope patterns are resolved
// with. Tests build their PathScope themselves, after SetUp has filled the variables.
class AssetSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Removing the folder first
    // clears what an aborted run with the same id may have left.
    root_ = fs::temp_directory_path() / ("velms-asset-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The folders have to exist before the writes below, because an output stream creates a file
    // but not its parent folders.
    fs::create_directories(root_ / "home/.ssh");
    fs::create_directories(root_ / "files/sub dir");
    write("files/clip.wav", "RIFF0123WAVEdata");  // 16 bytes
    write("files/sub dir/a b.png", "\x89PNG....");
    write("files/broken.txt", "x");
    write("home/.ssh/id_ed25519", "secret");
    vars_.folders = {{"HOME", (root_ / "home").string()}, {"APPDATA", (root_ / "data").string()},
                     {"RESOURCE", (root_ / "res").string()}};
  }
  void TearDown() override { fs::remove_all(root_); }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and a
  // test can read it at once. Binary mode keeps the bytes and thus the lengths exact.
  void write(const char* rel, const std::string& bytes) { std::ofstream(root_ / rel, std::ios::binary) << bytes; }
  // What the interface's convertFileSrc builds: the whole path percent-encoded as one component.
  std::string url(const std::string& rel) const {
    std::string out = "asset://localhost/";
    // The unsigned type matters twice: isalnum is undefined for negative values other than EOF,
    // and a negative char would be formatted as more than two hex digits. A slash becomes %2F and
    // a space %20.
    for (unsigned char c : (root_ / rel).string()) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else {
        // Room for the percent sign, two hex digits and the closing NUL.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }
  fs::path root_;
  PathVars vars_;
};

TEST_F(AssetSchemeTest, StatusesAsTheTableOfCases) {
  const PathScope scope(config::security_policy().asset_scope, vars_);
  const FailingFiles files;
  struct Case {
    std::string uri;
    const char* range;
    int status;
    std::string body;
    const char* content_range;
    const char* type;
  };
  // In the 16 bytes, RIFF is at 0-3, 0123 at 4-7, WAVE at 8-11 and data at 12-15. So 10-99 is cut
  // to 10-15 and gives VEdata, and -4 counts from the end to give 12-15. Of two ranges only the
  // first is answered; a start at 16 is past the last byte and gives 416; an unknown unit is
  // ignored. Joining paths does not resolve dot segments, so the row with .. reaches the server as
  // written. Bad escapes, relative paths, a NUL and an empty path give 403, a folder 404.
  const Case cases[] = {
      {url("files/clip.wav"), nullptr, 200, "RIFF0123WAVEdata", nullptr, "audio/wav"},
      {url("files/sub dir/a b.png"), nullptr, 200, "\x89PNG....", nullptr, "image/png"},
      {url("files/clip.wav"), "bytes=4-7", 206, "0123", "bytes 4-7/16", "audio/wav"},
      {url("files/clip.wav"), "bytes=12-", 206, "data", "bytes 12-15/16", "audio/wav"},
      {url("files/clip.wav"), "bytes=-4", 206, "data", "bytes 12-15/16", "audio/wav"},
      {url("files/clip.wav"), "bytes=10-99", 206, "VEdata", "bytes 10-15/16", "audio/wav"},
      {url("files/clip.wav"), "bytes=0-0,4-5", 206, "R", "bytes 0-0/16", "audio/wav"},
      {url("files/clip.wav"), "bytes=16-", 416, "", "bytes */16", nullptr},
      {url("files/clip.wav"), "pages=1-2", 200, "RIFF0123WAVEdata", nullptr, "audio/wav"},
      {url("home/.ssh/id_ed25519"), nullptr, 403, "", nullptr, nullptr},
      {url("files/../home/.ssh/id_ed25519"), nullptr, 403, "", nullptr, nullptr},
      {"asset://localhost/%zz%2Fetc", nullptr, 403, "", nullptr, nullptr},
      {"asset://localhost/relative%2Fpath", nullptr, 403, "", nullptr, nullptr},
      {"asset://localhost/%2Ftmp%00x", nullptr, 403, "", nullptr, nullptr},
      {"asset://localhost/", nullptr, 403, "", nullptr, nullptr},
      {url("files/missing.png"), nullptr, 404, "", nullptr, nullptr},
      {url("files/sub dir"), nullptr, 404, "", nullptr, nullptr},
      {url("files/broken.txt"), nullptr, 500, "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ServeRequest req{c.uri, "GET", {}};
    if (c.range) req.headers.emplace_back("range", c.range);
    const auto r = serve_asset(scope, req, files);
    EXPECT_EQ(r.status, c.status) << c.uri << " " << (c.range ? c.range : "");
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(r.body, c.body) << c.uri;
      EXPECT_EQ(*r.header("Content-Length"), std::to_string(c.body.size()));
    }
    const auto* cr = r.header("Content-Range");
    if (c.content_range) {
      ASSERT_NE(cr, nullptr) << c.uri;
      EXPECT_EQ(*cr, c.content_range);
    } else {
      EXPECT_EQ(cr, nullptr) << c.uri;
    }
    // A null type means that the type is not checked, unlike a null content_range, which demands
    // absence.
    if (c.type) {
      EXPECT_EQ(r.content_type(), c.type) << c.uri;
    }
  }
}

// Everything a streamed answer gives: its held bytes, then its stream to the end.
std::string whole_body(const ServeResponse& r) {
  // Reading uses up the stream even though the response is const, so this gives the full body only
  // once per response.
  std::string out = r.body;
  if (!r.rest) return out;
  std::vector<char> chunk(65536);
  for (;;) {
    auto n = r.rest->read(chunk.data(), chunk.size());
    // A failed read ends the loop just like the end of the stream. It then shows up as a body that
    // is too short in the caller's comparison.
    if (!n || *n == 0) break;
    out.append(chunk.data(), *n);
  }
  return out;
}

TEST_F(AssetSchemeTest, LargeFilesAreStreamedInBoundedChunksWholeAndInRanges) {
  const PathScope scope(config::security_policy().asset_scope, vars_);
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // The letters repeat every 26 bytes, since 7 and 26 share no factor. A 65536-byte chunk leaves a
  // remainder of 16 when divided by 26, so a chunk skipped or sent twice shifts the pattern and
  // fails the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  write("files/big.bin", bytes);

  const auto whole = serve_asset(scope, ServeRequest{url("files/big.bin"), "GET", {}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_LE(whole.body.size(), kAssetFirstChunk);
  EXPECT_EQ(*whole.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(whole_body(whole), bytes);

  // Both ends count, so the length is 2999999 - 1000 + 1 = 2999000.
  ServeRequest ranged{url("files/big.bin"), "GET", {{"Range", "bytes=1000-2999999"}}};
  const auto part = serve_asset(scope, ranged);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(*part.header("Content-Range"), fmt::format("bytes 1000-2999999/{}", bytes.size()));
  EXPECT_EQ(*part.header("Content-Length"), "2999000");
  EXPECT_EQ(whole_body(part), bytes.substr(1000, 2999000));
}

// A file above the bound is refused whole (the engine would hold all of it as it comes in); its
// parts are served by range, each at most the bound, without reading the file.
TEST_F(AssetSchemeTest, ATebibyteSparseFileIsRefusedWholeAndServedByRange) {
  const PathScope scope(config::security_policy().asset_scope, vars_);
  const fs::path huge = root_ / "files/huge.bin";
  const std::uint64_t tib = std::uint64_t{1} << 40;
  // truncate works only on an existing file, so one byte is written first. Growing the file to
  // 1099511627776 bytes then leaves a hole that takes next to no disk space where the file system
  // supports it; elsewhere the test is skipped.
  std::ofstream(huge, std::ios::binary).put('\0');
  if (::truncate(huge.c_str(), static_cast<off_t>(tib)) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";
  const auto r = serve_asset(scope, ServeRequest{url("files/huge.bin"), "GET", {}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "file too large");
  EXPECT_FALSE(r.rest);
  EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "app://localhost");  // the page can read the status

  struct Case {
    const char* range;
    std::string content_range;
    std::uint64_t length;
  };
  const std::uint64_t bound = kMaxAssetAnswer;
  // A range with an open end is cut to kMaxOpenRange, one with a stated end or a suffix length to
  // kMaxAssetAnswer. The suffix of 1099511627776 bytes is the whole file, so it starts at 0 and
  // keeps its first part, not its last. The suffix of 10 is short enough to stay uncut.
  const Case cases[] = {
      {"bytes=-10", fmt::format("bytes {}-{}/{}", tib - 10, tib - 1, tib), 10},
      {"bytes=0-", fmt::format("bytes 0-{}/{}", kMaxOpenRange - 1, tib), kMaxOpenRange},
      {"bytes=0-1099511627775", fmt::format("bytes 0-{}/{}", bound - 1, tib), bound},
      {"bytes=-1099511627776", fmt::format("bytes 0-{}/{}", bound - 1, tib), bound},
      {"bytes=1000-1999", fmt::format("bytes 1000-1999/{}", tib), 1000},
  };
  for (const auto& c : cases) {
    const auto part = serve_asset(scope, ServeRequest{url("files/huge.bin"), "GET", {{"Range", c.range}}});
    EXPECT_EQ(part.status, 206) << c.range;
    EXPECT_EQ(*part.header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(*part.header("Content-Length"), std::to_string(c.length)) << c.range;
    // Only the lengths are added up; the stream is not read here.
    EXPECT_EQ(part.body.size() + part.rest_length, c.length) << c.range;
  }
  // At the bound a file is still served whole.
  const fs::path at_bound = root_ / "files/at_bound.bin";
  std::ofstream(at_bound, std::ios::binary).put('\0');
  ASSERT_EQ(::truncate(at_bound.c_str(), static_cast<off_t>(bound)), 0);
  const auto whole = serve_asset(scope, ServeRequest{url("files/at_bound.bin"), "GET", {}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(*whole.header("Content-Length"), std::to_string(bound));
}

// In the main frame the scheme and the whole host must match, so a longer host that starts with
// localhost is refused, and so is about:blank. The last row shows that the same outside address
// passes in a subframe.
TEST(Navigation, OnlyTheProgramOrigin) {
  struct Case { const char* uri; bool main_frame; NavigationVerdict d; };
  const Case cases[] = {
      {"app://localhost/", true, NavigationVerdict::allow},
      {"app://localhost/visualizer", true, NavigationVerdict::allow},
      {"app://localhost", true, NavigationVerdict::allow},
      {"https://example.com/", true, NavigationVerdict::refuse},
      {"http://localhost:1420/", true, NavigationVerdict::refuse},
      {"asset://localhost/%2Fetc%2Fpasswd", true, NavigationVerdict::refuse},
      {"app://localhost.evil.com/", true, NavigationVerdict::refuse},
      {"file:///etc/passwd", true, NavigationVerdict::refuse},
      {"about:blank", true, NavigationVerdict::refuse},
      {"https://example.com/", false, NavigationVerdict::allow},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri, c.main_frame), c.d) << c.uri;
}

// The extension decides first, without regard to case; the leading bytes count when the name has
// none.
TEST(Mime, ByNameThenBytes) {
  EXPECT_EQ(mime_type("/a/b.MP3", ""), "audio/mpeg");
  EXPECT_EQ(mime_type("/x/index.html", ""), "text/html;charset=utf-8");
  EXPECT_EQ(mime_type("/x/avatar", "\x89PNG\r\n"), "image/png");
  // The explicit length of 16 is needed because the literal contains NULs, at which a plain
  // conversion would stop after five bytes.
  EXPECT_EQ(mime_type("/x/voice", std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), "audio/wav");
  EXPECT_EQ(mime_type("/x/blob", "zzz"), "application/octet-stream");
}

}  // namespace
}  // namespace platform
