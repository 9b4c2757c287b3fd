// Without a display the program ends with exit code 101 before any window exists.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "display_support.hpp"

namespace velms_display {
namespace {

using namespace std::chrono_literals;

TEST(NoDisplay, ExitsWith101AndSaysWhy) {
  Process::Options opts;
  opts.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  opts.set_env = {{"GDK_BACKEND", "x11,wayland"}};
  opts.args = {"--ignored-argument"};
  auto app = Process::start(opts);
  ASSERT_TRUE(app);
  const auto code = app->wait_for_exit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 101);
  const std::string err = app->stderr_text();
  EXPECT_THAT(err, ::testing::HasSubstr("error while building the application"));
  EXPECT_THAT(err, ::testing::HasSubstr("cannot open a display"));
}

}  // namespace
}  // namespace velms_display
