#pragma once
// The security policy mechanism: the record of a content security policy with the scope of the
// local-asset protocol, and the rewriting of one HTML response (fresh nonces for its
// placeholders, hashes into script-src and style-src). The policy itself is the application's.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/page_names.hpp"

namespace platform {

// Glob patterns with leading folder variables ($HOME, $APPDATA, $RESOURCE, ...); deny wins.
struct ScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const ScopePatterns&) const = default;
};

struct SecurityPolicy {
  std::string content_security_policy;  // one text, directives separated by "; "
  ScopePatterns asset_scope;            // files the asset protocol may serve
  bool modify_policy = true;            // nonces and hashes are added to every page's policy
};

// Draws one fresh nonce (letters and digits only).
using NonceSource = std::function<std::string()>;
// 128 random bits from the system's random source, as 32 hex digits.
std::string random_nonce();

struct PolicedPage {
  std::string html;    // the page with its placeholders replaced
  std::string policy;  // the Content-Security-Policy header value for this response
};

// Rewrites one HTML response: each placeholder kind present in the page (the marks a page writes
// where it wants a nonce, `<script nonce="<script_mark>">`, `<style nonce="<style_mark>">`) is
// replaced everywhere by one fresh nonce, which enters its directive as 'nonce-<n>'; the given
// hashes are appended to script-src and style-src (a directive missing from the policy is added).
// Directives that gain nothing are written back unchanged.
PolicedPage apply_policy(std::string_view policy, std::string html,
                         const std::vector<std::string>& script_hashes,
                         const std::vector<std::string>& style_hashes,
                         const NonceSource& nonce = random_nonce,
                         std::string_view script_mark = kDefaultScriptNonceMark,
                         std::string_view style_mark = kDefaultStyleNonceMark);

}  // namespace platform
