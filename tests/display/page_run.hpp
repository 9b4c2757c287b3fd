#pragma once
// Runs the framework in this process with one embedded page shown in a set of windows: the real
// GTK adapter and web views, the program's plugins and its command dispatcher. Each page reports
// back through the command "report"; the run ends when every window has reported, or with exit
// code 3 when the time limit passes first.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.hpp"
#include "shell/framework.hpp"

namespace velms_display {

struct PageRun {
  std::string page;                  // the HTML served as /index.html
  std::vector<std::string> windows;  // window labels, each loading the page
  // Takes a call before the dispatcher does; returns true when it answered it.
  std::function<bool(platform::Invocation&)> handle;
  std::chrono::seconds limit{90};
  shell::FrameworkSeams seams;  // as the program's plugins get them (no native dialogs by default)
};

struct PageRunOutcome {
  int exit_code = 0;
  std::map<std::string, nlohmann::json> reports;  // by window label
  std::string error;                              // set when the application could not be built
};

PageRunOutcome run_pages(PageRun run);

// The asset-protocol address of an absolute path.
std::string asset_url(const std::string& path);

void replace_all(std::string& s, const std::string& from, const std::string& to);

}  // namespace velms_display
