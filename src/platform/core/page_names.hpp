#pragma once
// The names by which an application's pages and the framework meet: the page bridge's object, the
// web view's message channel, the DOM event of the default event script and the nonce marks of
// served pages. The application chooses them (AppBuilder::page_names); the defaults name none.

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDefaultBridgeName = "__BRIDGE__";
inline constexpr std::string_view kDefaultChannelName = "bridge";
inline constexpr std::string_view kDefaultEventName = "bridge:event";
inline constexpr std::string_view kDefaultScriptNonceMark = "__SCRIPT_NONCE__";
inline constexpr std::string_view kDefaultStyleNonceMark = "__STYLE_NONCE__";

struct PageNames {
  std::string bridge{kDefaultBridgeName};    // window.<bridge>: the page bridge's object
  std::string channel{kDefaultChannelName};  // window.webkit.messageHandlers.<channel>
  std::string event{kDefaultEventName};      // the CustomEvent the default event script dispatches
  // What a page writes where it wants a nonce (<script nonce="..."> / <style nonce="...">); each
  // HTML response gets its own fresh values.
  std::string script_nonce{kDefaultScriptNonceMark};
  std::string style_nonce{kDefaultStyleNonceMark};
};

// Whether the bridge and channel names are JavaScript identifiers (they are written into scripts
// as they are) and the marks are non-empty runs of letters, digits and '_'. An error text names
// the first one that is not; empty when all are.
std::string page_names_error(const PageNames& names);

}  // namespace platform
