/*
 * Plays scripted HTTP replies to a client under test. answer() stores a reply for a path, and the
 * listener passes each connection to handle(), which reads one request, logs it and streams the
 * stored reply as a chunked body. The mutex guards the scripts and the log, which tests and
 * handlers share. A script has to be stored before its path is requested, or the client gets a
 * 404.
 */
#include "fake_ollama.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include <fmt/format.h>

namespace models::testing {

using velms::testing::send_all;

FakeOllama::FakeOllama()
    : listener_("the fake model server", [this](int fd, const std::atomic<bool>& stopping) { handle(fd, stopping); }) {}

void FakeOllama::answer(const std::string& path, FakeReply reply) {
  std::lock_guard lock(m_);
  replies_[path] = std::move(reply);
}

std::vector<FakeRequest> FakeOllama::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

void FakeOllama::handle(int fd, const std::atomic<bool>& stopping) {
  auto read = velms::testing::read_request(fd);
  if (!read) return;
  FakeRequest req = std::move(*read);
  FakeReply reply;
  {
    // Held only to log the request and copy the reply, so a slow or endless stream doesn't block
    // requests() or answer().
    std::lock_guard lock(m_);
    requests_.push_back(req);
    if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
    else reply.status = 404;
  }
  if (reply.silent) {
    // Holds the connection open without a byte until the client or the end of the test closes it.
    pollfd p{fd, POLLIN, 0};
    // Wakes every 50 ms to look at the stop flag; data, a hang-up or a poll error also ends the
    // wait.
    while (!stopping && ::poll(&p, 1, 50) == 0) {
    }
    return;
  }
  send_all(fd, fmt::format("HTTP/1.1 {} Whatever\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n",
                           reply.status));
  for (const auto& chunk : reply.chunks) {
    if (reply.gap.count() > 0) std::this_thread::sleep_for(reply.gap);
    if (stopping) return;
    // The size line is hexadecimal: 26 bytes give "1a". An empty chunk would be sent as size 0,
    // which ends the body early.
    send_all(fd, fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk));
    body_bytes_ += chunk.size();
  }
  if (!reply.endless.empty()) {
    const std::string framed = fmt::format("{:x}\r\n{}\r\n", reply.endless.size(), reply.endless);
    while (!stopping && send_all(fd, framed)) body_bytes_ += reply.endless.size();
    return;
  }
  // The zero-size chunk marks a complete body; leaving it out makes the client see a broken
  // transfer.
  if (!reply.cut) send_all(fd, "0\r\n\r\n");
}

}  // namespace models::testing
