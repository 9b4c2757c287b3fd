/*
 * Moves a response body through a pipe on a detached thread, which owns the body and the write end
 * while the caller owns only the read end. Each blocking write holds back the next read, and a
 * failed write or read leaves the loop. These paths meet at one close of the write end, which is
 * how the reader learns that the body is over.
 */
#include "platform/core/body_pipe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/core/log.hpp"

namespace platform {
namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // Interrupted before a byte was taken, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;  // the engine closed its end
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int start_body_pipe(std::vector<std::uint8_t> head, std::shared_ptr<BodyStream> rest, std::uint64_t rest_length) {
  static std::once_flag sigpipe_once;
  // The setting holds for the whole process; under the default action the signal would end the
  // program.
  std::call_once(sigpipe_once, [] { ::signal(SIGPIPE, SIG_IGN); });  // a dropped load fails the write
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  try {
    std::thread([fd = fds[1], head = std::move(head), rest = std::move(rest), rest_length] {
      try {
        bool ok = write_all(fd, reinterpret_cast<const char*>(head.data()), head.size());
        std::vector<char> chunk(kBodyPipeChunk);
        std::uint64_t left = rest ? rest_length : 0;
        // The next chunk is read only once the pipe has taken the one before: the engine's pace.
        while (ok && left > 0) {
          auto n = rest->read(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left)));
          if (!n) {
            log::linef("[ASSET] reading a streamed body failed: {}", n.error_text());
            break;
          }
          // The stream ended before rest_length; without this check left would stay above zero and
          // the loop would not finish.
          if (*n == 0) break;
          left -= *n;
          ok = write_all(fd, chunk.data(), *n);
        }
      } catch (const std::exception& e) {
        log::linef("[ASSET] streaming a body failed: {}", e.what());
      }
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  return fds[0];
}

}  // namespace platform
