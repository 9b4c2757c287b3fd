// The GTK3 + WebKitGTK 4.1 web-view adapter: the only code of the program that includes GTK or
// WebKit headers. Every GObject reference is held by GRef, every signal handler by a Signal
// that disconnects it; callbacks that arrive after teardown find a dead token and do nothing.

#include "platform/gtk/gtk_adapter.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/body_pipe.hpp"
#include "platform/core/log.hpp"
#include "platform/gtk/gtk_x_display.hpp"

namespace platform {
namespace {

// A strong GObject reference.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns.
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of our own (sinks a floating one).
  static GRef retain(T* p) {
    GRef r;
    r.p_ = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr;
    return r;
  }
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One connected signal handler; disconnected when this goes away.
class Signal {
 public:
  Signal(gpointer instance, const char* name, GCallback cb, gpointer data)
      : instance_(G_OBJECT(instance)), id_(g_signal_connect(instance, name, cb, data)) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
  }

 private:
  GObject* instance_;  // kept alive by the owner's GRef, which outlives this
  gulong id_;
};

// Connects each (signal, handler) pair on `instance`, all with the same data; kept in `into`, so
// they are disconnected together when the owner goes.
void connect_all(std::vector<std::unique_ptr<Signal>>& into, gpointer instance,
                 std::initializer_list<std::pair<const char*, GCallback>> handlers, gpointer data) {
  for (const auto& [name, callback] : handlers) into.push_back(std::make_unique<Signal>(instance, name, callback, data));
}

// A body too large to hold: the read end of the pipe start_body_pipe fills at the engine's pace.
GRef<GInputStream> streamed_body(std::vector<std::uint8_t> head, std::shared_ptr<BodyStream> rest,
                                 std::uint64_t rest_length) {
  const int fd = start_body_pipe(std::move(head), std::move(rest), rest_length);
  if (fd < 0) return {};
  return GRef<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));
}

// Shared with idle callbacks: null once the adapter is gone.
class GtkAdapter;

struct Token {
  AdapterEvents* events = nullptr;
  GtkAdapter* adapter = nullptr;
  std::atomic<bool> wake_pending{false};
};

// WebKit raises threads of its own in this process (those that take the web processes' messages)
// to real-time scheduling wherever the process may have it: run by root or with the right to, or
// granted by RealtimeKit. The engine's allocator guards its heaps with locks that spin, yielding,
// and a yield lets no ordinary thread in before a real-time one: such a thread spinning for a lock
// the main thread holds keeps the main thread off its core. On two loaded cores the main loop
// stood still for about a second that way, and with it every window's calls and events. The
// program has no real-time work, so the promotion is turned off for the whole process (threads
// already raised go back to normal scheduling) before the engine starts its web processes. An
// engine without that switch is left as it is.
bool keep_engine_threads_from_realtime() {
  void* const singleton = dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads9singletonEv");
  void* const set_enabled = dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads10setEnabledEb");
  if (!singleton || !set_enabled) return false;
  // WTF::RealTimeThreads::singleton() and its member setEnabled(bool), called as the ABI calls
  // them (the object as the first argument).
  using Singleton = void* (*)();
  using SetEnabled = void (*)(void*, bool);
  Singleton get = nullptr;
  SetEnabled set = nullptr;
  static_assert(sizeof get == sizeof singleton && sizeof set == sizeof set_enabled);
  std::memcpy(&get, &singleton, sizeof get);
  std::memcpy(&set, &set_enabled, sizeof set);
  void* const threads = get();
  if (!threads) return false;
  set(threads, false);
  return true;
}

// The engine's web and network processes raise threads of their own to real-time scheduling in
// the same way, and the switch above does not reach them: they are separate programs. A process
// may take a real-time policy with the capability to raise priorities (root has it) or within its
// real-time priority limit, so before the engine starts them the program gives both up for itself
// and everything it starts: the capability leaves this thread's bounding, inheritable, permitted
// and effective sets (a started program's capabilities come from the first two), and the limit's
// soft value becomes 0. The program has no real-time work. False when some of that was refused.
bool keep_started_processes_from_realtime() {
  bool kept = true;
  // Refused (EPERM) without the capability to change the bounding set. What is left there counts
  // only for root: a program root starts gets its bounding set, one a user starts gets nothing of it.
  ::prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  if (::geteuid() == 0 && ::prctl(PR_CAPBSET_READ, CAP_SYS_NICE, 0, 0, 0) == 1) kept = false;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) == 0) {
    const auto bit = static_cast<__u32>(CAP_TO_MASK(CAP_SYS_NICE));
    auto& word = data[CAP_TO_INDEX(CAP_SYS_NICE)];
    if ((word.inheritable | word.permitted | word.effective) & bit) {
      word.inheritable &= ~bit;
      word.permitted &= ~bit;
      word.effective &= ~bit;
      if (::syscall(SYS_capset, &header, data) != 0) kept = false;
    }
  } else {
    kept = false;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != 0) {
    limit.rlim_cur = 0;
    if (::setrlimit(RLIMIT_RTPRIO, &limit) != 0) kept = false;
  }
  return kept;
}

// The pages one web view has shown, for the replies of their messages. The engine hands a reply
// given after its page went (the view loaded another document) to a message the page that
// replaced it is waiting on, and a reply let go unanswered is given too (its answer nothing): the
// replies of a page that went are neither answered nor let go while the view lives, and go with
// the view. Main thread only.
struct PageLife {
  std::uint64_t load = 0;  // counts the documents the view has committed
  bool view_gone = false;
  std::vector<WebKitScriptMessageReply*> parked;  // replies of pages that went, unanswered

