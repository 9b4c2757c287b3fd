// The temporary image file: its name, and its exclusive creation.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "bridge_test_support.hpp"
#include "conversations/temp_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(TempFilePath, NameInTheTemporaryFolder) {
  const fs::path p = conversations::temp_file_path("image");
  EXPECT_EQ(p.parent_path(), fs::temp_directory_path());
  // The process id stands in decimal, then two hexadecimal parts. Here both are checked only for
  // their form, since the current clock is used.
  const std::regex form("velms_image_" + std::to_string(::getpid()) + "_[0-9a-f]+_[0-9a-f]+\\.tmp");
  EXPECT_TRUE(std::regex_match(p.filename().string(), form)) << p;
  EXPECT_FALSE(fs::exists(p));  // nothing is created
}

TEST(TempFilePath, TheClockReadingSeparatesNames) {
  const auto t = Clock::time_point{} + 1700000000s;
  const fs::path a = conversations::temp_file_path("image", t);
  const fs::path b = conversations::temp_file_path("image", t + 1ns);
  // The readings are 1700000000000000000 and 1700000000000000001 nanoseconds, the closest two that
  // can differ.
  EXPECT_NE(a, b);
  // 1700000000 s in nanoseconds, in hexadecimal without leading zeros.
  EXPECT_NE(a.filename().string().find("_17979cfe362a0000_"), std::string::npos) << a;
}

// A reading before the epoch goes into the name as 0 rather than as a negative or wrapped number.
// An empty prefix leaves its two underscores side by side.
TEST(TempFilePath, EmptyPrefixAndAClockBefore1970) {
  const fs::path p = conversations::temp_file_path("", Clock::time_point{} - 5s);
  const std::regex form("velms__" + std::to_string(::getpid()) + "_0_[0-9a-f]+\\.tmp");
  EXPECT_TRUE(std::regex_match(p.filename().string(), form)) << p;
}

class NewFile : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so each has its own folder object.
  bridge::testing::TempDir dir;
  // A file that cannot be opened also reads as an empty string, so this tells nothing about
  // whether an empty file exists.
  static std::string content(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
};

TEST_F(NewFile, WrittenWholeForTheUserAlone) {
  const fs::path p = dir.path() / "a.tmp";
  // The text is stored as given, with its "=" and without decoding.
  ASSERT_TRUE(conversations::write_new_file(p, "aGVsbG8=").ok());
  EXPECT_EQ(content(p), "aGVsbG8=");
  // The mask leaves the nine permission bits, which must be exactly 0600.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path empty = dir.path() / "empty.tmp";
  ASSERT_TRUE(conversations::write_new_file(empty, "").ok());
  // Unlike content(), file_size throws when the file is missing.
  EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(NewFile, APlantedFileOrLinkIsLeftAsItWas) {
  const fs::path planted = dir.path() / "planted.tmp";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the next
  // call.
  std::ofstream(planted) << "keep me";
  auto r = conversations::write_new_file(planted, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "File exists");
  EXPECT_EQ(content(planted), "keep me");

  const fs::path target = dir.path() / "target.txt";
  std::ofstream(target) << "target";
  const fs::path link = dir.path() / "link.tmp";
  fs::create_symlink(target, link);
  ASSERT_FALSE(conversations::write_new_file(link, "new").ok());
  EXPECT_EQ(content(target), "target");
  EXPECT_TRUE(fs::is_symlink(link));

  // A dangling link is not followed into creating its target either.
  const fs::path dangling = dir.path() / "dangling.tmp";
  fs::create_symlink(dir.path() / "nowhere.txt", dangling);
  ASSERT_FALSE(conversations::write_new_file(dangling, "new").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.txt"));
}

TEST_F(NewFile, AMissingFolderIsTheSystemsText) {
  // The parent folder is not created on the way.
  auto r = conversations::write_new_file(dir.path() / "missing" / "a.tmp", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "No such file or directory");
}

}  // namespace
