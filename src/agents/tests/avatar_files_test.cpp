// Cropped avatars: the strict base64 reader, the folder that must be this user's own, and files
// that are always new.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agents/avatar_files.hpp"
#include "dispatch/guards.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A case with an empty `error` must decode, so the empty input, whose two texts are both empty,
// counts as a success.
struct Base64Case {
  std::string input;
  std::string decoded;  // when it decodes
  std::string error;    // the decoder's text, empty when it decodes
};

TEST(Base64, StrictStandardAlphabetWithCanonicalPadding) {
  // Symbols are reported by byte value and offset from zero, so the two-byte character at the end
  // gives 195, its first byte 0xc3. The last symbol may hold no stray bits: in "QR==" the R is 17,
  // binary 010001, and a single byte uses only its top two bits, so the remaining 0001 is refused.
  // In "QUJ=" the J is 9, binary 001001, and its low 01 is left over. Five symbols are a wrong
  // length because a lone sixth-bit group cannot fill a byte, but a bad symbol in that place is
  // reported first.
  const Base64Case cases[] = {
      {"", "", ""},
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"QUJD", "ABC", ""},
      {"QUJDRA==", "ABCD", ""},
      {"+/+/", "\xfb\xff\xbf", ""},
      // A data-URL prefix is refused at its first character that is no symbol.
      {"data:image/png;base64,QUJD", "", "Invalid symbol 58, offset 4."},
      {"QQ", "", "Invalid padding"},
      {"QQ=", "", "Invalid padding"},
      {"QUJ", "", "Invalid padding"},
      {"QUJDR", "", "Invalid input length: 5"},
      {"QUJD\n", "", "Invalid symbol 10, offset 4."},
      {"QU JD", "", "Invalid symbol 32, offset 2."},
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "", "Invalid last symbol 74, offset 2."},
      {"QQ=A", "", "Invalid symbol 61, offset 2."},
      {"=QQ=", "", "Invalid symbol 61, offset 0."},
      {"Q===", "", "Invalid symbol 61, offset 1."},
      {"QQ==QQ==", "", "Invalid symbol 61, offset 2."},
      {"-_==", "", "Invalid symbol 45, offset 0."},
      {"QUJD\xc3\xa9", "", "Invalid symbol 195, offset 4."},
  };
  for (const auto& c : cases) {
    const auto r = agents::decode_base64(c.input);
    if (c.error.empty()) {
      // This has to stop the test on failure, because the next line reads the decoded value, which
      // exists only on success.
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error_text();
      EXPECT_EQ(std::string(r->begin(), r->end()), c.decoded) << c.input;
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      // The whole text is compared, because it reaches the page behind the "Invalid base64: "
      // prefix.
      EXPECT_EQ(r.error_text(), c.error) << c.input;
    }
  }
}

