#pragma once
// Request handling of the two schemes the web views load from, without any web-view types:
//   app://localhost/<path>     the embedded web interface, HTML pages with their security policy
//   asset://localhost/<percent-encoded absolute path>   local files inside the asset scope
// The web-view adapter turns a ServeRequest into one of these calls and the ServeResponse
// into the engine's response object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/webview_adapter.hpp"
#include "platform/serving/embedded.hpp"
#include "platform/serving/security_policy.hpp"
#include "platform/serving/scope.hpp"

namespace platform {

inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ServeRequest {
  std::string uri;             // the full request URI
  std::string method = "GET";
  Headers headers;             // names in any case
};

struct ServeResponse {
  int status = 200;
  Headers headers;             // Content-Type among them
  std::string body;
  // A large file: the body goes on with rest_length bytes read from this stream after `body`.
  std::shared_ptr<BodyStream> rest;
  std::uint64_t rest_length = 0;

  const std::string* header(std::string_view name) const;  // case-insensitive
  std::string content_type() const;
};

std::string_view reason_phrase(int status);

// Content type from the file name, and from the first bytes when the name says nothing.
std::string mime_type(std::string_view path, std::string_view bytes);

// True when the URI belongs to the program's own origin (app://localhost/...).
bool is_app_origin(std::string_view uri);

// app://localhost/<path>: the embedded file for the path (with the page fallbacks); an HTML page
// carries the policy with fresh nonces for the nonce marks of `names` and its hashes. 404 when
// even the main page is missing.
ServeResponse serve_app(const EmbeddedAssets& assets, const SecurityPolicy& policy,
                         const ServeRequest& request,
                         const NonceSource& nonce = random_nonce, const PageNames& names = PageNames{});

// The file access the asset protocol uses; tests replace it to give read errors.
class AssetFiles {
 public:
  enum class Kind { missing, file, not_a_file, error };
  struct Stat {
    Kind kind = Kind::missing;
    std::uint64_t size = 0;
  };
  virtual ~AssetFiles() = default;
  virtual Stat stat(const std::string& path) const;
  // Reads length bytes from offset; nothing on a read error.
  virtual std::optional<std::string> read(const std::string& path, std::uint64_t offset, std::uint64_t length) const;
  // A stream of length bytes from offset, read in chunks as it is taken (it holds its own open
  // file); nothing when the file cannot be opened. A file that shrinks ends the stream early.
  virtual std::shared_ptr<BodyStream> open_range(const std::string& path, std::uint64_t offset,
                                                 std::uint64_t length) const;
};

// The most of a file an asset answer holds in memory; the rest is streamed.
inline constexpr std::uint64_t kAssetFirstChunk = 256u * 1024u;

// The longest part a range request without an end is answered with.
inline constexpr std::uint64_t kMaxOpenRange = 8u * 1024u * 1024u;

// The most one asset answer carries: a whole file larger than this is refused (the page's pictures
// are a few megabytes; the web engine buffers what it is given), a larger range is shortened.
inline constexpr std::uint64_t kMaxAssetAnswer = 64u * 1024u * 1024u;

// asset://localhost/<percent-encoded absolute path>: 403 when the path cannot be decoded, is not
// absolute or lies outside the scope, and for a file above kMaxAssetAnswer asked for without a
// range ("file too large"); 404 when there is no such file; 500 on a read error; 206 with
// Content-Range for a satisfiable Range request (at most kMaxAssetAnswer bytes of it), 416 for
// one beyond the end.
ServeResponse serve_asset(const PathScope& scope, const ServeRequest& request, const AssetFiles& files = AssetFiles{});

// Top-level navigation: the program's own origin only; everything else is refused (links to the
// web are opened by the opener and shell plugins instead).
enum class NavigationVerdict { allow, refuse };
NavigationVerdict decide_navigation(std::string_view uri, bool main_frame);

}  // namespace platform