  // Lets go of the reply of a message the page of `load` posted.
  void release(WebKitScriptMessageReply* reply, std::uint64_t of_load) {
    if (!view_gone && of_load != load) {
      parked.push_back(reply);
      return;
    }
    webkit_script_message_reply_unref(reply);
  }
  // The view is gone: what it kept goes (the engine has no page left to give it to).
  void end() {
    view_gone = true;
    for (auto* reply : parked) webkit_script_message_reply_unref(reply);
    parked.clear();
  }
};

// The engine's reply object of one posted message. An answer goes back as a text alone, never as
// a script value: the engine reads a reply's value in a script context of its own, one it drops
// after some seconds unused and makes anew, and no script context the program holds stays that
// context. A value made in the message's context and given seconds later was read in another
// context than its own, and the context kept for it, by then kept only by the program, took a
// script VM of the engine down in this process when the reply went (the program crashed so, at
// answers 25 s late). The text travels as the reply's error message, which no script context
// carries: an answer as kPageAnswerMark and its text, which the page's bridge reads as the
// answer; an error as its text (one that starts with the mark gets a space before it). Nothing of
// the page's script values is kept past the message's signal. WebKit objects live on the main
// thread: an answer given elsewhere, and the last reference dropped elsewhere, are carried there.
// A reply answered after its page went (the page loaded again, the window closed) is not given:
// see PageLife; nothing here uses the web view.
class MessageReply {
 public:
  MessageReply(WebKitScriptMessageReply* reply, std::shared_ptr<PageLife> life)
      : reply_(webkit_script_message_reply_ref(reply)),
        life_(std::move(life)),
        load_(life_->load),
        main_(std::this_thread::get_id()) {}
  MessageReply(const MessageReply&) = delete;
  MessageReply& operator=(const MessageReply&) = delete;
  ~MessageReply() {
    if (std::this_thread::get_id() == main_) {
      life_->release(reply_, load_);
      return;
    }
    struct Held {
      WebKitScriptMessageReply* reply;
      std::shared_ptr<PageLife> life;
      std::uint64_t load;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, new Held{reply_, life_, load_},
        [](gpointer data) {
          auto* held = static_cast<Held*>(data);
          held->life->release(held->reply, held->load);
          delete held;
        });
  }

