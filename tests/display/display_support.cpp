/*
 * Drives a program under test from outside: starts it with a controlled environment, finds and
 * inspects its windows through X, and sends it keys, clipboard text and close requests. A Process
 * owns its child and the file that collects the child's stderr, and its destructor ends the one
 * and deletes the other. An XSession owns one X connection; its window ids come from windows_of
 * and go back into the calls for focus, pictures and closing. All sessions share one X error
 * handler and a locked set of their connections, by which the handler tells their errors from
 * others.
 */
#include "display_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace velms_display {

std::string velms_exe() {
  // An empty VELMS_EXE still counts as set and replaces the built-in path.
  if (const char* over = std::getenv("VELMS_EXE")) return over;
  return VELMS_EXE_PATH;
}

// ---- Process

std::unique_ptr<Process> Process::start(const Options& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The first '=' ends the name, so a value may hold more of them: "A=b=c" gives A the value
    // "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // No accessibility bus (as in harness.mjs): asked for its address over the session bus that
  // every display test shares, GTK and the web engine block for 25-30 s per call on a busy or
  // stuck at-spi-bus-launcher before the program writes its first line.
  env["NO_AT_BRIDGE"] = "1";
  env["AT_SPI_BUS_ADDRESS"] = "unix:path=/dev/null/no-accessibility-bus";
  // Applied after the defaults above, so a caller can remove or replace those too. Removal comes
  // before setting: a name in both lists ends up set.
  for (const auto& name : options.unset_env) env.erase(name);
  for (const auto& [k, v] : options.set_env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must be complete by now and outlive the spawn: a
  // later push_back could move the strings. The same holds for arg_strings and argv.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings{options.program};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::unique_ptr<Process> p(new Process());
  char path[] = "/tmp/velms-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  // mkstemp has created the file and written its name into path. The name is enough here, as the
  // child opens the file for itself.
  close(fd);
  // From here on a failed start deletes the file too, through the destructor of p.
  p->stderr_path_ = path;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened without O_CREAT, so it must exist before the spawn.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, path, O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  p->started_ = std::chrono::steady_clock::now();
  // posix_spawn does not search PATH: the program has to be given as a path.
  const int rc = posix_spawn(&p->pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return nullptr;
  return p;
}

Process::~Process() {
  if (pid_ > 0 && !exit_code_) kill_now();
  if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
}

// Polls every 5 ms. The child is looked at before the clock, so a zero timeout still makes one
// check. The result is kept in exit_code_ because a child can be reaped just once; later calls
// answer from there.
std::optional<int> Process::wait_for_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is told as a shell tells it: SIGKILL (9) gives 128 + 9 = 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::kill_now() {
  // Once the child is reaped its id may belong to another process, so no signal is sent after
  // exit_code_ is set. The wait after the signal reaps the child, which would otherwise stay a
  // zombie.
  if (pid_ <= 0 || exit_code_) return;
  ::kill(pid_, SIGKILL);
  (void)wait_for_exit(std::chrono::seconds(5));
}

std::string Process::stderr_text() const {
  // Reads the file afresh at each call, so it can be used while the program is still writing.
  std::ifstream in(stderr_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- X

bool XWindowInfo::has_state(const std::string& atom) const {
  for (const auto& s : net_wm_state) {
    if (s == atom) return true;
  }
  return false;
}

namespace {

// The X error handler is one for the whole process, and a test may run the toolkit (with a
// handler of its own) beside sessions used from other threads. So it is set once and never
// swapped: it swallows the errors of the sessions' own connections (windows that vanish while
// they are looked at) and hands every other to the handler that was there before.
std::mutex session_displays_m;
// A multiset: a connection closed while another opens may hand that one its address.
std::multiset<Display*> session_displays;
XErrorHandler handler_before = nullptr;

int session_x_errors(Display* d, XErrorEvent* e) {
  {
    // The lock covers just the lookup. The earlier handler runs without it, since it is foreign
    // code that may take its time or come back here.
    std::lock_guard lock(session_displays_m);
    if (session_displays.count(d) != 0) return 0;
  }
  return handler_before ? handler_before(d, e) : 0;
}

}  // namespace

struct XSession::Impl {
  Display* display = nullptr;
};

std::unique_ptr<XSession> XSession::open() {
  static std::once_flag installed;
  // Installing twice could make handler_before point to session_x_errors itself, and a foreign
  // connection's error would then recurse without end.
  std::call_once(installed, [] { handler_before = XSetErrorHandler(session_x_errors); });
  // A connection the server cannot take at once (its queue of connections full while a loaded
  // machine's other clients come and go) is refused at once: it is tried again for a while.
  Display* d = XOpenDisplay(nullptr);
  const char* name = std::getenv("DISPLAY");
  // Without a DISPLAY name there is no server to wait for, so the loop is skipped and the failure
  // is returned at once.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !d && name && *name && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d = XOpenDisplay(nullptr);
  }
  if (!d) return nullptr;
  {
    std::lock_guard lock(session_displays_m);
    session_displays.insert(d);
  }
  std::unique_ptr<XSession> s(new XSession());
  s->impl_ = std::make_unique<Impl>();
  s->impl_->display = d;
  return s;
}

XSession::~XSession() {
  if (!impl_ || !impl_->display) return;
  // Closed before it leaves the set, because closing still processes outstanding errors, which the
  // handler must recognise as a session's own.
  XCloseDisplay(impl_->display);
  std::lock_guard lock(session_displays_m);
  // Erasing through find removes one entry. Erasing by value would also drop a new connection that
  // was given the same address.
  session_displays.erase(session_displays.find(impl_->display));
}

namespace {

// Reads at most 1024 units of 32 bits, that is 4096 bytes. A property that is absent gives
// nullopt, but one of another type than asked for gives an empty vector and a count of 0, so
// callers check the count or emptiness as well.
std::optional<std::vector<unsigned char>> property(Display* d, Window w, const char* name, Atom type,
                                                   int* format_out = nullptr, unsigned long* count_out = nullptr) {
  // True means the atom is not created: a name the server does not know cannot be on a window.
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return std::nullopt;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1024, False, type, &actual, &format, &count, &after, &data) != Success ||
      actual == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands out 32-bit items as longs, whatever the size of a long. Where that is 8 bytes,
  // three atoms take 24 bytes, not 12.
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  std::vector<unsigned char> out(data, data + count * unit);
  XFree(data);
  if (format_out) *format_out = format;
  if (count_out) *count_out = count;
  return out;
}

std::optional<unsigned long> cardinal(Display* d, Window w, const char* name) {
  unsigned long count = 0;
  auto p = property(d, w, name, XA_CARDINAL, nullptr, &count);
  if (!p || count == 0) return std::nullopt;
  unsigned long v;
  std::memcpy(&v, p->data(), sizeof v);
  return v;
}

}  // namespace

// Collects the top two levels of the window tree, then keeps the windows that carry the given
// process id and a role. Frames and helper windows without these drop out. A window may vanish at
// any step; the failing query then skips it or leaves a field at its default.
std::vector<XWindowInfo> XSession::windows_of(pid_t pid) {
  Display* d = impl_->display;
  XSync(d, False);
  std::vector<XWindowInfo> out;
  Window root_return, parent_return, *children = nullptr;
  unsigned int n = 0;
  const Window root = DefaultRootWindow(d);
  std::vector<Window> candidates;
  if (XQueryTree(d, root, &root_return, &parent_return, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      candidates.push_back(children[i]);
      // Under a window manager the client sits one level down in its frame.
      Window r2, p2, *kids = nullptr;
      unsigned int m = 0;
      if (XQueryTree(d, children[i], &r2, &p2, &kids, &m)) {
        for (unsigned k = 0; k < m; ++k) candidates.push_back(kids[k]);
        if (kids) XFree(kids);
      }
    }
    if (children) XFree(children);
  }
  for (Window w : candidates) {
    auto wpid = cardinal(d, w, "_NET_WM_PID");
    if (!wpid || static_cast<pid_t>(*wpid) != pid) continue;
    auto role = property(d, w, "WM_WINDOW_ROLE", XA_STRING);
    if (!role || role->empty()) continue;
    XWindowInfo info;
    info.id = w;
    info.role.assign(role->begin(), role->end());
    while (!info.role.empty() && info.role.back() == '\0') info.role.pop_back();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) continue;
    info.viewable = attrs.map_state == IsViewable;
    info.width = attrs.width;
    info.height = attrs.height;
    Window child;
    // Asks for the window's own corner in root coordinates, because the position in attrs is
    // relative to the parent, which may be a frame.
    XTranslateCoordinates(d, w, root, 0, 0, &info.x, &info.y, &child);
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      info.title = name;
      XFree(name);
    }
    unsigned long count = 0;
    if (auto states = property(d, w, "_NET_WM_STATE", XA_ATOM, nullptr, &count)) {
      for (unsigned long i = 0; i < count; ++i) {
        Atom a;
        // The stride is sizeof(long), matching how property() returns 32-bit items.
        std::memcpy(&a, states->data() + i * sizeof(long), sizeof a);
        if (char* an = XGetAtomName(d, a)) {
          info.net_wm_state.emplace_back(an);
          XFree(an);
        }
      }
    }
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", True);
    if (motif != None) {
      unsigned long n_items = 0;
      if (auto hints = property(d, w, "_MOTIF_WM_HINTS", motif, nullptr, &n_items); hints && n_items >= 3) {
        long v[3];
        std::memcpy(v, hints->data(), sizeof v);
        // Bit 2 of the flags says that the third item is valid. Flags 2 with a third item of 0
        // store 0, a request for no decorations, while a clear bit leaves the field unset.
        if (v[0] & 2) info.motif_decorations = static_cast<unsigned long>(v[2]);  // MWM_HINTS_DECORATIONS
      }
    }
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &hints, &supplied)) {
      // The flags tell which sizes the program supplied; the others stay empty instead of taking
      // meaningless numbers.
      if (hints.flags & PMinSize) info.min_size = std::make_pair(hints.min_width, hints.min_height);
      if (hints.flags & PMaxSize) info.max_size = std::make_pair(hints.max_width, hints.max_height);
    }
    out.push_back(std::move(info));
  }
  XSync(d, False);
  return out;
}

