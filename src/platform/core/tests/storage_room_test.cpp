#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/storage_room.hpp"

namespace {

using platform::storage_room;

// A disk whose only existing folder is `/disk`: f_bavail blocks of 4096 bytes free there.
platform::StatFs disk(unsigned long blocks, std::vector<std::string>* asked = nullptr) {
  // Holds the bare pointer, so the caller's vector must outlive the returned function.
  return [blocks, asked](const char* path, struct statvfs* out) {
    if (asked) asked->push_back(path);
    if (std::string(path) != "/disk") {
      // ENOENT is the failure that sends the search on to the parent folder.
      errno = ENOENT;
      return -1;
    }
    *out = {};
    out->f_frsize = 4096;
    out->f_bavail = blocks;
    return 0;
  };
}

TEST(StorageRoom, EnoughOnlyFromTheNeededRoomOn) {
  constexpr std::uint64_t needed = 8 * 4096;
  struct Case {
    unsigned long blocks;
    bool enough;
  };
  // 7 blocks are 28672 bytes, short of the 32768 needed; 8 blocks match it exactly, and that is
  // enough.
  for (const Case c : {Case{0, false}, Case{7, false}, Case{8, true}, Case{1000, true}}) {
    auto room = storage_room("/disk", needed, disk(c.blocks));
    ASSERT_TRUE(room.ok()) << room.error_text();
    EXPECT_EQ(room->free_bytes, c.blocks * 4096ull);
    EXPECT_EQ(room->enough(), c.enough) << c.blocks;
  }
}

TEST(StorageRoom, AFolderNotMadeYetIsCheckedOnItsNearestParent) {
  std::vector<std::string> asked;
  auto room = storage_room("/disk/data/app.velms.desktop", 4096, disk(1, &asked));
  ASSERT_TRUE(room.ok());
  // The result names the folder asked for, though the figures come from /disk.
  EXPECT_EQ(room->folder, "/disk/data/app.velms.desktop");
  EXPECT_TRUE(room->enough());
  EXPECT_EQ(asked, (std::vector<std::string>{"/disk/data/app.velms.desktop", "/disk/data", "/disk"}));
}

TEST(StorageRoom, AnotherFailureIsAnError) {
  // EACCES does not count as a folder yet to be made, so it comes back as an error.
  auto denied = [](const char*, struct statvfs*) {
    errno = EACCES;
    return -1;
  };
  auto room = storage_room("/disk/x", 1, denied);
  ASSERT_FALSE(room.ok());
  EXPECT_EQ(room.error_text(), "cannot check the free space at /disk/x: Permission denied");
}

TEST(StorageRoom, TheRealDiskAnswers) {
  // With 0 bytes needed, this passes however full the disk is.
  auto room = storage_room(testing::TempDir(), 0);
  ASSERT_TRUE(room.ok()) << room.error_text();
  EXPECT_TRUE(room->enough());
}

TEST(StorageRoom, TheWebDataFolderFollowsTheDataHome) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  // Copied because a later setenv may invalidate getenv's pointer; old_data then only tells
  // whether the variable was set.
  const std::string saved_data = old_data ? old_data : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(platform::web_data_folder("app.id"), "/x/data/app.id");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/ada", 1);
  EXPECT_EQ(platform::web_data_folder("app.id"), "/home/ada/.local/share/app.id");
  if (old_data) setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(StorageRoom, MebibytesRoundUp) {
  EXPECT_EQ(platform::mebibytes(0), "0");
  EXPECT_EQ(platform::mebibytes(1), "1");
  EXPECT_EQ(platform::mebibytes(platform::kWebDataRoom), "32");
}

}  // namespace
