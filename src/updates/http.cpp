/*
 * Runs one blocking GET through libcurl and streams the body to the caller's sink. http_get checks
 * the address, sets up a handle and performs the transfer, during which libcurl calls on_piece for
 * arriving data. The first call reads the status and length and asks the sink's head callback
 * whether to go on. Transfer ties the handle, sink and outcome together for that one call. The
 * outcome keeps three endings apart: a client error, a stop by the sink, and a finished answer of
 * whatever status.
 */
#include "updates/http.hpp"

#include <curl/curl.h>

#include <mutex>

#include <fmt/format.h>

#include "platform/plugins/curl_lazy.hpp"

namespace updates {
namespace {

// Holds borrowed pointers only; it lives on http_get's stack and must outlast curl_easy_perform,
// which passes it to on_piece.
struct Transfer {
  CURL* curl;
  const HttpSink* sink;
  HttpGetOutcome* out;
  bool head_done = false;
};

void read_head(Transfer& t) {
  // Reached from on_piece and again after the transfer; the flag keeps the values the sink was
  // shown.
  if (t.head_done) return;
  t.head_done = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.out->status);
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // libcurl gives -1 for an unknown length, which leaves the field empty and so distinct from an
  // announced 0.
  if (length >= 0) t.out->length = static_cast<std::uint64_t>(length);
}

std::size_t on_piece(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  // The head is judged at the first body data rather than per header line. libcurl does not
  // deliver the bodies of redirects it follows, so the sink sees the final answer's status.
  if (!t->head_done) {
    read_head(*t);
    if (t->sink->head && !t->sink->head(t->out->status, t->out->length)) {
      t->out->stopped = true;
      // Returning a count other than the one received makes libcurl abort; `stopped` records that
      // this was the sink's wish.
      return 0;
    }
  }
  if (t->sink->piece && !t->sink->piece(std::string_view(data, len))) {
    t->out->stopped = true;
    return 0;
  }
  return len;
}

}  // namespace

platform::Status check_update_address(const std::string& url, const UpdateTransport& transport) {
  const auto parts = platform::url_parts(url);
  if (!parts) return platform::make_error(fmt::format("Invalid update address: {}", url));
  // Plain http needs both the transport's permission and a loopback host; https is accepted for
  // any host.
  if (parts->scheme == "https" || (transport.loopback_http && parts->scheme == "http" && platform::is_loopback_host(parts->host))) return {};
  return platform::make_error(fmt::format("Update addresses must use https: {}", url));
}

HttpGetOutcome http_get(const std::string& url, const UpdateTransport& transport, const HttpLimits& limits,
                        const HttpSink& sink) {
  HttpGetOutcome out;
  if (auto st = check_update_address(url, transport); !st) {
    // The status stays 0 here, so download_package reports a refused address as "Download failed".
    out.failure = st.error_text();
    return out;
  }
  static std::once_flag once;
  // Global setup has to happen once per process and before the first handle, even when several
  // threads start transfers.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    out.failure = "the HTTP client could not be started";
    return out;
  }
  Transfer t{curl, &sink, &out};
  const char* protocols = transport.loopback_http ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // With loopback_http off, a redirect to http ends the transfer with an error.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  if (limits.stall.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this time in whole seconds, so it is rounded up: 1500 ms becomes 2. Rounding
    // down would turn 500 ms into 0, which switches the stall limit off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.stall.count() + 999) / 1000));
  }
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "velms-heavy-update");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(curl);
  // Needs the handle, so it must precede the cleanup. The sink's head callback is not called on
  // this path; download_package opens its file itself in that case.
  read_head(t);  // an answer without a body has a head too
  if (!t.head_done || out.status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  // A stop by the sink also surfaces as a libcurl write error, which is left out here. An HTTP
  // error status such as 404 is no client failure either; callers must look at `status`.
  if (rc != CURLE_OK && !out.stopped) out.failure = curl_easy_strerror(rc);
  return out;
}

std::string status_text(long status) {
  // The phrases come from this table, not from the server, so 418 gives "418 <unknown status
  // code>" whatever the server sent.
  std::string_view phrase = "<unknown status code>";
  switch (status) {
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 204: phrase = "No Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 408: phrase = "Request Timeout"; break;
    case 410: phrase = "Gone"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    default: break;
  }
  return fmt::format("{} {}", status, phrase);
}

}  // namespace updates