// Gives the first match in the order of windows_of, mapped or not; find_viewable skips those that
// are not on screen.
std::optional<XWindowInfo> XSession::find(pid_t pid, const std::string& role) {
  for (auto& w : windows_of(pid)) {
    if (w.role == role) return w;
  }
  return std::nullopt;
}

std::optional<XWindowInfo> XSession::find_viewable(pid_t pid, const std::string& role) {
  for (auto& w : windows_of(pid)) {
    if (w.role == role && w.viewable) return w;
  }
  return std::nullopt;
}

// Asks the program to close the window, as a window manager does, so its own close handling runs.
// True means that the event was sent, not that the window went.
bool XSession::send_close(unsigned long window) {
  Display* d = impl_->display;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool ok = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
  XFlush(d);
  return ok;
}

bool XSession::focus(unsigned long window) {
  Display* d = impl_->display;
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  // Waits until the server has dealt with the request, so that keys sent next find the focus
  // already moved.
  XSync(d, False);
  return true;
}

namespace {

// The window's pixels as the X server holds them now; null when it cannot be read (gone, or not
// mapped yet). Freed with XDestroyImage.
XImage* window_image(Display* d, unsigned long window) {
  XWindowAttributes attrs{};
  XImage* image = nullptr;
  // XGetImage fails with an X error on a window that is not viewable, so that is ruled out first.
  if (XGetWindowAttributes(d, window, &attrs) && attrs.map_state == IsViewable && attrs.width > 0 && attrs.height > 0) {
    image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  }
  XSync(d, False);
  return image;
}

}  // namespace

