// The start-up bench's floors (started by velms_startup_bench, not run by hand):
//   startup_floor window   a plain GTK window, role "splashscreen", shown at once
//   startup_floor webkit   a maximized GTK window with a bare WebKit web view, role "main", that loads a
//                          trivial page; it writes "loaded <ns>" (the monotonic clock) to standard
//                          error when the load has finished
//   startup_floor webkit <folder> <page>
//                          the same window showing <folder>/<page> (pictures, scripts and styles
//                          from the folder or its public/ folder) through a scheme of its own
// The bench times the windows' mapping from outside, as it does for the program.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

const char* g_folder = nullptr;

// Serves floor://localhost/<path> from the folder (or its public/ folder).
void on_floor_scheme(WebKitURISchemeRequest* request, gpointer) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  gchar* contents = nullptr;
  gsize length = 0;
  for (const char* sub : {"", "public"}) {
    gchar* file = g_build_filename(g_folder, sub, path, nullptr);
    const bool read = g_file_get_contents(file, &contents, &length, nullptr);
    g_free(file);
    if (read) break;
  }
  if (!contents) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  const char* type = g_str_has_suffix(path, ".html") ? "text/html"
                     : g_str_has_suffix(path, ".js")  ? "text/javascript"
                     : g_str_has_suffix(path, ".css") ? "text/css"
                                                      : "image/png";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
}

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
    if (argc > 3) {  // before the view: its web process knows the scheme from its start
      g_folder = argv[2];
      webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", on_floor_scheme, nullptr, nullptr);
    }
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 3) {
      gchar* uri = g_strconcat("floor://localhost/", argv[3], nullptr);
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
      g_free(uri);
    } else {
      webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body><p>floor</p></body></html>", "about:blank");
    }
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
