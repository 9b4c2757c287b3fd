#pragma once
// Runs the framework in this process with one embedded page shown in a set of windows: the real
// GTK adapter and web views, the program's plugins and its command dispatcher. Each page reports
// back through the command "report"; the run ends when every window has reported, or with exit
// code 3 when the time limit passes first.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.hpp"
#include "platform/plugins/plugin_dialog.hpp"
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

// What kept the run from its end, or an empty text when there was nothing: the error of the run,
// its exit code with every window's report, or the "failed" report of the window `label`.
std::string run_failure(const PageRunOutcome& out, const std::string& label = "main");

// The page's head up to its script's first lines: the bridge as `V`, `now()` in milliseconds and
// `sleep(ms)`; `rest` goes on from there, in the script.
std::string page_with_head(std::string_view rest);

// "ping", the page's own command that the backend never sees, answered at once; false for another.
bool answered_ping(platform::Invocation& call);

// The value at share `p` (0 to 1) of `v` in order: 0.5 the median, 1 the largest; 0 when empty.
double percentile(std::vector<double> v, double p);

// The asset-protocol address of an absolute path.
std::string asset_url(const std::string& path);

void replace_all(std::string& s, const std::string& from, const std::string& to);

// The page's alert() and confirm() as dialogs that stay open until close_all(), or, with
// `close_after` and `app` set, until that much time has passed (closed on the main thread). While
// one is open the page that opened it runs nothing. The file dialogs answer at once, cancelled.
struct HeldAlerts final : platform::DialogBackend {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void(bool)>> open_alerts;
  std::function<std::optional<std::chrono::milliseconds>(const std::string& text)> close_after;
  std::shared_ptr<platform::AppHandle> app;  // where the timed ones are closed (set under `m`)
  std::vector<std::thread> timed;
  int opened = 0;  // the dialogs opened so far (under `m`)
  int open_now = 0;  // which of them is open now, 0 for none (under `m`)
  ~HeldAlerts() override;
  void open(const platform::OpenDialogRequest&, std::function<void(std::vector<std::string>)> done) override;
  void save(const platform::SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) override;
  void message(const platform::MessageDialogRequest& r, std::function<void(bool)> done) override;
  // Whether a dialog that stays open is open within `limit`.
  bool wait_open(std::chrono::seconds limit);
  // Closes (accepts) every dialog open now.
  void close_all();
  // The number of the dialog open now (1 for the first opened), 0 while none is: two equal
  // non-zero readings mean the same dialog stayed open between them.
  int open_dialog();
};

}  // namespace velms_display
