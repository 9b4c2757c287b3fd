// The package download against a loopback server (progress, refusals, partial answers, names)
// and the verification of its digest.

#include <gtest/gtest.h>

#include "bridge_test_support.hpp"
#include "update_fixtures.hpp"
#include "updates/download.hpp"
#include "updates/places.hpp"

namespace updates {
namespace {

using bridge::testing::TempDir;
using testing::LoopbackServer;
using testing::read_text;
using testing::write_text;
using namespace std::chrono_literals;

// The second value lets plain http to the loopback server through; with false, as for
// example.invalid below, such an address is refused.
const UpdateTransport kLoopback{{}, true};

// One call of the progress callback. The total is 0 when the server announced no length.
struct Event {
  std::uint64_t downloaded, total;
  bool operator==(const Event&) const = default;
};

TEST(Progress, AnEventAtEachNew100KiBAndAtTheTotal) {
  // Pieces of 16384 bytes towards a total of 300000: the 7th piece is the first past 102400, the
  // 13th the first past 204800, and the piece that reaches the total gives the last one.
  std::vector<std::uint64_t> due;
  // Six pieces make 98304 bytes and seven 114688, so the first event falls on piece 7. The third
  // multiple, 307200, lies beyond the total, so piece 19 is due only because it reaches 300000.
  std::uint64_t done = 0;
  const std::uint64_t total = 300000;
  for (int i = 1; done < total; ++i) {
    // The last piece is cut to the 5088 bytes left after 18 full ones, so the sum lands exactly on
    // the total and the loop ends.
    const std::uint64_t piece = std::min<std::uint64_t>(16384, total - done);
    done += piece;
    if (progress_due(done, piece, total)) due.push_back(static_cast<std::uint64_t>(i));
  }
  EXPECT_EQ(due, (std::vector<std::uint64_t>{7, 13, 19}));
  EXPECT_TRUE(progress_due(102400, 100, 0)) << "ending exactly on a multiple";
  // The piece starts at 102400 and ends at 102401, both within the same 100 KiB step, so nothing
  // new was crossed.
  EXPECT_FALSE(progress_due(102401, 1, 0));
  EXPECT_FALSE(progress_due(500, 500, 0)) << "no announced total: no end event";
}

TEST(Download, WritesTheBodyWithProgressEvents) {
  std::string body(350000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values, zero and line ends included, so
  // a body treated as text would fail the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  LoopbackServer srv({{"/pkg.tar.gz", {200, body, true, 16384}}, {"/nolength.tar.gz", {200, body, false, 16384}},
                      {"/empty.tar.gz", {200, ""}}});
  TempDir dir;
  struct Case {
    const char* path;
    // Also the length of the expected prefix of the body: 0 makes the empty package compare
    // against an empty string.
    std::uint64_t size;
    bool announced;
  };
  for (const Case c : {Case{"/pkg.tar.gz", body.size(), true}, Case{"/nolength.tar.gz", body.size(), false},
                       Case{"/empty.tar.gz", 0, true}}) {
    std::vector<Event> events;
    const auto got = download_package(srv.url(c.path), dir.path(), kLoopback, DownloadLimits{},
                                      [&](std::uint64_t d, std::uint64_t t) { events.push_back({d, t}); });
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error_text();
    EXPECT_EQ(*got, dir.path() / std::string(c.path).substr(1));
    EXPECT_EQ(read_text(*got), body.substr(0, c.size)) << c.path;
    EXPECT_FALSE(present(fs::path(got->string() + ".part")));
    // Whatever pieces the client got: each event is past a new 100 KiB multiple or at the total.
    std::uint64_t previous = 0;
    for (const Event& e : events) {
      EXPECT_EQ(e.total, c.announced ? c.size : 0) << c.path;
      // For 350000 bytes the last multiple passed is 307200. The closing event at 350000 is still
      // in that third step, so only this exception admits it.
      const bool at_total = c.announced && e.downloaded == c.size;
      EXPECT_TRUE(at_total || e.downloaded / kProgressStep > previous / kProgressStep) << c.path << " at " << e.downloaded;
      EXPECT_GT(e.downloaded, previous);
      previous = e.downloaded;
    }
    if (c.size == 0) {
      EXPECT_TRUE(events.empty()) << "an empty body gives no event";
    } else if (c.announced) {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), (Event{c.size, c.size})) << "the last event marks the total";
    } else {
      ASSERT_FALSE(events.empty());
      // Without an announced length the last event lies somewhere from 307200 up to 350000,
      // depending on the piece sizes received; both ends divide to step 3.
      EXPECT_EQ(events.back().downloaded / kProgressStep, c.size / kProgressStep) << "no event marks the end";
    }
  }
}