TEST(Base64, MillisecondsSinceTheEpochAndZeroBefore) {
  using std::chrono::system_clock;
  // The last 456 microseconds are cut off, not rounded into the result.
  EXPECT_EQ(agents::unix_millis(system_clock::time_point(1'700'000'000'123'456us)), 1'700'000'000'123u);
  EXPECT_EQ(agents::unix_millis(system_clock::time_point(0us)), 0u);
  // Five seconds before the epoch would be -5000 ms; the result is unsigned, so it is held at zero
  // and does not wrap to a huge number.
  EXPECT_EQ(agents::unix_millis(system_clock::time_point(-5s)), 0u);
}

// Gives each test a root folder of its own and a store whose temp root and clock the test
// controls. File names are made from the clock, so a test knows beforehand which path a save will
// use.
class AvatarFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart, and the test's name keeps tests of one run
    // apart. A process id can come round again, so leftovers under the same name are removed
    // first.
    root_ = fs::temp_directory_path() / ("velms-avatars-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    store_.temp_root = root_ / "tmp";  // missing: made with its parents
    // Reads clock_ anew at each call, so a test moves time simply by changing the member.
    store_.now = [this] { return clock_; };
  }
  void TearDown() override {
    std::error_code ec;
    // The root must be writable and searchable again before its contents can go. Errors land in
    // `ec`, so the clean-up cannot throw out of the teardown.
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  fs::path folder() const { return store_.temp_root / "velms_avatars"; }
  // Opened as binary so that bytes such as \r\n come back untouched. A file that cannot be opened
  // reads as an empty string.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // lstat looks at the entry itself, so a link would show its own mode and not its target's. The
  // mask keeps the permission, set-id and sticky bits and drops the file type.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  fs::path root_;
  agents::AvatarStore store_;
  std::chrono::system_clock::time_point clock_{1'700'000'000'123ms};
};

// Decoding comes before any work on disk: after a bad text not even the temp root exists.
TEST_F(AvatarFiles, AFailedDecodingCreatesNoFolder) {
  for (const char* bad : {"data:image/png;base64,iVBORw0KGgo=", "QQ", "QUJDR", "QR=="}) {
    const auto r = agents::save_cropped_avatar(bad, store_);
    ASSERT_FALSE(r.ok()) << bad;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.error_text().rfind("Invalid base64: ", 0), 0u) << r.error_text();
    EXPECT_FALSE(fs::exists(store_.temp_root)) << bad;
  }
  EXPECT_EQ(agents::save_cropped_avatar("QQ", store_).error_text(), "Invalid base64: Invalid padding");
}

TEST_F(AvatarFiles, WritesTheBytesAsANewPrivateFileInAPrivateFolder) {
  const auto r = agents::save_cropped_avatar("iVBORw0KGgo=", store_);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(*r, (folder() / "cropped_1700000000123.png").string());
  EXPECT_EQ(contents(*r), "\x89PNG\r\n\x1a\n");
  // Exact modes: the owner alone may enter the folder, and the owner alone may read or write the
  // file.
  EXPECT_EQ(mode(folder()), 0700u);
  EXPECT_EQ(mode(*r), 0600u);
  // Recorded as written by the shell, for that purpose only.
  EXPECT_TRUE(dispatch::process_user_paths().written(agents::kCroppedAvatar, *r));
  EXPECT_FALSE(dispatch::process_user_paths().written("download", *r));
  // Being in the right folder is not enough. The record holds single paths, and this name was
  // never saved.
  EXPECT_FALSE(dispatch::process_user_paths().written(agents::kCroppedAvatar, folder() / "cropped_1.png"));

  // An empty text is an empty file.
  clock_ += 1ms;
  const auto empty = agents::save_cropped_avatar("", store_);
  ASSERT_TRUE(empty.ok()) << empty.error_text();
  EXPECT_EQ(*empty, (folder() / "cropped_1700000000124.png").string());
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

// The clock stands still between the saves, so the second finds its name taken and adds _1. Both
// contents are checked to show that the first file was not overwritten.
TEST_F(AvatarFiles, TwoSavesInOneMillisecondGiveTwoFiles) {
  const auto first = agents::save_cropped_avatar("QQ==", store_);
  const auto second = agents::save_cropped_avatar("Qg==", store_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*second, (folder() / "cropped_1700000000123_1.png").string());
  EXPECT_EQ(contents(*first), "A");
  EXPECT_EQ(contents(*second), "B");
  EXPECT_TRUE(dispatch::process_user_paths().written(agents::kCroppedAvatar, *second));
}

TEST_F(AvatarFiles, APlantedLinkInPlaceOfTheFileIsNeverFollowed) {
  fs::create_directories(folder());
  // Sets exactly 0700 whatever the umask left, so that the folder itself gives no reason to refuse
  // and only the link is under test.
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
  const fs::path victim = root_ / "victim.txt";
  std::ofstream(victim) << "keep";
  // The link sits at the very name the fixed clock will produce. It counts as a taken name, so the
  // save moves on to _1 and the target keeps its text.
  fs::create_symlink(victim, folder() / "cropped_1700000000123.png");
  const auto r = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(*r, (folder() / "cropped_1700000000123_1.png").string());
  EXPECT_EQ(contents(victim), "keep");
}

TEST_F(AvatarFiles, APlantedLinkInPlaceOfTheFolderIsRefused) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(store_.temp_root);
  // The link leads to a real folder, so a check that followed links would accept it. The empty
  // target afterwards shows that nothing was written through it.
  fs::create_directory_symlink(elsewhere, folder());
  const auto r = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Failed to create temp dir: " + folder().string() + " is a symbolic link");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A file in its place is no folder either.
  fs::remove(folder());
  std::ofstream(folder()) << "x";
  EXPECT_EQ(agents::save_cropped_avatar("QQ==", store_).error_text(),
            "Failed to create temp dir: " + folder().string() + " is not a folder");
}

TEST_F(AvatarFiles, AnOpenFolderOfOursIsClosedAndADeletedOneMadeAgain) {
  fs::create_directories(folder());
  // Mode 0777 on a folder of this user's own is no reason to refuse: the save narrows it to 0700
  // and goes on.
  fs::permissions(folder(), fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(agents::save_cropped_avatar("QQ==", store_).ok());
  EXPECT_EQ(mode(folder()), 0700u);

  // The folder is looked for at every save and not remembered from the first, so one removed in
  // between is made again.
  fs::remove_all(folder());
  clock_ += 1ms;
  const auto again = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_TRUE(again.ok()) << again.error_text();
  EXPECT_TRUE(fs::is_regular_file(*again));
}

TEST_F(AvatarFiles, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
  fs::create_directories(folder());
  // Needs root, hence the skip above. The folder is otherwise ordinary, so ownership is what the
  // refusal turns on.
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  const auto r = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Failed to create temp dir: " + folder().string() + " belongs to another user");
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(AvatarFiles, AClockBefore1970NamesTheFileZero) {
  // One day before the epoch. The time is held at zero, which still gives a usable name.
  clock_ = std::chrono::system_clock::time_point(-86'400s);
  const auto r = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(fs::path(*r).filename(), "cropped_0.png");
}

// A full disk fails the write at once (a 0-byte file) or after some bytes went in: either way
// the new file is gone again and an earlier avatar stays.
TEST_F(AvatarFiles, AWriteOnAFullDiskLeavesNoFileBehind) {
  const auto kept = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_TRUE(kept.ok()) << kept.error_text();
  clock_ += 1ms;
  const std::string image = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // The image decodes to more than five bytes, so both rounds run out: the first before any byte,
  // the second after a short write.
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}}) {
    std::size_t left = room;
    // Stands in for the system's write. With room for 5 it passes 5 bytes on and returns 5; the
    // call for the rest then finds no room and fails with ENOSPC. `left` is captured by reference
    // and belongs to one round, so the function must be replaced before it is called again in the
    // next.
    store_.write = [&left](int fd, const void* data, std::size_t size) -> long {
      if (left == 0) {
        errno = ENOSPC;
        return -1;
      }
      const long w = ::write(fd, data, std::min(size, left));
      if (w > 0) left -= static_cast<std::size_t>(w);
      return w;
    };
    const auto r = agents::save_cropped_avatar(image, store_);
    ASSERT_FALSE(r.ok()) << room;
    EXPECT_EQ(r.error_text(), "Failed to write temp file: No space left on device");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    // The listing holds the earlier avatar alone, so no partial file remains under the new name or
    // a suffixed one.
    EXPECT_EQ(names, std::vector<std::string>{"cropped_1700000000123.png"}) << "room for " << room << " bytes";
    EXPECT_FALSE(dispatch::process_user_paths().written(agents::kCroppedAvatar, folder() / "cropped_1700000000124.png"));
  }
  EXPECT_EQ(contents(*kept), "A");
  // With room again, the next save takes the freed name.
  store_.write = nullptr;
  const auto again = agents::save_cropped_avatar("Qg==", store_);
  ASSERT_TRUE(again.ok()) << again.error_text();
  EXPECT_EQ(*again, (folder() / "cropped_1700000000124.png").string());
}

TEST_F(AvatarFiles, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(store_.temp_root);
  // Without the write right no folder can be made inside. Root ignores these bits, so the test is
  // skipped for it.
  fs::permissions(store_.temp_root, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  const auto r = agents::save_cropped_avatar("QQ==", store_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Failed to create temp dir: Permission denied");
}

}  // namespace
