// The start-up bench's floors (started by velms_startup_bench, not run by hand):
//   startup_floor window   a plain GTK window, role "splashscreen", shown at once
//   startup_floor webkit   a maximized GTK window with a bare WebKit web view, role "main", that loads a
//                          trivial page; it writes "loaded <ns>" (the monotonic clock) to standard
//                          error when the load has finished
// The bench times the windows' mapping from outside, as it does for the program.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::fprintf(stderr, "loaded %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool webkit = argc > 1 && std::strcmp(argv[1], "webkit") == 0;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), webkit ? "main" : "splashscreen");
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 520);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (webkit) {
    gtk_window_maximize(GTK_WINDOW(window));  // as the program's main window
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body><p>floor</p></body></html>", "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