  // The first answer counts.
  static void answer(const std::shared_ptr<MessageReply>& self, bool ok, std::string text) {
    if (self->answered_.exchange(true)) return;
    if (std::this_thread::get_id() == self->main_) {
      self->send(ok, text);
      return;
    }
    struct Pending {
      std::shared_ptr<MessageReply> reply;
      bool ok;
      std::string text;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          p->reply->send(p->ok, p->text);
          return G_SOURCE_REMOVE;
        },
        new Pending{self, ok, std::move(text)}, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

 private:
  // Answers are JSON texts or plain messages: no NUL inside.
  void send(bool ok, const std::string& text) {
    if (life_->view_gone || life_->load != load_) return;  // its page went: kept unanswered
    const std::string_view mark = kPageAnswerMark;
    std::string message;
    message.reserve(text.size() + mark.size());
    if (ok) {
      message.append(mark);
    } else if (text.compare(0, mark.size(), mark) == 0) {
      message.push_back(' ');
    }
    message.append(text);
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

  WebKitScriptMessageReply* reply_;
  std::shared_ptr<PageLife> life_;
  std::uint64_t load_;
  std::thread::id main_;
  std::atomic<bool> answered_{false};
};

// A window's "#rrggbb" or "#rrggbbaa" background colour; false for any other text.
bool parse_background(const std::string& text, GdkRGBA* out) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  double parts[4] = {0, 0, 0, 1};
  for (std::size_t i = 1, n = 0; i < text.size(); i += 2, ++n) {
    int value = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    parts[n] = value / 255.0;
  }
  *out = GdkRGBA{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Paints the window in its page's background colour from its first frame on, before the web view
// has drawn anything (else the theme's white shows until the page's first paint).
void paint_window_background(GtkWidget* window, const GdkRGBA& colour) {
  auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gchar* css = g_strdup_printf("window { background-color: rgba(%d,%d,%d,%.3f); }", static_cast<int>(colour.red * 255 + 0.5),
                               static_cast<int>(colour.green * 255 + 0.5), static_cast<int>(colour.blue * 255 + 0.5),
                               colour.alpha);
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  g_free(css);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

struct GtkWindowRecord {
  GtkAdapter* adapter = nullptr;
  std::string label;
  GRef<GtkWidget> window;
  GRef<GtkWidget> view;
  GRef<WebKitUserContentManager> content;
  std::vector<std::unique_ptr<Signal>> signals;  // disconnected before the refs above drop
  int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
  bool destroyed = false;
  std::optional<WindowSettings> held;  // a hidden window whose view and page are still to come
  std::string held_uri;
  std::shared_ptr<PageLife> pages = std::make_shared<PageLife>();

  ~GtkWindowRecord() {
    signals.clear();
    if (!destroyed && window) gtk_widget_destroy(window.get());
    view = GRef<GtkWidget>();  // its page is closed with the window
    pages->end();
  }
};

class GtkAdapter final : public WebViewAdapter {
 public:
  GtkAdapter() : token_(std::make_shared<Token>()) {
    token_->adapter = this;
    // The main thread's queue is signalled through an eventfd the main loop watches: another
    // thread wakes it with one write, without taking the main loop's own lock.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ >= 0) wake_source_ = g_unix_fd_add(wake_fd_, G_IO_IN, &GtkAdapter::on_wake_fd, token_.get());
  }
  explicit GtkAdapter(GtkAdapterOptions options) : GtkAdapter() { options_ = std::move(options); }
  ~GtkAdapter() override {
    for (const auto& [id, source] : fd_watches_) g_source_remove(source);
    fd_watches_.clear();
    if (wake_source_) g_source_remove(wake_source_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    token_->events = nullptr;
    token_->adapter = nullptr;
    token_.reset();
    windows_.clear();  // signals disconnected first, then destroyed: nothing is reported
    graveyard_.clear();
    context_signals_.clear();
  }

  Status start() override {
    // WebKitGTK's DMA-BUF renderer shows blank windows on many graphics stacks; the user's own
    // choice wins.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    if (!gtk_init_check(nullptr, nullptr)) {
      return make_error("cannot open a display: no graphical session (DISPLAY or WAYLAND_DISPLAY) is available");
    }
    // After the toolkit's own (set when it opened the display), which ends the process at once.
    if (options_.on_display_lost) on_x_display_lost(options_.on_display_lost);
    return {};
  }

  Status setup_web_context(const WebContextSetup& setup) override {
    // Before the engine can start a process of its own.
    if (!keep_started_processes_from_realtime()) {
      log::line("[webview] the web engine's processes may run at real-time priority: "
                "the program could not give up its right to raise priorities");
    }
    setup_ = setup;
    const std::string id = setup.identifier.empty() ? std::string("webview") : setup.identifier;
    GRef<WebKitWebsiteDataManager> manager;
    if (setup.data_in_memory) {
      // Nothing of the web views reaches the disk, and the data folder there is not opened.
      manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    } else {
      gchar* data_dir = setup.data_directory.empty() ? g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr)
                                                     : g_strdup(setup.data_directory.c_str());
      gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
      manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
      g_free(data_dir);
      g_free(cache_dir);
    }
    context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context_) return make_error("the web-view context could not be created");
    // Made now: the engine is set up, and no web process has started yet.
    if (!keep_engine_threads_from_realtime()) {
      log::line("[webview] the web engine's threads may run at real-time priority: it has no switch for that");
    }
    // End-to-end automation, off unless the application's automation variable is "1":
    // WebKitWebDriver starts the program with its inspector server address; a session drives the
    // program's own windows.
    const char* wd = options_.automation_variable.empty() ? nullptr : std::getenv(options_.automation_variable.c_str());
    if (wd && std::string(wd) == "1") {
      automation_ = true;
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      context_signals_.push_back(std::make_unique<Signal>(context_.get(), "automation-started",
                                                          G_CALLBACK(&GtkAdapter::on_automation_started), this));
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (const auto& scheme : setup.uri_schemes) {
      webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkAdapter::on_scheme, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return {};
  }

  void run(AdapterEvents& events) override {
    events_ = &events;
    token_->events = &events;
    events.on_ready();
    if (!quit_requested_) {
      in_loop_ = true;
      gtk_main();
      in_loop_ = false;
    }
    token_->events = nullptr;
    events_ = nullptr;
  }

  void quit() override {
    quit_requested_ = true;
    if (in_loop_) gtk_main_quit();
  }

  void wake() override {
    if (token_->wake_pending.exchange(true)) return;
    if (wake_source_) {
      (void)::eventfd_write(wake_fd_, 1);
      return;
    }
    auto* box = new std::weak_ptr<Token>(token_);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto token = static_cast<std::weak_ptr<Token>*>(data)->lock();
          if (token) {
            token->wake_pending = false;
            if (token->events) token->events->on_wake();
          }
          return G_SOURCE_REMOVE;
        },
        box, [](gpointer data) { delete static_cast<std::weak_ptr<Token>*>(data); });
  }

  static gboolean on_wake_fd(gint fd, GIOCondition, gpointer data) {
    eventfd_t count = 0;
    (void)::eventfd_read(fd, &count);
    auto* token = static_cast<Token*>(data);
    token->wake_pending = false;
    if (token->events) token->events->on_wake();
    return G_SOURCE_CONTINUE;
  }

  // A watched descriptor is a source of its own: ready when the descriptor is, and ready at once,
  // without polling it, after a turn that left work behind (lines already read but not handled).
  // Its priority is below the toolkit's layout and drawing and the web engine's own work (its
  // messages from the pages run at G_PRIORITY_HIGH_IDLE): a descriptor that never runs dry would
  // otherwise be the only source the loop ever serves, and the pages' calls would wait behind it.
  static constexpr gint kWatchPriority = G_PRIORITY_HIGH_IDLE + 30;
  struct WatchSource {
    GSource base;
    gpointer tag;
    bool again;
    GtkAdapter* adapter;
    std::uint64_t id;
    std::function<WatchTurn()>* readable;
  };

  static gboolean watch_prepare(GSource* source, gint* timeout) {
    auto* w = reinterpret_cast<WatchSource*>(source);
    *timeout = w->again ? 0 : -1;
    return w->again ? TRUE : FALSE;
  }
  static gboolean watch_check(GSource* source) {
    auto* w = reinterpret_cast<WatchSource*>(source);
    if (w->again) return TRUE;
    return (g_source_query_unix_fd(source, w->tag) & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0 ? TRUE : FALSE;
  }
  static gboolean watch_dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* w = reinterpret_cast<WatchSource*>(source);
    w->again = false;
    const WatchTurn turn = (*w->readable)();
    if (turn == WatchTurn::again) w->again = true;
    if (turn != WatchTurn::stop) return G_SOURCE_CONTINUE;
    w->adapter->fd_watches_.erase(w->id);
    return G_SOURCE_REMOVE;
  }
  static void watch_finalize(GSource* source) {
    auto* w = reinterpret_cast<WatchSource*>(source);
    delete w->readable;
    w->readable = nullptr;
  }

  Result<std::uint64_t> watch_readable(int fd, WatchTurn first, std::function<WatchTurn()> readable) override {
    static GSourceFuncs funcs = {&GtkAdapter::watch_prepare, &GtkAdapter::watch_check, &GtkAdapter::watch_dispatch,
                                 &GtkAdapter::watch_finalize, nullptr, nullptr};
    const std::uint64_t id = next_fd_watch_++;
    GSource* source = g_source_new(&funcs, sizeof(WatchSource));
    auto* w = reinterpret_cast<WatchSource*>(source);
    w->tag = g_source_add_unix_fd(source, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    w->again = first == WatchTurn::again;
    w->adapter = this;
    w->id = id;
    w->readable = new std::function<WatchTurn()>(std::move(readable));
    g_source_set_priority(source, kWatchPriority);
    const guint attached = g_source_attach(source, nullptr);
    g_source_unref(source);  // the context holds it now
    if (attached == 0) return make_error("the main loop cannot watch this descriptor");
    fd_watches_.emplace(id, attached);
    return id;
  }

  void unwatch_readable(std::uint64_t watch) override {
    auto it = fd_watches_.find(watch);
    if (it == fd_watches_.end()) return;
    const guint source = it->second;
    fd_watches_.erase(it);
    g_source_remove(source);
  }

  Status create_window(const WindowCreate& create) override {
    if (!context_) return make_error("the web-view context is not set up");
    const WindowSettings& s = create.settings;
    auto rec = std::make_unique<GtkWindowRecord>();
    rec->adapter = this;
    rec->label = s.label;
    rec->window = GRef<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = GTK_WINDOW(rec->window.get());

    gtk_window_set_title(win, s.title.c_str());
    gtk_window_set_role(win, s.label.c_str());  // lets tools and tests find a window by label
    gtk_window_set_default_size(win, static_cast<int>(s.width), static_cast<int>(s.height));
    gtk_window_set_resizable(win, s.resizable);
    gtk_window_set_decorated(win, s.decorations);
    gtk_window_set_keep_above(win, s.always_on_top);
    gtk_window_set_keep_below(win, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
    gtk_window_set_deletable(win, s.closable);
    gtk_window_set_accept_focus(win, s.focusable);
    gtk_window_set_focus_on_map(win, s.focus);
    if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (s.x && s.y) gtk_window_move(win, static_cast<int>(*s.x), static_cast<int>(*s.y));
    if (s.min_width || s.min_height || s.max_width || s.max_height) {
      GdkGeometry g{};
      int mask = 0;
      if (s.min_width || s.min_height) {
        g.min_width = static_cast<int>(s.min_width.value_or(0));
        g.min_height = static_cast<int>(s.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (s.max_width || s.max_height) {
        g.max_width = static_cast<int>(s.max_width.value_or(G_MAXSHORT));
        g.max_height = static_cast<int>(s.max_height.value_or(G_MAXSHORT));
        mask |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(win, nullptr, &g, static_cast<GdkWindowHints>(mask));
    }
    if (create.icon.rgba && create.icon.width && create.icon.height) {
      GBytes* bytes = g_bytes_new_static(create.icon.rgba, create.icon.size());
      auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
          bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(create.icon.width),
          static_cast<int>(create.icon.height), static_cast<int>(create.icon.width * 4)));
      g_bytes_unref(bytes);
      gtk_window_set_icon(win, pixbuf.get());
    }

    GdkRGBA background{};
    const bool has_background = s.background_color && parse_background(*s.background_color, &background);
    if (s.background_color && !has_background) {
      log::linef("[webview] window \"{}\": background colour \"{}\" is not #rrggbb or #rrggbbaa; ignored", s.label, *s.background_color);
    }
    if (has_background) paint_window_background(rec->window.get(), background);

    // Shown before its web view exists: creating the view takes a while, the window need not wait.
    if (s.visible_on_all_workspaces) gtk_window_stick(win);
    if (s.maximized) gtk_window_maximize(win);  // before mapping: the window maps maximized
    if (s.fullscreen && s.fullscreen_monitor) {
      gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(rec->window.get()), static_cast<gint>(*s.fullscreen_monitor));
    } else if (s.fullscreen) {
      gtk_window_fullscreen(win);
    }
    if (s.visible) {
      gtk_widget_show(rec->window.get());
      gdk_display_flush(gtk_widget_get_display(rec->window.get()));  // map it now, not at the next loop turn
    }

    GtkWindowRecord* made = rec.get();
    connect_all(made->signals, made->window.get(),
                {{"delete-event", G_CALLBACK(&GtkAdapter::on_delete)},
                 {"destroy", G_CALLBACK(&GtkAdapter::on_destroy)},
                 {"focus-in-event", G_CALLBACK(&GtkAdapter::on_focus_in)},
                 {"focus-out-event", G_CALLBACK(&GtkAdapter::on_focus_out)},
                 {"configure-event", G_CALLBACK(&GtkAdapter::on_configure)}},
                made);
    windows_[s.label] = std::move(rec);
    if (!s.visible && !first_loads_.empty()) {
      // A hidden window's web view and page wait until the shown windows' first pages have
      // loaded: its web process then does not compete with theirs, nor making its view with
      // their start on this thread.
      made->held = s;
      made->held_uri = create.page_uri;
      return {};
    }
    attach_view(made, s);
    // A shown window's page loads at once (the window is already on screen); a hidden one's
    // from the loop.
    if (s.visible) {
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(made->view.get()), create.page_uri.c_str());
      first_loads_.push_back(s.label);
    } else {
      schedule_load(s.label, create.page_uri);
    }
    return {};
  }

  // The window's web view, with its page's scripts, message channels and settings.
  void attach_view(GtkWindowRecord* rec, const WindowSettings& s) {
    rec->content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The pages that run no script of their own are the scripts' block list (a list ended by null).
    std::vector<const gchar*> script_free;
    for (const auto& page : setup_.script_free_pages) script_free.push_back(page.c_str());
    script_free.push_back(nullptr);
    auto inject = [&](const std::string& source, bool every_page) {
      WebKitUserScript* us =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                 nullptr, every_page || script_free.size() == 1 ? nullptr : script_free.data());
      webkit_user_content_manager_add_script(rec->content.get(), us);
      webkit_user_script_unref(us);
    };
    for (const auto& script : setup_.user_scripts) inject(script, false);
    for (const auto& script : setup_.every_page_scripts) inject(script, true);
    if (setup_.window_script) {
      const std::string script = setup_.window_script(s.label);
      if (!script.empty()) inject(script, false);
    }
    if (options_.message_replies) {
      const std::string signal = "script-message-with-reply-received::" + setup_.message_handler;
      rec->signals.push_back(std::make_unique<Signal>(rec->content.get(), signal.c_str(),
                                                      G_CALLBACK(&GtkAdapter::on_replied_message), rec));
      webkit_user_content_manager_register_script_message_handler_with_reply(rec->content.get(),
                                                                             setup_.message_handler.c_str(), nullptr);
    } else {
      const std::string signal = "script-message-received::" + setup_.message_handler;
      rec->signals.push_back(std::make_unique<Signal>(rec->content.get(), signal.c_str(),
                                                      G_CALLBACK(&GtkAdapter::on_script_message), rec));
      webkit_user_content_manager_register_script_message_handler(rec->content.get(), setup_.message_handler.c_str());
    }
    if (const AnswerChannel& extra = options_.answer_channel; extra.answer && !extra.name.empty()) {
      const std::string answered = "script-message-with-reply-received::" + extra.name;
      rec->signals.push_back(std::make_unique<Signal>(rec->content.get(), answered.c_str(),
                                                      G_CALLBACK(&GtkAdapter::on_answered_message), rec));
      webkit_user_content_manager_register_script_message_handler_with_reply(rec->content.get(),
                                                                             extra.name.c_str(), nullptr);
    }

    rec->view = GRef<GtkWidget>::retain(GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", rec->content.get(),
        "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr)));
    WebKitWebView* view = WEBKIT_WEB_VIEW(rec->view.get());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
    if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
    // getUserMedia and the media recorder; each request is still the core's to grant.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // Under automation the capture devices are WebKit's mock ones: tests record a tone, no
    // microphone needed.
    if (automation_) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    GdkRGBA background{};
    if (s.background_color && parse_background(*s.background_color, &background)) {
      webkit_web_view_set_background_color(view, &background);
    }

    connect_all(rec->signals, rec->view.get(),
                {{"decide-policy", G_CALLBACK(&GtkAdapter::on_decide_policy)},
                 {"web-process-terminated", G_CALLBACK(&GtkAdapter::on_web_process_terminated)},
                 {"load-changed", G_CALLBACK(&GtkAdapter::on_load_changed)},
                 {"script-dialog", G_CALLBACK(&GtkAdapter::on_script_dialog)},
                 {"permission-request", G_CALLBACK(&GtkAdapter::on_permission_request)},
                 {"drag-data-received", G_CALLBACK(&GtkAdapter::on_drag_data_received)},
                 {"button-press-event", G_CALLBACK(&GtkAdapter::on_press_hides_tooltip)},
                 {"key-press-event", G_CALLBACK(&GtkAdapter::on_press_hides_tooltip)}},
                rec);

    gtk_container_add(GTK_CONTAINER(rec->window.get()), rec->view.get());
    // A window already on screen shows its view once its page has loaded (see on_load_changed):
    // a view mapped earlier makes the engine wait on this thread (up to half a second) for a first
    // frame that the page can only draw once this thread has answered its request. A hidden
    // window's view is shown at once: it is mapped only with its window.
    if (!s.visible) gtk_widget_show(rec->view.get());
  }

  // A held window's view is made and its page loads (nothing when none is held).
  void load_held(GtkWindowRecord* rec) {
    if (!rec || !rec->held) return;
    const WindowSettings s = std::move(*rec->held);
    rec->held.reset();
    attach_view(rec, s);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(rec->view.get()), rec->held_uri.c_str());
  }

  // A shown window's first page has loaded (or the window is gone): once none is still loading,
  // the held windows load theirs, from the loop.
  void first_load_over(const std::string& label) {
    const auto it = std::find(first_loads_.begin(), first_loads_.end(), label);
    if (it == first_loads_.end()) return;
    first_loads_.erase(it);
    if (!first_loads_.empty()) return;
    for (const auto& [held, rec] : windows_) {
      if (!rec->held) continue;
      on_loop(G_PRIORITY_DEFAULT_IDLE, {}, [label = held](GtkAdapter& a) { a.load_held(a.find(label)); });
    }
  }

  void schedule_load(const std::string& label, const std::string& uri) {
    on_loop(G_PRIORITY_DEFAULT_IDLE, {}, [label, uri](GtkAdapter& a) {
      if (auto* rec = a.find(label)) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(rec->view.get()), uri.c_str());
    });
  }

  // The window's view is shown after the bound, unless it is by then (or the window is gone).
  void show_view_later(GtkWindowRecord* rec) {
    on_loop(G_PRIORITY_DEFAULT, options_.view_shown_within, [label = rec->label, rec](GtkAdapter& a) {
      GtkWindowRecord* now = a.find(label);
      if (now && now == rec && now->view && !gtk_widget_get_visible(now->view.get())) gtk_widget_show(now->view.get());
    });
  }

  // Runs `fn` on the loop after `delay` (none: once the loop is idle at this priority), unless
  // the adapter has gone by then.
  void on_loop(gint priority, std::chrono::milliseconds delay, std::function<void(GtkAdapter&)> fn) {
    struct Later {
      std::weak_ptr<Token> token;
      std::function<void(GtkAdapter&)> fn;
    };
    const GSourceFunc run = [](gpointer data) -> gboolean {
      auto* later = static_cast<Later*>(data);
      auto token = later->token.lock();
      if (token && token->adapter) later->fn(*token->adapter);
      return G_SOURCE_REMOVE;
    };
    const GDestroyNotify drop = [](gpointer data) { delete static_cast<Later*>(data); };
    auto* later = new Later{token_, std::move(fn)};
    if (delay.count() <= 0) {
      g_idle_add_full(priority, run, later, drop);
    } else {
      const auto ms = std::min<std::chrono::milliseconds::rep>(delay.count(), G_MAXUINT);
      g_timeout_add_full(priority, static_cast<guint>(ms), run, later, drop);
    }
  }

  GtkWindowRecord* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  Status show_window(std::string_view label) override {
    auto* r = find(label);
    if (!r) return missing(label);
    load_held(r);
    gtk_widget_show(r->window.get());
    gtk_window_present(GTK_WINDOW(r->window.get()));
    return {};
  }
  Status hide_window(std::string_view label) override {
    auto* r = find(label);
    if (!r) return missing(label);
    gtk_widget_hide(r->window.get());
    return {};
  }
  Status destroy_window(std::string_view label) override {
    auto* r = find(label);
    if (!r) return missing(label);
    gtk_widget_destroy(r->window.get());  // "destroy" reports it and moves the record away
    return {};
  }
  Status maximize_window(std::string_view label) override {
    auto* r = find(label);
    if (!r) return missing(label);
    gtk_window_maximize(GTK_WINDOW(r->window.get()));
    return {};
  }
  Status set_window_title(std::string_view label, std::string_view title) override {
    auto* r = find(label);
    if (!r) return missing(label);
    gtk_window_set_title(GTK_WINDOW(r->window.get()), std::string(title).c_str());
    return {};
  }
  // GDK gives each monitor's geometry in application pixels and an integer scale; the physical
  // size and position are those times the scale.
  Result<std::vector<Monitor>> monitors() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return make_error("no display is open");
    std::vector<Monitor> list;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (!monitor) continue;
      GdkRectangle g{};
      gdk_monitor_get_geometry(monitor, &g);
      const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      list.push_back(Monitor{static_cast<std::uint32_t>(std::max(0, g.width * scale)),
                             static_cast<std::uint32_t>(std::max(0, g.height * scale)), g.x * scale, g.y * scale,
                             static_cast<double>(scale)});
    }
    return list;
  }
  Status set_window_position(std::string_view label, double x, double y) override {
    auto* r = find(label);
    if (!r) return missing(label);
    gtk_window_move(GTK_WINDOW(r->window.get()), static_cast<int>(x), static_cast<int>(y));
    return {};
  }
  // Wayland lets no client place its windows; X11 does.
  bool places_windows() const override {
    GdkDisplay* display = gdk_display_get_default();
    return display && std::string_view(G_OBJECT_TYPE_NAME(display)) != "GdkWaylandDisplay";
  }
  Status evaluate_script(std::string_view label, std::string_view script) override {
    auto* r = find(label);
    if (!r) return missing(label);
    if (!r->view) return {};  // no page yet: as before a page has loaded, nothing receives it
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(r->view.get()), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return {};
  }
  // The engine answers every evaluation, also one whose page or view goes away meanwhile (with an
  // error then); of its answer only a number is passed on.
  Status evaluate_script_then(std::string_view label, std::string_view script, ScriptDone ran) override {
    auto* r = find(label);
    if (!r || !r->view) {
      if (ran) ran(std::nullopt);
      return r ? Status{} : missing(label);
    }
    auto* done = new ScriptDone(std::move(ran));
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(r->view.get()), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<ScriptDone> fn(static_cast<ScriptDone*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          std::optional<double> number;
          if (value && jsc_value_is_number(value)) number = jsc_value_to_double(value);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          if (*fn) (*fn)(number);
        },
        done);
    return {};
  }

 private:
  static Status missing(std::string_view label) { return make_error("no window " + std::string(label)); }

  GtkWindowRecord* by_view(WebKitWebView* view) {
    for (auto& [label, rec] : windows_) {
      if (rec->view.get() == GTK_WIDGET(view)) return rec.get();
    }
    return nullptr;
  }

  // ---- signal handlers (main thread)

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    if (rec->adapter->events_) rec->adapter->events_->on_close_requested(rec->label);
    return TRUE;  // the core decides and destroys the window itself
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    GtkAdapter* self = rec->adapter;
    rec->destroyed = true;
    const std::string label = rec->label;
    auto it = self->windows_.find(label);
    if (it != self->windows_.end() && it->second.get() == rec) {
      // Freed later: we are inside the window's own destroy emission.
      self->graveyard_.push_back(std::move(it->second));
      self->windows_.erase(it);
      self->schedule_burial();
    }
    self->first_load_over(label);
    if (self->events_) self->events_->on_window_event(label, WindowEvent{WindowEvent::Kind::Destroyed});
  }

  // Frees the records of destroyed windows once the loop is idle again.
  void schedule_burial() {
    on_loop(G_PRIORITY_LOW, {}, [](GtkAdapter& a) { a.graveyard_.clear(); });
  }

  // A press hides the view's tooltip until the page names another: the control pressed may open a
  // dialog over itself, and the engine, which asks again only when the pointer moves, would
  // otherwise keep the control's tooltip drawn over that dialog.
  static gboolean on_press_hides_tooltip(GtkWidget* view, GdkEvent*, gpointer) {
    gtk_widget_set_has_tooltip(view, FALSE);
    return FALSE;
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    if (rec->adapter->events_) rec->adapter->events_->on_window_event(rec->label, WindowEvent{WindowEvent::Kind::Focused});
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    if (rec->adapter->events_) rec->adapter->events_->on_window_event(rec->label, WindowEvent{WindowEvent::Kind::Blurred});
    return FALSE;
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    if (e->x != rec->x || e->y != rec->y) {
      rec->x = e->x;
      rec->y = e->y;
      WindowEvent moved{WindowEvent::Kind::Moved};
      moved.x = e->x;
      moved.y = e->y;
      if (ev) ev->on_window_event(rec->label, moved);
    }
    if (e->width != rec->width || e->height != rec->height) {
      rec->width = e->width;
      rec->height = e->height;
      WindowEvent resized{WindowEvent::Kind::Resized};
      resized.width = e->width;
      resized.height = e->height;
      if (ev) ev->on_window_event(rec->label, resized);
    }
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationRequest req;
    req.window = rec->label;
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    req.uri = uri ? uri : "";
    req.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    req.user_gesture = webkit_navigation_action_is_user_gesture(action);
    const guint mods = webkit_navigation_action_get_modifiers(action);
    req.ctrl = (mods & GDK_CONTROL_MASK) != 0;
    req.shift = (mods & GDK_SHIFT_MASK) != 0;
    req.mouse_button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
    if (ev->on_navigation(req) == NavigationDecision::Deny) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    log::linef("[webview] the web process of window \"{}\" ended ({})", rec->label,
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
    rec->adapter->first_load_over(rec->label);
    if (rec->adapter->events_) rec->adapter->events_->on_page_gone(rec->label);
  }

  // A new document replaces the window's page: what the old page registered ends with it. The
  // load's end (also after a failed load, which the engine reports as finished too) tells that
  // the page is there.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) ++rec->pages->load;  // the replies of the page before are its own
    // A view that appears makes the engine draw the page at once, holding up the document's
    // parsing and its pictures' requests; shown at the load's end, its first frame holds the
    // whole page. A load that goes on has it shown a little after the page arrived all the same.
    if (!gtk_widget_get_visible(GTK_WIDGET(view))) {
      if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(view));
      if (event == WEBKIT_LOAD_COMMITTED) rec->adapter->show_view_later(rec);
    }
    if (event == WEBKIT_LOAD_FINISHED) rec->adapter->first_load_over(rec->label);
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev) return;
    if (event == WEBKIT_LOAD_COMMITTED) ev->on_page_gone(rec->label);
    if (event == WEBKIT_LOAD_FINISHED) ev->on_page_loaded(rec->label);
  }

  // alert() and confirm() go to the core (native dialogs); prompt() and the before-unload
  // question stay with the engine.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev) return FALSE;
    ScriptDialog d;
    d.window = rec->label;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT: d.kind = ScriptDialog::Kind::Alert; break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM: d.kind = ScriptDialog::Kind::Confirm; break;
      default: return FALSE;
    }
    const gchar* message = webkit_script_dialog_get_message(dialog);
    d.message = message ? message : "";
    // The page waits until the dialog is closed: the last copy of the answer path closes it,
    // answered or not.
    struct Held {
      WebKitScriptDialog* dialog;
      bool close = true;
      ~Held() {
        if (close) webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      }
    };
    auto held = std::shared_ptr<Held>(new Held{webkit_script_dialog_ref(dialog)});
    const bool confirm = d.kind == ScriptDialog::Kind::Confirm;
    const bool taken = ev->on_script_dialog(d, [held, confirm](bool accepted) {
      if (confirm) webkit_script_dialog_confirm_set_confirmed(held->dialog, accepted);
    });
    if (!taken) {
      held->close = false;  // the engine shows its own
      return FALSE;
    }
    return TRUE;
  }

  // Capture devices go to the core to decide; every other permission request is refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    MediaRequest m;
    m.window = rec->label;
    const gchar* uri = webkit_web_view_get_uri(view);
    m.origin = uri ? uri : "";
    bool media = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* user_media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      m.audio = webkit_user_media_permission_is_for_audio_device(user_media);
      m.video = webkit_user_media_permission_is_for_video_device(user_media) ||
                webkit_user_media_permission_is_for_display_device(user_media);
      media = true;
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      m.device_list = true;
      media = true;
    }
    if (media && ev && ev->on_media_request(m)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // Files dropped onto the page: reported, and the page receives the drop as usual.
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                                    guint, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev || !selection) return;
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return;
    std::vector<std::string> paths;
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (!paths.empty()) ev->on_files_dropped(rec->label, paths);
  }

  static PageMessage page_message(GtkWindowRecord* rec, JSCValue* value) {
    PageMessage msg;
    msg.window = rec->label;
    const gchar* origin = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(rec->view.get()));
    msg.origin = origin ? origin : "";
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (text) {
      msg.body = text;
      g_free(text);
    }
    return msg;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev) return;
    ev->on_page_message(page_message(rec, webkit_javascript_result_get_js_value(result)));
  }

  static gboolean on_replied_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    AdapterEvents* ev = rec->adapter->events_;
    if (!ev) {
      webkit_script_message_reply_return_error_message(reply, "the application has ended");
      return TRUE;
    }
    PageMessage msg = page_message(rec, value);
    auto box = std::make_shared<MessageReply>(reply, rec->pages);
    msg.reply = [box](bool ok, std::string text) { MessageReply::answer(box, ok, std::move(text)); };
    ev->on_page_message(std::move(msg));
    return TRUE;
  }

  static gboolean on_answered_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
    auto* rec = static_cast<GtkWindowRecord*>(data);
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string message = text ? text : "";
    g_free(text);
    std::string answer;
    try {
      answer = rec->adapter->options_.answer_channel.answer(rec->label, message);
    } catch (const std::exception& e) {
      webkit_script_message_reply_return_error_message(reply, e.what());
      return TRUE;
    }
    GRef<JSCValue> result = GRef<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkAdapter*>(data);
    auto req_ref = GRef<WebKitURISchemeRequest>::retain(request);
    if (!self->events_) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    SchemeRequest req;
    if (auto* rec = self->by_view(webkit_uri_scheme_request_get_web_view(request))) req.window = rec->label;
    req.scheme = webkit_uri_scheme_request_get_scheme(request);
    req.uri = webkit_uri_scheme_request_get_uri(request);
    if (const gchar* method = webkit_uri_scheme_request_get_http_method(request)) req.method = method;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer user) {
            static_cast<Headers*>(user)->emplace_back(name, value);
          },
          &req.headers);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[16384];
      for (;;) {
        gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        req.body.insert(req.body.end(), buf, buf + n);
      }
      g_object_unref(body);
    }
    std::weak_ptr<Token> token = self->token_;
    self->events_->on_scheme_request(std::move(req), [req_ref, token](SchemeResponse r) {
      if (token.expired()) return;
      GRef<GInputStream> stream;
      gint64 size = static_cast<gint64>(r.body.size());
      if (r.rest) {
        stream = streamed_body(std::move(r.body), std::move(r.rest), r.rest_length);
        size += static_cast<gint64>(r.rest_length);
      }
      if (!stream) {
        size = static_cast<gint64>(r.body.size());
        GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
        stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
      }
      auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
      webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status),
                                            r.reason.empty() ? nullptr : r.reason.c_str());
      if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(req_ref.get(), response.get());
    });
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkAdapter*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->setup_.identifier.empty() ? "webview" : self->setup_.identifier.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    self->automation_sessions_.push_back(GRef<WebKitAutomationSession>::retain(session));
    self->context_signals_.push_back(std::make_unique<Signal>(
        session, "create-web-view", G_CALLBACK(&GtkAdapter::on_automation_create_web_view), self));
    log::linef("[webview] automation session {} started", webkit_automation_session_get_id(session));
  }

  // The session's browsing context is the program's main window (else its first window):
  // tests drive the real windows, not new ones.
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkAdapter*>(data);
    GtkWindowRecord* rec = self->find("main");
    if (!rec && !self->windows_.empty()) rec = self->windows_.begin()->second.get();
    if (!rec) return nullptr;
    self->load_held(rec);
    gtk_widget_show(rec->window.get());
    return WEBKIT_WEB_VIEW(rec->view.get());
  }

  std::shared_ptr<Token> token_;
  int wake_fd_ = -1;
  guint wake_source_ = 0;
  std::map<std::uint64_t, guint> fd_watches_;  // descriptors the loop reads for the core
  std::uint64_t next_fd_watch_ = 1;
  bool automation_ = false;
  std::vector<GRef<WebKitAutomationSession>> automation_sessions_;
  AdapterEvents* events_ = nullptr;
  WebContextSetup setup_;
  GRef<WebKitWebContext> context_;
  std::vector<std::unique_ptr<Signal>> context_signals_;
  std::map<std::string, std::unique_ptr<GtkWindowRecord>> windows_;
  std::vector<std::unique_ptr<GtkWindowRecord>> graveyard_;
  std::vector<std::string> first_loads_;  // shown windows whose first page is loading
  bool quit_requested_ = false;
  bool in_loop_ = false;
  GtkAdapterOptions options_;
};

}  // namespace

std::unique_ptr<WebViewAdapter> make_gtk_adapter() { return std::make_unique<GtkAdapter>(); }

std::unique_ptr<WebViewAdapter> make_gtk_adapter(GtkAdapterOptions options) {
  return std::make_unique<GtkAdapter>(std::move(options));
}

}  // namespace platform