TEST(Download, FailuresLeaveNoFile) {
  const std::string body(200000, 'x');
  // The cut answer announces 200000 bytes but stops after 150000, so the failure comes in the
  // middle of the body.
  LoopbackServer srv({{"/cut.tar.gz", {200, body, true, 16384, 0ms, 150000}},
                      {"/teapot.tar.gz", {418, "no"}},
                      {"/big.tar.gz", {200, body}}});
  TempDir dir;
  struct Case {
    const char* name;
    std::string url;
    std::string error;
    // 8 GiB, far above these bodies, so the limit takes effect only in the case that sets 1000.
    std::uint64_t max_bytes = 8ull << 30;
  };
  const Case cases[] = {
      {"404", srv.url("/missing.tar.gz"), "Download server returned status: 404 Not Found"},
      {"unknown status", srv.url("/teapot.tar.gz"), "Download server returned status: 418 <unknown status code>"},
      {"cut off", srv.url("/cut.tar.gz"), "Download stream error: "},
      {"larger than taken", srv.url("/big.tar.gz"), "Download stream error: the package is larger than 1000 bytes", 1000},
      {"no connection", "http://127.0.0.1:1/x.tar.gz", "Download failed: "},
      {"plain http refused", "http://example.invalid/x.tar.gz", "Download failed: Update addresses must use https"},
  };
  for (const auto& c : cases) {
    // An earlier download under the same name is removed first, whatever follows.
    const fs::path earlier = dir.path() / download_name(c.url);
    write_text(earlier, "earlier");
    DownloadLimits limits;
    limits.max_bytes = c.max_bytes;
    // Only the example.invalid case goes without the loopback permission; the others need it to
    // get past the https rule and reach their own failure.
    const bool loopback = c.url.find("example.invalid") == std::string::npos;
    const auto got = download_package(c.url, dir.path(), UpdateTransport{{}, loopback}, limits, {});
    ASSERT_FALSE(got.ok()) << c.name;
    // A match at position 0 is a test of the beginning only, as some messages go on with a cause
    // that depends on the system or the HTTP client.
    EXPECT_EQ(got.error_text().rfind(c.error, 0), 0u) << c.name << ": " << got.error_text();
    // The folder is shared by all cases, so it must be empty again before the next one starts.
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name << ": no file left, neither the earlier one nor a partial one";
  }
}

// The name is the text after the last slash, taken as it stands: a query stays and %2e%2e is not
// decoded. An empty name, a dot name, or one holding a colon or backslash gives way to the fixed
// name.
TEST(Download, NameFromTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x/a/pkg-2.0.tar.gz", "pkg-2.0.tar.gz"}, {"https://x/a/", "velms-update.tar.gz"},
      {"https://x/a/pkg.tar.gz?sig=1#f", "pkg.tar.gz?sig=1#f"}, {"https://x/%2e%2e", "%2e%2e"},
      {"https://x/..", "velms-update.tar.gz"}, {"https://x/.", "velms-update.tar.gz"}, {"https://x/a:b", "velms-update.tar.gz"},
      {"https://x/a\\b", "velms-update.tar.gz"}, {"plain", "plain"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(download_name(url), name) << url;
}

TEST(Verify, ComparesWithoutRegardToLetterCase) {
  TempDir dir;
  const fs::path file = dir.path() / "p.tar.gz";
  write_text(file, "package bytes");
  const std::string digest = testing::sha256_hex("package bytes");
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only letter case is forgiven. A digest with a line end or a leading space does not match, so
  // callers must trim it first.
  const std::pair<std::string, bool> cases[] = {
      {digest, true}, {upper, true}, {digest + "\n", false}, {" " + digest, false}, {testing::sha256_hex("other"), false},
  };
  for (const auto& [expected, match] : cases) {
    const auto got = verify_package(file, expected);
    // A mismatch is a successful result holding false; an error means that the file could not be
    // checked.
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, match) << expected;
  }
  write_text(file, "package by");  // cut short
  // The same path now holds 10 of the 13 bytes, so the digest must be computed from the current
  // contents on each call.
  EXPECT_FALSE(*verify_package(file, digest));
  const auto missing = verify_package(dir.path() / "none", digest);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text().rfind("Failed to open file for verification: ", 0), 0u);
}

}  // namespace
}  // namespace updates
