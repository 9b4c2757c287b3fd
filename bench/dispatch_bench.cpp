// The shell's own part of one page command, without a web view: the page's message text through
// the pipeline's gates and the real dispatcher (get_bundle_dir) to the answer text handed to the
// message's reply, on one thread.
//
//   build/bench/dispatch_bench [calls]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/access.hpp"
#include "platform/serving/pipeline.hpp"
#include "shell/commands/table.hpp"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 200000;
  platform::CommandPipeline pipeline(config::access_table(), [](const std::string&, std::string) {});
  pipeline.set_command_handler(shell::make_invoke_handler(shell::ShellSeams{}));
  long answered = 0;
  const std::string message = R"({"id":7,"cmd":"get_bundle_dir","args":{}})";
  const auto t = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    pipeline.on_page_message("main", "app://localhost/index.html", message, [&](bool ok, std::string text) {
      if (ok && !text.empty()) ++answered;
    });
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  std::printf("page command through the pipeline and dispatcher: %.3f us each (%ld of %ld answered)\n", s * 1e6 / n,
              answered, n);
  return answered == n ? 0 : 1;
}
