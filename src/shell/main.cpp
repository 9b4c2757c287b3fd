// The program's entry: the command-line arguments are not read (they are only passed on when
// the program restarts itself).

#include <exception>

#include "platform/gtk_adapter.hpp"
#include "platform/log.hpp"
#include "shell/app.hpp"

int main(int /*argc*/, char** argv) {
  try {
    shell::RunOptions options;
    options.adapter = [] { return platform::make_gtk_adapter(); };
    const platform::RunOutcome outcome = shell::run(std::move(options));
    if (outcome.restart) {
      const platform::Status st = shell::restart_process(argv);
      platform::log::line(st.error_text());
      return 101;
    }
    return outcome.exit_code;
  } catch (const std::exception& e) {
    platform::log::line(std::string("fatal error: ") + e.what());
  } catch (...) {
    platform::log::line("fatal error");
  }
  return 101;
}