std::optional<std::uint64_t> XSession::fingerprint(unsigned long window) {
  XImage* image = window_image(impl_->display, window);
  if (!image) return std::nullopt;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over every pixel
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // The multiplier is odd, so each step is reversible: two pictures of one size that differ in
      // a single pixel cannot give the same number.
      h = (h ^ XGetPixel(image, x, y)) * 1099511628211ull;
    }
  }
  XDestroyImage(image);
  return h;
}

std::optional<double> XSession::light_share(unsigned long window) {
  XImage* image = window_image(impl_->display, window);
  if (!image) return std::nullopt;
  long light = 0, all = 0;
  // Every fourth pixel of every fourth row is plenty for a share.
  for (int y = 0; y < image->height; y += 4) {
    for (int x = 0; x < image->width; x += 4) {
      const unsigned long p = XGetPixel(image, x, y);
      // Scales a channel to 0..255 whatever its width. For the mask 0xf800 the shift is 11 and max
      // is 31: a value of 28 gives 28 * 255 / 31 = 230, not light, and 29 gives 238, light. A zero
      // mask must return early, as the shift loop would find no bit to stop at.
      const auto channel = [&](unsigned long mask) {
        if (mask == 0) return 0ul;
        int shift = 0;
        while (((mask >> shift) & 1ul) == 0) ++shift;
        const unsigned long max = mask >> shift;
        return ((p & mask) >> shift) * 255ul / max;
      };
      ++all;
      if (channel(image->red_mask) > 230 && channel(image->green_mask) > 230 && channel(image->blue_mask) > 230) ++light;
    }
  }
  XDestroyImage(image);
  return all > 0 ? std::optional<double>(static_cast<double>(light) / static_cast<double>(all)) : std::nullopt;
}

