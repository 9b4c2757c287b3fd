/*
 * Checks how the free space on a disk decides where web data is kept, with the free-space query
 * replaced by a lambda so that no real disk is asked. The fixture pins XDG_DATA_HOME, which makes
 * the expected folder a fixed text. The tests then compare the folder, the in-memory flag, the
 * page script and the line on standard error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "shell/web_storage.hpp"

namespace {

// Every folder's disk has `free` bytes left (in blocks of 1 MiB).
platform::StatFs disk_with(unsigned long mib) {
  return [mib](const char*, struct statvfs* out) {
    *out = {};
    // With blocks of 1 MiB the count of available blocks is the free space in MiB: disk_with(31)
    // shows up below as "freeMiB":31.
    out->f_frsize = 1024 * 1024;
    out->f_bavail = mib;
    return 0;
  };
}

class WebStorage : public testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("XDG_DATA_HOME");
    // Keeps an unset variable apart from an empty one, so that TearDown restores either state. The
    // value is copied because setenv may invalidate getenv's pointer.
    had_ = d != nullptr;
    if (d) saved_ = d;
    setenv("XDG_DATA_HOME", "/home/ada/.local/share", 1);
  }
  void TearDown() override {
    if (had_) setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(WebStorage, WithRoomTheDataStaysOnDiskInTheProgramsDataFolder) {
  // Exactly the needed 32 MiB still counts as enough; the next test takes 31.
  const auto start = shell::storage_for_start("app.velms.desktop", disk_with(32));
  EXPECT_EQ(start.web_data.folder, "/home/ada/.local/share/app.velms.desktop");
  EXPECT_FALSE(start.web_data.in_memory);
  EXPECT_EQ(start.page_script, "");
}

TEST_F(WebStorage, OnAFullDiskTheRunKeepsItInMemoryAndThePageIsTold) {
  testing::internal::CaptureStderr();
  const auto start = shell::storage_for_start("app.velms.desktop", disk_with(31));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(start.web_data.in_memory);
  EXPECT_EQ(start.page_script,
            "window.__VELMS_DISK_FULL__ = Object.freeze({\"folder\":\"/home/ada/.local/share/app.velms.desktop\","
            "\"freeMiB\":31,\"neededMiB\":32});");
  EXPECT_EQ(log,
            "[STORAGE] The disk is full: 31 MiB free where Velms keeps its data (/home/ada/.local/share/app.velms.desktop), "
            "32 MiB needed. Nothing is stored in this run.\n");
}

TEST_F(WebStorage, ACheckThatFailsKeepsTheDataOnDisk) {
  testing::internal::CaptureStderr();
  const auto start = shell::storage_for_start("app.velms.desktop", [](const char*, struct statvfs*) {
    // Fails the way statvfs does: -1, with the cause in errno.
    errno = EIO;
    return -1;
  });
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(start.web_data.in_memory);
  EXPECT_EQ(start.page_script, "");
  EXPECT_NE(log.find("cannot check the free space at /home/ada/.local/share/app.velms.desktop"), std::string::npos) << log;
}

}  // namespace
