// Pastes a text into the focused window as a user would with Control+V, the text on the clipboard:
//   velms_x_paste <text>
// Exit code 0 once the window took the text, 1 when it did not ask for it within 10 s.
#include <cstdio>
#include <string>

#include "display_support.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velms_x_paste <text>\n");
    return 2;
  }
  auto x = velms_display::XSession::open();
  if (!x) return 1;
  return x->paste(argv[1]) ? 0 : 1;
}
