// Asks one window of a running program to close, as a window manager's close button does:
//   velms_x_close <pid> <role>
// Exit code 0 once WM_DELETE_WINDOW was sent, 1 when the window is not found within 10 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display_support.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velms_x_close <pid> <role>\n");
    return 2;
  }
  const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
  const std::string role = argv[2];
  auto x = velms_display::XSession::open();
  if (!x) return 1;
  std::optional<velms_display::XWindowInfo> window;
  velms_display::wait_until([&] { return (window = x->find_viewable(pid, role)).has_value(); },
                            std::chrono::seconds(10), std::chrono::milliseconds(50));
  if (!window) return 1;
  return x->send_close(window->id) ? 0 : 1;
}
