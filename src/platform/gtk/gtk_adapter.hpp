#pragma once
// The GTK3 + WebKitGTK 4.1 web-view adapter. This header is toolkit-free; only gtk_adapter.cpp
// includes GTK and WebKit.
//
// What it does with the core's seams (platform/app.hpp):
// - start(): sets WEBKIT_DISABLE_DMABUF_RENDERER=1 unless the user has set it, then opens the
//   display; without one it fails before any window exists.
// - setup_web_context(): one WebKitWebContext with persistent storage under the user's data and
//   cache folders named after the identifier (the data folder the setup names, when it names one),
//   or with storage in memory only when the setup asks for it; every custom scheme is registered on it (secure,
//   CORS-enabled) and answered through AdapterEvents::on_scheme_request.
//   The engine's promotion of its own threads in this process to real-time scheduling is turned
//   off there, and before it the program gives up its right to real-time priority for itself and
//   the processes it starts (see keep_engine_threads_from_realtime and
//   keep_started_processes_from_realtime in the .cpp).
// - every web view gets its own user-content manager: the user scripts at document start in the
//   top frame, and the script-message handler (window.webkit.messageHandlers.<channel>) whose
//   messages arrive through AdapterEvents::on_page_message; its postMessage returns a promise
//   that PageMessage::reply settles, always by a rejection whose message is the text: an answer's
//   text after kPageAnswerMark, an error's text as it is (with a space before it, should it start
//   with the mark). The engine takes a reply's script value only in a script context of its own
//   that no caller can name, while a text needs none, so the page reads the answer from the text.
// - navigations and new-window requests are decided by AdapterEvents::on_navigation.
// - each GtkWindow carries its label as its X window role (WM_WINDOW_ROLE).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/webview_adapter.hpp"

namespace platform {

std::unique_ptr<WebViewAdapter> make_gtk_adapter();

// The start of a posted message's rejection text that makes the rest of it the answer.
inline constexpr const char* kPageAnswerMark = "\x01";

// A second message handler, window.webkit.messageHandlers.<name>, whose postMessage returns a
// promise of the answer: `answer` runs on the main thread with the window's label and the message
// (a string as it is, any other value as JSON text) and returns the string the promise resolves
// to. Beside the adapter's own channel, on every web view.
struct AnswerChannel {
  std::string name;
  std::function<std::string(const std::string& window, const std::string& message)> answer;
};

struct GtkAdapterOptions {
  // False: the own channel's postMessage returns nothing and PageMessage::reply stays unset.
  bool message_replies = true;
  AnswerChannel answer_channel;  // none when its name is empty
  // End-to-end automation (WebDriver) is allowed when this environment variable is "1"; with no
  // name it never is.
  std::string automation_variable;
  // A window shown at its creation shows its web view once its first page has loaded, and at the
  // latest this long after that page has arrived.
  std::chrono::milliseconds view_shown_within{300};
  // Runs, on the thread that found it, when the X display is gone (its server ended), before the
  // process ends with code 1 as the toolkit's own handler ends it; what must finish first finishes
  // in it. Empty: the toolkit's handler, which ends the process at once.
  std::function<void()> on_display_lost;
};
std::unique_ptr<WebViewAdapter> make_gtk_adapter(GtkAdapterOptions options);

}  // namespace platform
