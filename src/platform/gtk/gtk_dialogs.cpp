// Native dialogs through GtkFileChooserNative (the desktop's portal where there is one) and
// GtkMessageDialog. Every dialog is modal to its window and answered from its "response" signal.

#include "platform/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace platform {
namespace {

// The toplevel window whose role is the label (every window of ours carries its label as role).
GtkWindow* window_by_label(const std::string& label) {
  GtkWindow* found = nullptr;
  // The list is a new one for the caller to free, but the windows in it stay GTK's, so only the
  // list itself is released and the result is a borrowed pointer. Windows without a role are
  // passed over. When nothing matches the result is null, and the dialogs below then open without
  // a parent.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const gchar* role = gtk_window_get_role(w);
    if (role && label == role) {
      found = w;
      break;
    }
  }
  g_list_free(all);
  return found;
}

// Each FileFilter becomes one entry in the chooser's filter list, matching a file when one of its
// patterns does. Extensions come without a dot: "png" becomes "*.png", while "*" stays "*" and so
// also matches names that have no dot at all.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A path that is an existing folder only sets the starting folder. Anything else is split:
// "/home/u/report.txt" starts in "/home/u" if that folder exists, and when saving also proposes
// "report.txt". A missing parent leaves the chooser's own starting folder but still proposes the
// name.
void set_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool save) {
  if (!path || path->empty()) return;
  if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path->c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(path->c_str());
  gchar* base = g_path_get_basename(path->c_str());
  if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
  // GTK takes a typed-in name only in the save modes, so for an open dialog the last part of the
  // path is dropped.
  if (save) gtk_file_chooser_set_current_name(chooser, base);
  g_free(dir);
  g_free(base);
}

// Both the list and each string in it belong to the caller, so every name is copied and freed in
// the loop and the list cells after it.
std::vector<std::string> chosen(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    out.emplace_back(static_cast<const char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return out;
}

std::optional<std::string> chosen_one(GtkFileChooser* chooser) {
  std::optional<std::string> out;
  if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
    out = std::string(name);
    g_free(name);
  }
  return out;
}

// Shows the chooser modally to its window. When it is answered, the picks are read from it (only
// when accepted; an empty answer otherwise), the chooser is released, and then `done` runs.
template <class Picked>
void show_chooser(GtkFileChooserNative* native, Picked (*read)(GtkFileChooser*), std::function<void(Picked)> done) {
  // What the response handler needs after show_chooser has returned. It lives on the heap, and the
  // handler deletes it, so it must be answered exactly once.
  struct Pending {
    GtkFileChooserNative* native;
    Picked (*read)(GtkFileChooser*);
    std::function<void(Picked)> done;
  };
  auto* pending = new Pending{native, read, std::move(done)};
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast; a capturing lambda would not compile here, hence the state passed through `data`.
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     Picked picked{};
                     // The picks must be read while the chooser is still held. Every response but
                     // accept, such as cancel or closing, leaves the default value: an empty
                     // vector for open, no value for save.
                     if (response == GTK_RESPONSE_ACCEPT) picked = p->read(GTK_FILE_CHOOSER(d));
                     // The callback is moved out first because deleting `p` would destroy it. It
                     // runs last, so it may open another dialog or throw away its own context
                     // without touching anything of this one.
                     auto finish = std::move(p->done);
                     g_object_unref(p->native);
                     delete p;
                     finish(std::move(picked));
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Holds no state of its own: each method builds a dialog, shows it and returns at once, and `done`
// is called later from the main loop. The request is read only before the method returns, so it
// need not outlive the call.
class GtkDialogBackend final : public DialogBackend {
 public:
  void open(const OpenDialogRequest& r, std::function<void(std::vector<std::string>)> done) override {
    const auto action = r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // The two null labels leave the accept and cancel buttons with GTK's default texts.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        r.title ? r.title->c_str() : (r.directory ? "Choose a folder" : "Open"), window_by_label(r.window), action,
        nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, r.multiple);
    // Limits the choice to files with a local path, since `chosen` hands back file names and not
    // URIs.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, r.filters);
    set_default_path(chooser, r.default_path, false);
    show_chooser(native, &chosen, std::move(done));
  }

  void save(const SaveDialogRequest& r, std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        r.title ? r.title->c_str() : "Save", window_by_label(r.window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
        nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    // GTK asks the user before an existing file is accepted, so the caller gets such a path only
    // after that question.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, r.filters);
    set_default_path(chooser, r.default_path, true);
    show_chooser(native, &chosen_one, std::move(done));
  }

  void message(const MessageDialogRequest& r, std::function<void(bool)> done) override {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (r.kind == "warning") type = GTK_MESSAGE_WARNING;
    if (r.kind == "error") type = GTK_MESSAGE_ERROR;
    // Only a plain notice that asks something turns into a question: "info" with yes_no shows the
    // question icon, while "warning" with yes_no keeps the warning one. A kind that is neither
    // "warning" nor "error" counts as info.
    if (r.buttons != MessageButtons::ok) type = type == GTK_MESSAGE_INFO ? GTK_MESSAGE_QUESTION : type;
    GtkWindow* parent = window_by_label(r.window);
    // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
    // The buttons are added below because their labels can come from the request.
    GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags{}, type,
                                               GTK_BUTTONS_NONE, "%s", r.message.c_str());
    if (r.title) gtk_window_set_title(GTK_WINDOW(dialog), r.title->c_str());
    gtk_window_set_role(GTK_WINDOW(dialog), "message-dialog");  // lets tools and tests find it
    switch (r.buttons) {
      case MessageButtons::ok:
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label ? r.ok_label->c_str() : "_OK", GTK_RESPONSE_ACCEPT);
        break;
      case MessageButtons::ok_cancel:
        // The refusing button is added first, so it comes before the accepting one in the button
        // row. The same holds for yes_no, which also takes its labels from cancel_label and
        // ok_label.
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label ? r.cancel_label->c_str() : "_Cancel",
                              GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label ? r.ok_label->c_str() : "_OK", GTK_RESPONSE_ACCEPT);
        break;
      case MessageButtons::yes_no:
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label ? r.cancel_label->c_str() : "_No",
                              GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label ? r.ok_label->c_str() : "_Yes", GTK_RESPONSE_ACCEPT);
        break;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* pending = new std::function<void(bool)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* finish = static_cast<std::function<void(bool)>*>(data);
                       // Moved out before its holder is deleted, and called only once the dialog
                       // is destroyed, so the callback can show the next dialog straight away.
                       auto f = std::move(*finish);
                       delete finish;
                       gtk_widget_destroy(GTK_WIDGET(d));
                       // Closing the dialog without a button sends a different response and
                       // therefore counts as false, even when OK is the only button.
                       f(response == GTK_RESPONSE_ACCEPT);
                     }),
                     pending);
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<DialogBackend> make_gtk_dialog_backend() { return std::make_shared<GtkDialogBackend>(); }

}  // namespace platform
