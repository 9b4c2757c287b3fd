#pragma once
// Helpers for tests and benchmarks that run the real program: start build/velms with chosen
// environment variables, read its real X windows (found by their WM_WINDOW_ROLE, which the GTK
// adapter sets to the window's label) and close them as a window manager would.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velms_display {

// The program under test (set by CMake).
std::string velms_exe();

class Process {
 public:
  struct Options {
    std::string program = velms_exe();
    std::vector<std::string> args;
    std::map<std::string, std::string> set_env;  // added or replaced
    std::vector<std::string> unset_env;          // removed
  };
  // Starts the program; its standard error goes to a temporary file (see stderr_text()).
  static std::unique_ptr<Process> start(const Options& options);
  ~Process();  // kills the program if it still runs

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal for a signal), or none when it did not end in time.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  void kill_now();
  std::string stderr_text() const;
  std::chrono::steady_clock::time_point started_at() const { return started_; }

 private:
  Process() = default;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string stderr_path_;
  std::chrono::steady_clock::time_point started_;
};

struct XWindowInfo {
  unsigned long id = 0;
  std::string role;
  std::string title;
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;  // position on the root window, inner size
  std::vector<std::string> net_wm_state;    // e.g. "_NET_WM_STATE_MAXIMIZED_VERT"
  std::optional<unsigned long> motif_decorations;  // set when the window asks for a decoration set
  std::optional<std::pair<int, int>> min_size, max_size;

  bool has_state(const std::string& atom) const;
  // False only when the window asks the window manager for no frame.
  bool decorated() const { return !motif_decorations || *motif_decorations != 0; }
};

class XSession {
 public:
  // Opens $DISPLAY; none when there is no display.
  static std::unique_ptr<XSession> open();
  ~XSession();

  // The top-level windows of this process that carry a role.
  std::vector<XWindowInfo> windows_of(pid_t pid);
  std::optional<XWindowInfo> find(pid_t pid, const std::string& role);
  std::optional<XWindowInfo> find_viewable(pid_t pid, const std::string& role);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  bool send_close(unsigned long window);
  // Gives the window the keyboard focus, as a window manager does when it is clicked.
  bool focus(unsigned long window);
  // The share (0..1) of the window's pixels that are near white (each channel above 230), as the
  // X server holds them now; none when the window cannot be read (gone, or not mapped yet).
  std::optional<double> light_share(unsigned long window);
  // A fingerprint of the window's pixels as the X server holds them now: it changes when anything
  // drawn there changes. None when the window cannot be read.
  std::optional<std::uint64_t> fingerprint(unsigned long window);
  // Presses and releases one key or chord through the XTEST extension, keys named as X names
  // them and joined by "+" ("Control_L+l", "Return").
  bool press(const std::string& chord);
  // Puts the text on the clipboard, presses Control+V and hands the text to whoever asks for it
  // then; true once it was handed over (within 10 s). The focused field takes it whole, in one
  // step, where typed keys may be dropped while the toolkit makes a popup.
  bool paste(const std::string& text);

 private:
  XSession() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Removes a folder tree that the program's helper processes may still be writing into: it tries
// again for a while and never throws, so a test's clean-up cannot end the test binary.
void remove_tree(const std::filesystem::path& dir);

// The processes below `root` (its children, theirs, and so on), found through each process's
// parent id: a program's web engine processes, for one.
std::vector<pid_t> descendant_processes(pid_t root);

// Polls until the predicate holds or the time is up; returns whether it held.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(5));

}  // namespace velms_display
