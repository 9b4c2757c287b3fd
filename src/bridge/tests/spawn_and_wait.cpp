// A stand-in for the program in tests of what becomes of its children when it dies: starts the
// command given as its arguments through the real launcher (standard output shared with its own),
// then waits until it is killed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::proc::ProcessCommand command{argv[1], std::vector<std::string>(argv + 2, argv + argc)};
  auto child = platform::proc::posix_launcher()->spawn(
      command, {platform::proc::Stdio::Null, platform::proc::Stdio::Inherit, platform::proc::Stdio::Inherit});
  if (!child.ok()) {
    std::fprintf(stderr, "spawn failed: %s\n", child.error_text().c_str());
    return 1;
  }
  for (;;) ::pause();
}
