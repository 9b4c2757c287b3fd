#pragma once
// Loopback HTTP servers of the tests: a listener on 127.0.0.1 at a port of the system's choosing
// that hands each connection to its handler on a thread of its own, and the reading and writing
// such a handler does. The servers built on it (the model server's stand-in, the update tests'
// servers) differ only in how they answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velms::testing {

// A request as read from a connection: its head's method and path, its Content-Type (without the
// spaces before it) and the body its Content-Length announces (as much of it as came).
struct HttpRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

// Reads one request from the connection; nothing when it closes before the end of the head.
std::optional<HttpRequest> read_request(int fd);

// Writes every byte (no SIGPIPE); false when the connection fails.
bool send_all(int fd, std::string_view bytes);

class LoopbackListener {
 public:
  // Answers one connection. The listener shuts the connection down and closes it after; `stopping`
  // turns true when the listener goes away, and a handler that waits looks at it.
  using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  // Throws std::runtime_error naming `what` when it cannot listen.
  LoopbackListener(std::string_view what, Handler handler);
  // Stops accepting, shuts every open connection down and waits for every handler.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;

 private:
  void serve();
  void run(int fd);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex m_;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace velms::testing
