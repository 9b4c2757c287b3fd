#pragma once
// One streamed HTTPS GET through libcurl for the heavy update: redirects followed (https only,
// loopback http too where the transport admits it), a limit on the whole exchange, a stall limit,
// and the body handed over piece by piece as it arrives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updates/transport.hpp"

namespace updates {

struct HttpLimits {
  std::chrono::milliseconds whole{15000};    // connection, answer and body together
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds stall{0};        // less than a byte per second this long ends it (0: none)
};

struct HttpGetOutcome {
  long status = 0;                         // 0: no answer arrived
  std::optional<std::uint64_t> length;     // the announced content length
  bool stopped = false;                    // the piece callback asked to stop
  std::optional<std::string> failure;      // the client's error text (none: the body ended well)
};

// The answer's head has arrived: its status and announced length. A piece callback returning
// false stops the transfer.
struct HttpSink {
  std::function<bool(long status, std::optional<std::uint64_t> length)> head;
  std::function<bool(std::string_view piece)> piece;
};

HttpGetOutcome http_get(const std::string& url, const UpdateTransport& transport, const HttpLimits& limits,
                        const HttpSink& sink);

// The status as "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace updates
