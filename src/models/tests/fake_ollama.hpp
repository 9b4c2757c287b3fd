#pragma once
// A stand-in for the local model server on the loopback address: answers each path with a scripted
// reply (status, body chunks with pauses, a cut or a silent stream) and records the requests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_http.hpp"

namespace models::testing {

struct FakeReply {
  int status = 200;
  std::vector<std::string> chunks;  // sent as chunks of a chunked body, in order
  std::chrono::milliseconds gap{0}; // pause before each chunk
  bool cut = false;                 // the connection is closed without the body's end
  bool silent = false;              // the request is read and never answered
  std::string endless;              // after the chunks, sent again and again until the client goes away
};

using FakeRequest = velms::testing::HttpRequest;

class FakeOllama {
 public:
  FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  void answer(const std::string& path, FakeReply reply);
  std::vector<FakeRequest> requests() const;
  // The body bytes handed to the connections so far.
  std::uint64_t body_bytes_sent() const { return body_bytes_.load(); }

 private:
  void handle(int fd, const std::atomic<bool>& stopping);

  std::atomic<std::uint64_t> body_bytes_{0};
  mutable std::mutex m_;
  std::map<std::string, FakeReply> replies_;
  std::vector<FakeRequest> requests_;
  // Last: it goes first, waiting for every connection's handler, while the rest still lives.
  velms::testing::LoopbackListener listener_;
};

}  // namespace models::testing
