#include "fake_ollama.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace models::testing {
namespace {

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

FakeOllama::FakeOllama() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("the fake model server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeOllama::~FakeOllama() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  for (auto& w : workers_) w.join();
  for (int fd : open_) ::close(fd);
  ::close(listener_);
}

void FakeOllama::answer(const std::string& path, FakeReply reply) {
  std::lock_guard lock(m_);
  replies_[path] = std::move(reply);
}

std::vector<FakeRequest> FakeOllama::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

void FakeOllama::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(m_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { handle(fd); });
  }
}

void FakeOllama::handle(int fd) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  FakeRequest req;
  const std::string head = data.substr(0, head_end);
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  req.method = head.substr(0, sp1);
  req.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  const std::string lhead = lower(head);
  if (auto p = lhead.find("\r\ncontent-length:"); p != std::string::npos) length = std::stoul(head.substr(p + 17));
  if (auto p = lhead.find("\r\ncontent-type:"); p != std::string::npos) {
    const auto e = head.find("\r\n", p + 2);
    req.content_type = head.substr(p + 15, e - p - 15);
    req.content_type.erase(0, req.content_type.find_first_not_of(' '));
  }
  req.body = data.substr(head_end + 4);
  while (req.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  FakeReply reply;
  {
    std::lock_guard lock(m_);
    requests_.push_back(req);
    if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
    else reply.status = 404;
  }
  if (reply.silent) {
    // Holds the connection open without a byte until the client or the end of the test closes it.
    pollfd p{fd, POLLIN, 0};
    while (!stopping_ && ::poll(&p, 1, 50) == 0) {
    }
    return;
  }
  send_all(fd, fmt::format("HTTP/1.1 {} Whatever\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n",
                           reply.status));
  for (const auto& chunk : reply.chunks) {
    if (reply.gap.count() > 0) std::this_thread::sleep_for(reply.gap);
    if (stopping_) return;
    send_all(fd, fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk));
    body_bytes_ += chunk.size();
  }
  if (!reply.endless.empty()) {
    const std::string framed = fmt::format("{:x}\r\n{}\r\n", reply.endless.size(), reply.endless);
    while (!stopping_ && send_all(fd, framed)) body_bytes_ += reply.endless.size();
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  if (!reply.cut) send_all(fd, "0\r\n\r\n");
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace models::testing
