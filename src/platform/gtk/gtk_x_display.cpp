#include "platform/gtk/gtk_x_display.hpp"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::function<void()>& lost_hook() {
  static std::function<void()> hook;
  return hook;
}

// Xlib ends the process when this returns; it does not return. The first thread to find the
// display gone runs the hook; any other waits for the process to end.
int on_io_error(Display*) {
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) {
    for (;;) ::pause();
  }
  try {
    if (auto& hook = lost_hook()) hook();
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(1);
}

}  // namespace

void on_x_display_lost(std::function<void()> hook) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  lost_hook() = std::move(hook);
  XSetIOErrorHandler(&on_io_error);
}

}  // namespace platform
