#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/access.hpp"
#include "config/security.hpp"
#include "platform/serving/scope.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velms-scope-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"home/.ssh", "home/.gnupg", "home/docs", "data/app", "res", "elsewhere"}) {
      fs::create_directories(root_ / d);
    }
    vars_.folders = {{"HOME", (root_ / "home").string()},
                     {"APPDATA", (root_ / "data/app").string()},
                     {"APPLOCALDATA", (root_ / "data/app").string()},
                     {"RESOURCE", (root_ / "res").string()}};
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string p(const char* rel) const { return (root_ / rel).string(); }

  fs::path root_;
  PathVars vars_;
};

TEST_F(ScopeTest, AssetScopeAllowsEverythingButTheKeyStores) {
  const PathScope scope(config::security_policy().asset_scope, vars_);
  fs::create_symlink(root_ / "home/.ssh", root_ / "elsewhere/link");
  struct Case { std::string path; bool allowed; };
  const Case cases[] = {
      {p("data/app/avatar.png"), true},
      {p("res/icon.png"), true},
      {p("elsewhere/voice.wav"), true},
      {"/etc/hostname", true},
      {p("home/.ssh/id_ed25519"), false},
      {p("home/.gnupg/private-keys-v1.d/x.key"), false},
      {p("home/docs/../.ssh/id_ed25519"), false},   // dot segments resolved
      {p("elsewhere/link/id_ed25519"), false},       // a link into a key store
      {"relative/path.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
}

TEST_F(ScopeTest, FileSystemScopeIsTheDataFolderPlusPicks) {
  PathScope scope(config::access_table().global_scopes.at("fs"), vars_);
  EXPECT_TRUE(scope.is_allowed(p("data/app")));
  EXPECT_TRUE(scope.is_allowed(p("data/app/settings/x.txt")));
  EXPECT_FALSE(scope.is_allowed(p("home/docs/letter.txt")));
  EXPECT_FALSE(scope.is_allowed(p("elsewhere/pick.pdf")));
  EXPECT_FALSE(scope.is_allowed(p("data/app/../other.txt")));

  scope.allow_file(p("elsewhere/pick.pdf"));
  EXPECT_TRUE(scope.is_allowed(p("elsewhere/pick.pdf")));
  EXPECT_FALSE(scope.is_allowed(p("elsewhere/pick.pdf2")));

  scope.allow_directory(p("home/docs"), false);
  EXPECT_TRUE(scope.is_allowed(p("home/docs/a.txt")));
  EXPECT_FALSE(scope.is_allowed(p("home/docs/sub/a.txt")));
  scope.allow_directory(p("home"), true);
  EXPECT_TRUE(scope.is_allowed(p("home/docs/sub/a.txt")));
  EXPECT_FALSE(scope.is_allowed(p("home/.ssh/id_rsa")));  // deny still wins over a picked folder
}

// What the scope grew by at run time, apart from the folders it was built with.
TEST_F(ScopeTest, GrantedCountsOnlyWhatWasPickedInThisRun) {
  PathScope scope(config::access_table().global_scopes.at("fs"), vars_);
  EXPECT_TRUE(scope.is_allowed(p("data/app/x.velm")));
  EXPECT_FALSE(scope.is_granted(p("data/app/x.velm")));
  EXPECT_FALSE(scope.is_granted(p("elsewhere/pick.velm")));

  scope.allow_file(p("elsewhere/pick.velm"));  // a save dialog's answer need not exist yet
  fs::create_symlink(root_ / "home/.ssh", root_ / "elsewhere/keys");
  scope.allow_directory(p("elsewhere"), true);
  EXPECT_TRUE(scope.is_granted(p("elsewhere/pick.velm")));
  EXPECT_TRUE(scope.is_granted(p("elsewhere/deeper/pick.velm")));
  EXPECT_FALSE(scope.is_granted(p("elsewhere/keys/id_rsa")));  // a link into a key store
  EXPECT_FALSE(scope.is_granted(p("elsewhere/../home/docs/a.txt")));
  EXPECT_FALSE(scope.is_granted("elsewhere/pick.velm"));
  EXPECT_FALSE(scope.is_granted(p("data/app/x.velm")));
}

// A path with a NUL or another control character is no picked path, whatever it starts with: the
// system would read it only up to the NUL, the check the rest of it as well.
TEST_F(ScopeTest, APathWithAControlCharacterIsNeverInTheScope) {
  PathScope scope(config::access_table().global_scopes.at("fs"), vars_);
  std::ofstream(p("elsewhere/pick.velm-backup")) << "backup";
  scope.allow_file(p("elsewhere/pick.velm-backup"));
  scope.allow_directory(p("elsewhere"), true);
  ASSERT_TRUE(scope.is_granted(p("elsewhere/pick.velm-backup")));
  for (const std::string& tail : {std::string("\0/../../../../etc/passwd", 24), std::string("\0", 1), std::string("\n"),
                                 std::string("\x1b[0m"), std::string("\x7f")}) {
    SCOPED_TRACE(tail.size());
    const std::string hostile = p("elsewhere/pick.velm-backup") + tail;
    EXPECT_FALSE(scope.is_granted(hostile));
    EXPECT_FALSE(scope.is_allowed(hostile));
  }
  EXPECT_FALSE(scope.is_allowed(p("data/app/x") + std::string("\0", 1)));
  // Nor does a pick with one grow the scope.
  scope.allow_file(p("home/docs/a.txt") + std::string("\0", 1));
  EXPECT_FALSE(scope.is_granted(p("home/docs/a.txt")));
}

TEST_F(ScopeTest, UnknownVariableMatchesNothing) {
  const PathScope scope(platform::ScopePatterns{{"$NOPE/**"}, {}}, vars_);
  EXPECT_FALSE(scope.is_allowed(p("home/docs/a.txt")));
}

}  // namespace
}  // namespace platform