// Splits "Control_L+l" at the plus into two key names. All are looked up before the first is sent,
// so an unknown or empty name returns false with no key left down.
bool XSession::press(const std::string& chord) {
  Display* d = impl_->display;
  std::vector<KeyCode> keys;
  std::size_t start = 0;
  while (start <= chord.size()) {
    const std::size_t plus = chord.find('+', start);
    const std::string name = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) return false;
    keys.push_back(code);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Pressed in the order written and released in reverse, so a modifier is held around the key it
  // modifies.
  for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

// X stores no clipboard text: the owner of the selection hands it over on request. So this makes a
// window to own it, presses the paste keys and serves the requests itself until the text is
// fetched.
bool XSession::paste(const std::string& text) {
  Display* d = impl_->display;
  const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  XSetSelectionOwner(d, clipboard, owner, CurrentTime);
  bool handed = false;
  // Ownership is confirmed before the keys go out, as the paste would otherwise fetch some other
  // program's text.
  if (XGetSelectionOwner(d, clipboard) == owner && press("Control_L+v")) {
    // Answers the requests for the clipboard until its text was handed over, or for 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handed && std::chrono::steady_clock::now() < deadline) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // Older clients may leave the property unset; by convention the target's name then serves
        // as the property.
        reply.xselection.property = req.property == None ? req.target : req.property;
        // A client may first ask which forms are on offer. That answer does not count as handing
        // over, so the loop goes on until the text itself is requested.
        if (req.target == targets) {
          const Atom offered[] = {targets, utf8, XA_STRING};
          XChangeProperty(d, req.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
        } else if (req.target == utf8 || req.target == XA_STRING) {
          XChangeProperty(d, req.requestor, reply.xselection.property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          handed = true;
        } else {
          // An unset property in the reply tells the client that this form is refused.
          reply.xselection.property = None;
        }
        // Sent after the property is written, because the client reads it as soon as this event
        // arrives.
        XSendEvent(d, req.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
      if (!handed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  XSetSelectionOwner(d, clipboard, None, CurrentTime);
  XDestroyWindow(d, owner);
  XSync(d, False);
  return handed;
}

// Reads every process's parent from /proc once, then walks down from root. The result is a
// snapshot without root itself; a process started during the reading may be absent.
std::vector<pid_t> descendant_processes(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ')' ends it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) S 7" the rest is " S 7", which gives state S and parent 7.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid) children[ppid].push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found;
  for (std::vector<pid_t> todo{root}; !todo.empty();) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (const pid_t child : children[pid]) {
      found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

// Tries for about 2 s (40 times 50 ms), since a process that is still writing there can make a
// removal fail. A directory that does not exist counts as removed; after the last try it returns
// without an error.
void remove_tree(const std::filesystem::path& dir) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the predicate runs at least once even with a zero timeout, and
    // once more after the last sleep. The wait can therefore outlast the timeout by an interval
    // and the predicate's own time.
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace velms_display
