// The pipe that feeds a large response body to the web engine: the stream is read only as the
// engine takes the bytes (the engine here is this test, reading the pipe at its own pace), the body
// arrives whole and in order, a read error ends it short, and a dropped load ends the feeding.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/body_pipe.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A body of `length` bytes (byte i is i % 251), counting what has been read of it; it fails with a
// read error at `fail_at` when that is set.
class CountingStream final : public platform::BodyStream {
 public:
  explicit CountingStream(std::uint64_t length, std::uint64_t fail_at = UINT64_MAX) : length_(length), fail_at_(fail_at) {}
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (at_ >= fail_at_) return platform::make_error("read error: Input/output error");
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({capacity, length_ - at_, fail_at_ - at_}));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>((at_ + i) % 251);
    at_ += n;
    read_.store(at_);
    return n;
  }
  std::uint64_t bytes_read() const { return read_.load(); }

 private:
  std::uint64_t length_;
  std::uint64_t fail_at_;
  std::uint64_t at_ = 0;
  std::atomic<std::uint64_t> read_{0};
};

// Reads up to n bytes from the pipe (less at its end), waiting at most ten seconds for each.
std::string take(int fd, std::size_t n) {
  std::string out;
  char buffer[65536];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    const auto got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

template <class F>
bool eventually(F condition) {
  const auto until = Clock::now() + 10s;
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BodyPipe, TheStreamIsReadOnlyAsFarAsTheEngineHasTaken) {
  const std::uint64_t length = std::uint64_t{1} << 40;  // a tebibyte: never read whole
  auto stream = std::make_shared<CountingStream>(length);
  std::weak_ptr<CountingStream> watch = stream;
  const int fd = platform::start_body_pipe({}, stream, length);
  ASSERT_GE(fd, 0);
  stream.reset();
  const auto capacity = static_cast<std::uint64_t>(::fcntl(fd, F_GETPIPE_SZ));
  ASSERT_GT(capacity, 0u);
  // What the feeder may have read and not yet handed over: one chunk, and what the pipe holds.
  const std::uint64_t bound = capacity + platform::kBodyPipeChunk;

  std::uint64_t taken = 0;
  for (int step = 0; step < 8; ++step) {
    const std::string got = take(fd, 1u << 20);
    ASSERT_EQ(got.size(), 1u << 20);
    EXPECT_EQ(static_cast<unsigned char>(got[0]), taken % 251);
    taken += got.size();
    // The engine pauses: the feeder fills the pipe and waits; it never reads on beyond the bound.
    auto s = watch.lock();
    ASSERT_TRUE(s);
    EXPECT_TRUE(eventually([&] { return s->bytes_read() >= taken + capacity / 2; })) << "the feeder did not refill";
    for (int look = 0; look < 50; ++look) {
      ASSERT_LE(s->bytes_read(), taken + bound) << "read ahead of the engine";
      std::this_thread::sleep_for(2ms);
    }
  }
  // The load is dropped: the feeder notices at its next write and lets the stream go.
  ::close(fd);
  EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the feeding thread did not end";
}

TEST(BodyPipe, TheHeldBytesThenTheWholeStreamThenTheEnd) {
  const std::uint64_t length = 3 * platform::kBodyPipeChunk + 17;
  const int fd = platform::start_body_pipe({'h', 'e', 'a', 'd'}, std::make_shared<CountingStream>(length), length);
  ASSERT_GE(fd, 0);
  const std::string got = take(fd, length + 100);
  ::close(fd);
  ASSERT_EQ(got.size(), length + 4);
  EXPECT_EQ(got.substr(0, 4), "head");
  for (std::uint64_t i = 0; i < length; ++i) ASSERT_EQ(static_cast<unsigned char>(got[4 + i]), i % 251) << i;
}

TEST(BodyPipe, AReadErrorEndsTheBodyShort) {
  const std::uint64_t length = 1u << 20;
  const int fd = platform::start_body_pipe({}, std::make_shared<CountingStream>(length, 100000), length);
  ASSERT_GE(fd, 0);
  const std::string got = take(fd, length);
  ::close(fd);
  EXPECT_EQ(got.size(), 100000u);
}

}  // namespace
