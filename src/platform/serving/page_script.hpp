#pragma once
// The script the web-view adapter injects into every page, at document start, in the top frame,
// before the page's own scripts.

#include <string>
#include <string_view>

#include "platform/core/page_names.hpp"

namespace platform {

// The bridge's source as built into the program: a function expression that takes the window
// label and the page names (bridge, channel). Its SHA-256 is among the script hashes of every page.
std::string_view page_bridge_source();

// The complete user script for the window with this label: the bridge as window.<names.bridge>,
// posting to the message channel names.channel.
std::string page_bridge_script(std::string_view window_label, const PageNames& names = {});

}  // namespace platform
