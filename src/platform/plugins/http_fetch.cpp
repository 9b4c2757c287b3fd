/*
 * Fetches one address into memory with a blocking libcurl transfer, bounded in size and time. The
 * address is first checked for its scheme, then the transfer runs on a handle made for this call,
 * and on_data gathers the body and reports progress through the shared Transfer. Failures come
 * back as error texts, while an HTTP error status is an ordinary response whose status the caller
 * must check.
 */
#include "platform/plugins/http_fetch.hpp"

#include <curl/curl.h>

#include <mutex>

#include <fmt/format.h>

#include "platform/plugins/curl_lazy.hpp"

namespace platform {
namespace {

#ifdef VELMS_UPDATER_TEST_TRANSPORT
bool loopback_http(const UrlParts& p, const HttpOptions& o) {
  return o.allow_loopback_http && p.scheme == "http" && is_loopback_host(p.host);
}
#else
// Without the test transport built in, the option has no effect and plain http is refused for
// every host.
bool loopback_http(const UrlParts&, const HttpOptions&) { return false; }
#endif

struct Transfer {
  std::string body;
  const HttpProgress* progress;
  std::uint64_t max_bytes;
  CURL* curl;
  bool too_big = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // Checked before appending, so the body never grows past the limit: with max_bytes 100 and 90
  // held, a chunk of 10 fits and one of 20 is refused. Returning less than `len` makes libcurl
  // abort the transfer.
  if (t->body.size() + len > t->max_bytes) {
    t->too_big = true;
    return 0;
  }
  t->body.append(data, len);
  if (t->progress && *t->progress) {
    // Stays -1 when the server names no length, which is passed on as no total. The callback gets
    // the size of this chunk, not the sum so far.
    curl_off_t total = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*t->progress)(len, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
  }
  return len;
}

}  // namespace

Status check_transport(const std::string& url, const HttpOptions& options) {
  const auto parts = url_parts(url);
  if (!parts) return make_error(fmt::format("Invalid update address: {}", url));
  if (parts->scheme == "https" || loopback_http(*parts, options)) return {};
  return make_error(fmt::format("Update addresses must use https: {}", url));
}

Result<HttpResponse> CurlHttpClient::get(const std::string& url, const HttpOptions& options,
                                         const HttpProgress& progress) const {
  if (auto st = check_transport(url, options); !st) return st.error();
  static std::once_flag once;
  // Global set-up has to come before the first easy handle and run once, whichever thread gets
  // here first.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (!curl) return make_error("The HTTP client could not be started");
  Transfer t{{}, &progress, options.max_bytes, curl};
  const auto parts = url_parts(url);
  const char* protocols = parts && loopback_http(*parts, options) ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects may only lead to https, even when the first address was allowed to be loopback http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.total_timeout_s);
  // Together with the next option: fewer than 1 byte per second for stall_timeout_s seconds ends
  // the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Comes before the check of `rc`, because the abort from on_data also shows up there, as a mere
  // write error.
  if (t.too_big) return make_error(fmt::format("The answer of {} is too large", url));
  if (rc != CURLE_OK) return make_error(fmt::format("Request to {} failed: {}", url, curl_easy_strerror(rc)));
  return HttpResponse{status, std::move(t.body)};
}

}  // namespace platform
