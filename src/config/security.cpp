/*
 * Supplies the security policy, one constant built on first use and shared by reference, and the
 * page names, a new value on each call.
 */
#include "config/security.hpp"

namespace config {

// development_security_policy searches this text for the exact connect-src and img-src directives
// and throws if either has changed.
const platform::SecurityPolicy& security_policy() {
  static const platform::SecurityPolicy policy{
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: asset: http://asset.localhost https:; "
      "media-src 'self' data: blob: asset: http://asset.localhost; "
      "connect-src 'self' https: wss:; font-src 'self' data:",
      platform::ScopePatterns{{"$APPDATA/**", "$RESOURCE/**", "**"}, {"$HOME/.ssh/**", "$HOME/.gnupg/**"}},
      true,
  };
  return policy;
}

platform::PageNames page_names() {
  platform::PageNames n;
  n.bridge = "__VELMS__";
  n.channel = "velms";
  n.event = "velms:event";
  n.script_nonce = "__VELMS_SCRIPT_NONCE__";
  n.style_nonce = "__VELMS_STYLE_NONCE__";
  return n;
}

}  // namespace config
