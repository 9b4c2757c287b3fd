#pragma once
// The lazily loaded libcurl behind the curl_* functions (curl_lazy.cpp): code includes
// <curl/curl.h> and calls them as usual; the library is loaded on the first call.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Loads libcurl if that has not happened yet; whether it is there.
bool curl_loaded();
// Why it could not be loaded (empty when it was).
std::string curl_load_error();

// The scheme and host of an address as libcurl's URL parser reads them; none when it reads none.
struct UrlParts {
  std::string scheme;
  std::string host;
};
std::optional<UrlParts> url_parts(const std::string& url);

// 127.0.0.1, localhost or [::1]: the hosts a test build's plain-http transport may reach.
bool is_loopback_host(std::string_view host);

}  // namespace platform
