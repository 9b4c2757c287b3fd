#pragma once
// Native GTK open, save and message dialogs for the dialog plugin. Toolkit-free header; call the
// backend on the main thread (the page-call pipeline does). A dialog is transient for the window
// whose label it names, when that window exists.

#include <memory>

#include "platform/plugins/plugin_dialog.hpp"

namespace platform {

std::shared_ptr<DialogBackend> make_gtk_dialog_backend();

}  // namespace platform
