/*
 * These tests run the embed generator as a separate process on a small folder of pages and look
 * into the C++ source it writes. Each test starts from an empty folder of its own, fills ui with
 * pages and puts any global script beside it. run() hands the paths to the generator, and the test
 * then searches out.cpp for the expected keys, namespace lines and hashes. csp_hash() works the
 * hashes out independently.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;

// Gives the hash source form of a Content-Security-Policy, quotes included. The hash covers the
// exact bytes of the text, so one added space or newline gives another value.
std::string csp_hash(const std::string& text) {
  // sodium_init() returns 0 the first time and 1 on later calls; a negative value is the failure.
  EXPECT_GE(sodium_init(), 0);
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// A file that cannot be opened reads as the empty text, so a missing output shows up as a failed
// search.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EmbedGen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("velms-embed-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ui/assets");
  }
  void TearDown() override { fs::remove_all(dir_); }
  int run(const std::string& extra = "") {
    // The shell splits this line, so extra may hold several arguments, and quotes inside it group
    // words: --namespace 'a b' arrives as two arguments, not three.
    const std::string cmd = std::string(VELMS_EMBED_GEN) + " " + (dir_ / "ui").string() + " " +
                            (dir_ / "out.cpp").string() + " " + extra + " 2>/dev/null";
    return std::system(cmd.c_str());
  }
  fs::path dir_;
};

TEST_F(EmbedGen, HashesInlineScriptsPerPageAndTheGivenGlobalScripts) {
  // The first script has a src, so its body must not be hashed; the second has an upper-case tag
  // and must still be found.
  std::ofstream(dir_ / "ui/index.html")
      << "<html><script type=\"module\" src=\"/assets/a.js\">ignored()</script>"
         "<SCRIPT>window.boot = 1;</SCRIPT><script></script></html>";
  std::ofstream(dir_ / "ui/splashscreen.html") << "<html><style nonce=\"__VELMS_STYLE_NONCE__\"></style></html>";
  std::ofstream(dir_ / "ui/assets/a.js") << "export {}";
  std::ofstream(dir_ / "bridge.js") << "(function(){})";
  ASSERT_EQ(run((dir_ / "bridge.js").string()), 0);
  const std::string out = read(dir_ / "out.cpp");
  EXPECT_NE(out.find(csp_hash("window.boot = 1;")), std::string::npos);
  EXPECT_EQ(out.find(csp_hash("ignored()")), std::string::npos);
  EXPECT_NE(out.find(csp_hash("(function(){})")), std::string::npos);
  for (const char* key : {"\"/index.html\"sv", "\"/splashscreen.html\"sv", "\"/assets/a.js\"sv"}) {
    EXPECT_NE(out.find(key), std::string::npos) << key;
  }
}

TEST_F(EmbedGen, NamesTheNamespaceItIsGivenAndRefusesOneThatIsNoName) {
  std::ofstream(dir_ / "ui/index.html") << "<html></html>";
  std::ofstream(dir_ / "bridge.js") << "(function(){})";
  struct Case {
    std::string args;
    int ok;
    const char* space;
  };
  const Case cases[] = {
      {(dir_ / "bridge.js").string(), 1, "embedded_files"},
      {std::string("--namespace development_files ").append((dir_ / "bridge.js").string()), 1, "development_files"},
      {"--namespace 9lives", 0, nullptr},
      {"--namespace 'a b'", 0, nullptr},
      {"--namespace ''", 0, nullptr},
  };
  for (const auto& c : cases) {
    // Without this, a case could pass on the output of the case before it.
    fs::remove(dir_ / "out.cpp");
    const int rc = run(c.args);
    EXPECT_EQ(rc == 0, c.ok == 1) << c.args;
    if (!c.ok) continue;
    const std::string out = read(dir_ / "out.cpp");
    EXPECT_NE(out.find(std::string("namespace ") + c.space + " {"), std::string::npos) << c.args;
    EXPECT_NE(out.find(std::string("}  // namespace ") + c.space + "\n"), std::string::npos) << c.args;
    // The global script is hashed whether or not a namespace is named before it.
    EXPECT_NE(out.find(csp_hash("(function(){})")), std::string::npos) << c.args;
  }
}

TEST_F(EmbedGen, RefusesAFolderWithoutMainPage) {
  std::ofstream(dir_ / "ui/splashscreen.html") << "<html></html>";
  EXPECT_NE(run(), 0);
}

}  // namespace
