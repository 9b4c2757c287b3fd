#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <utility>
#include <stdexcept>

namespace velms::testing {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<HttpRequest> read_request(int fd) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
  HttpRequest req;
  const std::string head = data.substr(0, head_end);
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  req.method = head.substr(0, sp1);
  // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so this takes 2 characters from 4: "/a".
  req.path = sp1 == std::string::npos ? std::string() : head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  const std::string lhead = lower(head);
  // lower() keeps the length, so a position in lhead holds in head; 17 is the length of the
  // searched text with its CRLF, and stoul skips spaces after the colon.
  if (auto p = lhead.find("\r\ncontent-length:"); p != std::string::npos) length = std::stoul(head.substr(p + 17));
  if (auto p = lhead.find("\r\ncontent-type:"); p != std::string::npos) {
    const auto e = head.find("\r\n", p + 2);
    req.content_type = head.substr(p + 15, e - p - 15);
    req.content_type.erase(0, req.content_type.find_first_not_of(' '));
  }
  // The reads above may have gone past the head, so the body starts with what they already
  // brought.
  req.body = data.substr(head_end + 4);
  while (req.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  return req;
}

bool send_all(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

LoopbackListener::LoopbackListener(std::string_view what, Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error(std::string(what) + " cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Joined before the sweep of open_, so that no connection is added after it.
  thread_.join();
  {
    // A connection still in this set is not closed yet: its handler's thread closes it after
    // taking it out.
    std::lock_guard lock(m_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // The lock is released by now: run() takes it to finish, so joining under it would deadlock.
  for (auto& w : workers_) w.join();
  ::close(listener_);
}

std::string LoopbackListener::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackListener::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(m_);
    open_.insert(fd);
    workers_.emplace_back([this, fd] { run(fd); });
  }
}

void LoopbackListener::run(int fd) {
  handler_(fd, stopping_);
  {
    std::lock_guard lock(m_);
    // Taken out before the close: once closed, the number can go to a new connection, whose entry
    // this would then erase.
    open_.erase(fd);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace velms::testing
