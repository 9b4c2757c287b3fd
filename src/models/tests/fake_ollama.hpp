#pragma once
// A stand-in for the local model server on the loopback address: answers each path with a scripted
// reply (status, body chunks with pauses, a cut or a silent stream) and records the requests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace models::testing {

struct FakeReply {
  int status = 200;
  std::vector<std::string> chunks;  // sent as chunks of a chunked body, in order
  std::chrono::milliseconds gap{0}; // pause before each chunk
  bool cut = false;                 // the connection is closed without the body's end
  bool silent = false;              // the request is read and never answered
  std::string endless;              // after the chunks, sent again and again until the client goes away
};

struct FakeRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string body;
};

class FakeOllama {
 public:
  FakeOllama();
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::uint16_t port() const { return port_; }
  void answer(const std::string& path, FakeReply reply);
  std::vector<FakeRequest> requests() const;
  // The body bytes handed to the connections so far.
  std::uint64_t body_bytes_sent() const { return body_bytes_.load(); }

 private:
  void serve();
  void handle(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> body_bytes_{0};
  mutable std::mutex m_;
  std::map<std::string, FakeReply> replies_;
  std::vector<FakeRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::thread thread_;
};

}  // namespace models::testing
