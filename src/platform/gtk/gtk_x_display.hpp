#pragma once
// The X display's loss, apart from the adapter so that Xlib's macros stay out of its sources.

#include <functional>

namespace platform {

// When the default display is an X one: `hook` runs, on the thread that finds the display gone
// (its server ended), before the process ends with code 1, in place of the toolkit's handler,
// which ends it at once. Call after the toolkit has opened the display.
void on_x_display_lost(std::function<void()> hook);

}  // namespace platform
