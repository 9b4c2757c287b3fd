/*
 * Tests how the embedded interface files are looked up, unpacked and listed. Most cases build a
 * small table through Fixture, which packs plain texts with brotli_pack, and then query the
 * EmbeddedAssets made from it. The last test goes through the real embedded_tables() instead, so
 * it depends on the interface that was compiled in.
 */
#include <gtest/gtest.h>

#include <deque>

#include "platform/serving/brotli_pack.hpp"
#include "config/embedded.hpp"

namespace config {
namespace {
using namespace platform;

// A small table built at run time, so each case names the files it needs.
class Fixture {
 public:
  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [key, data] : files) {
      keys_.push_back(key);
      packed_.push_back(brotli_pack(data));
      // The size recorded is the length before packing; the unpacked bytes are checked against it.
      entries_.push_back(EmbeddedFile{keys_.back(), packed_.back(), data.size()});
    }
  }
  // Made from entries_ at each call, so a test can change an entry first, as
  // CorruptStreamIsNotServed does.
  EmbeddedAssets assets() const { return EmbeddedAssets(EmbeddedTables{entries_, {}, {}, {}}); }
  std::vector<EmbeddedFile> entries_;

 private:
  // A deque leaves its elements in place as push_back adds more, so an entry that refers to a key
  // or to packed bytes stays valid; a growing vector would move them.
  std::deque<std::string> keys_;
  std::deque<std::string> packed_;
};

// Pages that can run no script get none of the injected ones: any script element, event-handler
// attribute or "javascript:" address keeps a page off the list, in any case; other files never
// are on it.
TEST(ScriptFreePages, OnlyHtmlPagesThatCanRunNoScript) {
  // Near misses that stay on the list: "on top" as an attribute's value, "on=" in running text and
  // the attribute data-on. Capitals, spaces around the equals sign or a line break before the
  // attribute do not hide a handler.
  const Fixture f({{"/splashscreen.html", "<html><body class=\"splash\"><img src=\"/b.png\" alt=\"on top\"></body></html>"},
                   {"/index.html", "<html><script type=\"module\" src=\"/assets/i.js\"></script></html>"},
                   {"/upper.html", "<HTML><SCRIPT>x()</SCRIPT></HTML>"},
                   {"/handler.html", "<body onload = \"x()\"></body>"},
                   {"/handler-upper.html", "<img\nONERROR=x()>"},
                   {"/link.html", "<a href=\"JavaScript:x()\">go</a>"},
                   {"/words.html", "<p>Click on=the button; upon load nothing runs.</p><div data-on=\"1\"></div>"},
                   {"/assets/style.css", "body{}"},
                   {"/notes.txt", "no script here"}});
  EXPECT_EQ(f.assets().script_free_pages(), (std::vector<std::string>{"/splashscreen.html", "/words.html"}));
}

TEST(PageLookup, FallbacksAsTheTableOfCases) {
  const Fixture f({{"/index.html", "MAIN"},
                   {"/splashscreen.html", "SPLASH"},
                   {"/assets/index-abc.js", "JS"},
                   {"/docs/index.html", "DOCS"},
                   {"/my file.txt", "SPACE"}});
  const auto assets = f.assets();
  struct Case { const char* request; const char* key; const char* bytes; };
  // A trailing slash is dropped, .html or /index.html may complete the path, and whatever still
  // has no file gets the main page, even a missing script or a broken escape.
  const Case cases[] = {
      {"/", "/index.html", "MAIN"},
      {"", "/index.html", "MAIN"},
      {"/index.html", "/index.html", "MAIN"},
      {"/splashscreen", "/splashscreen.html", "SPLASH"},
      {"/splashscreen/", "/splashscreen.html", "SPLASH"},
      {"/splashscreen.html", "/splashscreen.html", "SPLASH"},
      {"/visualizer", "/index.html", "MAIN"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "JS"},
      {"/assets/missing.js", "/index.html", "MAIN"},
      {"/docs", "/docs/index.html", "DOCS"},
      {"/my%20file.txt", "/my file.txt", "SPACE"},
      {"/bad%zzescape", "/index.html", "MAIN"},
  };
  for (const auto& c : cases) {
    const auto found = assets.find(c.request);
    ASSERT_TRUE(found) << c.request;
    EXPECT_EQ(found->key, c.key) << c.request;
    EXPECT_EQ(found->bytes, c.bytes) << c.request;
  }
}

TEST(PageLookup, NothingWithoutTheMainPage) {
  const Fixture f({{"/splashscreen.html", "SPLASH"}, {"/x.js", "X"}});
  // The last fallback has no page to give, yet a path that leads to its own file is still
  // answered.
  EXPECT_FALSE(f.assets().find("/visualizer"));
  EXPECT_TRUE(f.assets().find("/splashscreen"));
}

TEST(PageLookup, CorruptStreamIsNotServed) {
  Fixture f({{"/index.html", "MAIN"}, {"/x.js", "X"}});
  f.entries_[0].size = 99;  // does not unpack to the recorded size
  EXPECT_FALSE(f.assets().get("/index.html"));
}

TEST(PageLookup, PercentDecode) {
  EXPECT_EQ(percent_decode("%2Fhome%2Fu%20x"), "/home/u x");
  // A cut-off or non-hexadecimal escape fails the whole text instead of being left as it stands.
  EXPECT_FALSE(percent_decode("%2"));
  EXPECT_FALSE(percent_decode("%G0"));
}

TEST(EmbeddedInterface, EveryCompiledInFileUnpacksAndPagesCarryTheGlobalHashes) {
  const auto& assets = embedded_assets();
  ASSERT_TRUE(assets.contains("/index.html"));
  ASSERT_TRUE(assets.contains("/splashscreen.html"));
  for (const auto& f : embedded_tables().files) {
    const auto bytes = assets.get(f.key);
    ASSERT_TRUE(bytes) << f.key;
    EXPECT_EQ(bytes->size(), f.size) << f.key;
  }
  const auto hashes = assets.script_hashes("/index.html");
  // With no hashes the loop below would check nothing and pass.
  ASSERT_FALSE(hashes.empty());
  for (const auto& h : hashes) {
    // Two quotes, the 7 characters of "sha256-" and 44 of base64 for a 32-byte digest make 53.
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u) << h;
  }
  EXPECT_EQ(assets.script_hashes("/splashscreen.html"), hashes);
  EXPECT_TRUE(assets.style_hashes("/index.html").empty());
}

}  // namespace
}  // namespace config
