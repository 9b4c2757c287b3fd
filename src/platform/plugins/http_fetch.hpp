#pragma once
// HTTPS GET with libcurl for the updater: https only (also across redirects), time limits for
// connecting and for stalled transfers, progress per received chunk.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/result.hpp"

namespace platform {

struct HttpOptions {
  long connect_timeout_s = 30;
  long total_timeout_s = 0;          // 0: no overall limit (downloads); stalls still end it
  long stall_timeout_s = 60;         // less than one byte per second for this long ends it
  std::uint64_t max_bytes = 1ull << 31;
  std::string user_agent = "updater";  // the application names itself (UpdaterSettings::user_agent)
  // Plain http to 127.0.0.1, ::1 and localhost, for a loopback test server: honoured only by the
  // test build's client (VELMS_UPDATER_TEST_TRANSPORT); the program's own ignores it.
  bool allow_loopback_http = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Called as bytes arrive: the chunk's length and the announced total length, if any.
using HttpProgress = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> get(const std::string& url, const HttpOptions& options,
                                   const HttpProgress& progress) const = 0;
};

// Refuses every address that is not https (or, in test builds with the switch on, loopback http).
Status check_transport(const std::string& url, const HttpOptions& options);

class CurlHttpClient : public HttpClient {
 public:
  Result<HttpResponse> get(const std::string& url, const HttpOptions& options,
                           const HttpProgress& progress) const override;
};

}  // namespace platform
