// The persistent process over an in-memory child: the test decides exactly which bytes arrive
// when, so replies split across reads and a reply cut off by the end of the output are covered.

#include <condition_variable>
#include <deque>
#include <future>

#include <gtest/gtest.h>

#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;

// One class serves both directions through separate stores: push, close and read work on chunks_
// for the child's output, append and next_line on buffer_ for its input. Both kinds of waiter
// share one condition variable, so every change wakes all and each checks its own condition.
class Channel {
 public:
  // The bytes must not be empty: read would return 0 for such a chunk, the same value as at the
  // end.
  void push(std::string bytes) {
    std::lock_guard l(m_);
    chunks_.push_back(std::move(bytes));
    cv_.notify_all();
  }
  // Chunks already queued are still delivered; only after them does read report the end.
  void close() {
    std::lock_guard l(m_);
    closed_ = true;
    cv_.notify_all();
  }
  // Blocks until there is a chunk or the channel is closed. One call never joins two chunks, which
  // lets a test choose where reads split. A chunk longer than cap is spread over calls: 7 bytes
  // with a cap of 4 give 4, then 3.
  platform::Result<std::size_t> read(char* buf, std::size_t cap) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !chunks_.empty() || closed_; });
    if (chunks_.empty()) return std::size_t{0};
    auto& c = chunks_.front();
    const std::size_t n = std::min(cap, c.size());
    std::copy_n(c.data(), n, buf);
    c.erase(0, n);
    // A used-up chunk must go at once, or the next read would return 0 and look like the end.
    if (c.empty()) chunks_.pop_front();
    return n;
  }
  // The next complete line written into the channel (for the stdin side).
  std::string next_line() {
    std::unique_lock l(m_);
    // Waits without a time limit and does not look at closed_, so a request that is never written
    // hangs the test here.
    cv_.wait(l, [&] { return buffer_.find('\n') != std::string::npos; });
    const auto at = buffer_.find('\n');
    std::string line = buffer_.substr(0, at);
    // Drops the line and its line break; bytes of a following line stay for the next call.
    buffer_.erase(0, at + 1);
    return line;
  }
  void append(std::string_view bytes) {
    std::lock_guard l(m_);
    buffer_ += bytes;
    cv_.notify_all();
  }

 private:
  // Guards all the members below it.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  std::string buffer_;
  bool closed_ = false;
};

// Shares ownership of the channel, so a reader still in use after its child is destroyed keeps
// valid memory.
struct ChannelReader : platform::proc::ByteReader {
  std::shared_ptr<Channel> c;
  explicit ChannelReader(std::shared_ptr<Channel> ch) : c(std::move(ch)) {}
  platform::Result<std::size_t> read(char* b, std::size_t n) override { return c->read(b, n); }
};
struct ChannelWriter : platform::proc::ByteWriter {
  std::shared_ptr<Channel> c;
  explicit ChannelWriter(std::shared_ptr<Channel> ch) : c(std::move(ch)) {}
  platform::Status write_all(std::string_view bytes) override {
    c->append(bytes);
    return {};
  }
};

// in_ and out_ are named from the child's side: the bridge writes into in_ and reads from out_.
class ChannelChild : public platform::proc::Child {
 public:
  ChannelChild(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out) : in_(std::move(in)), out_(std::move(out)) {}
  int id() const override { return 1; }
  std::unique_ptr<platform::proc::ByteWriter> take_stdin() override { return std::make_unique<ChannelWriter>(in_); }
  std::unique_ptr<platform::proc::ByteReader> take_stdout() override { return std::make_unique<ChannelReader>(out_); }
  std::unique_ptr<platform::proc::ByteReader> take_stderr() override { return nullptr; }
  // Closing the output is what wakes a reader blocked in read; without it that thread would wait
  // forever after a stop.
  platform::Status kill() override {
    killed_ = true;
    out_->close();
    return {};
  }
  platform::Result<platform::proc::ExitStatus> wait() override { return platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Signaled, 9}; }
  // Reports the child as running until kill, even when the test has closed the output itself.
  platform::Result<std::optional<platform::proc::ExitStatus>> try_wait() override {
    if (!killed_) return std::optional<platform::proc::ExitStatus>();
    return std::optional<platform::proc::ExitStatus>(platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Signaled, 9});
  }

 private:
  std::shared_ptr<Channel> in_, out_;
  std::atomic<bool> killed_{false};
};

// Every spawn hands out the same two channels, so a child started after the output was closed
// would meet its end as soon as the queued chunks are read.
class ChannelLauncher : public platform::proc::ProcessLauncher {
 public:
  std::shared_ptr<Channel> in = std::make_shared<Channel>();
  std::shared_ptr<Channel> out = std::make_shared<Channel>();
  platform::Result<std::unique_ptr<platform::proc::Child>> spawn(const platform::proc::ProcessCommand&, const platform::proc::StdioSetup&) override {
    return std::unique_ptr<platform::proc::Child>(std::make_unique<ChannelChild>(in, out));
  }
};

class ReaderSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // program_path names a file beside this directory. Nothing here is executed, as the launcher
    // ignores the command it is given.
    dir.write_file("velms-backend/velms-backend", 1);
    Host h;
    h.program_path = [p = dir.path() / "velms"]() -> std::optional<fs::path> { return p; };
    h.launcher = launcher;
    previous = set_host(h);
    auto t = sidecar_timings();
    t.ready_poll = std::chrono::milliseconds(1);
    t.stop_grace = std::chrono::milliseconds(1);
    previous_timings = set_sidecar_timings(t);
  }
  void TearDown() override {
    // The stop comes first, while this launcher and the short timings are still installed.
    stop_sidecar();
    set_host(previous);
    set_sidecar_timings(previous_timings);
  }
  testing::TempDir dir;
  testing::LogCapture log;
  std::shared_ptr<ChannelLauncher> launcher = std::make_shared<ChannelLauncher>();
  Host previous;
  SidecarTimings previous_timings;
};

std::string id_of(const std::string& line) { return json::parse(line).at("id").get<std::string>(); }

// The callback shares the promise, which therefore outlives this function. It may run only once: a
// second set_value would throw.
std::future<SidecarReply> send_async(std::string command) {
  auto p = std::make_shared<std::promise<SidecarReply>>();
  auto f = p->get_future();
  send_sidecar_request_async(SidecarRequest{std::move(command), {}, {}, 100, nullptr},
                             [p](SidecarReply r) { p->set_value(std::move(r)); });
  return f;
}

TEST_F(ReaderSeamTest, RepliesSplitAcrossReadsAndCutOffByTheEnd) {
  // Queued before the start, which waits for the ready line. The splits fall inside a key and
  // inside the literal true, and the line ends in CRLF.
  launcher->out->push("{\"rea");
  launcher->out->push("dy\": tr");
  launcher->out->push("ue}\r\n");
  ASSERT_TRUE(start_sidecar(nullptr).ok());

  auto first = send_async("first");
  // Reading the request gives the id to answer with and also proves that the request was written
  // before any reply is pushed.
  const std::string id1 = id_of(launcher->in->next_line());
  // Splits the id itself: req_1 would arrive as re and q_1.
  launcher->out->push("{\"id\":\"" + id1.substr(0, 2));
  launcher->out->push(id1.substr(2) + "\",");
  launcher->out->push("\"result\":");
  ASSERT_EQ(first.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "half a line answers nothing";
  launcher->out->push("42}\n");
  auto r1 = first.get();
  ASSERT_TRUE(r1.outcome.ok());
  EXPECT_EQ(r1.outcome.value(), 42);

  auto second = send_async("second");
  const std::string id2 = id_of(launcher->in->next_line());
  // No line break follows, so only the end of the output can finish this line.
  launcher->out->push("{\"id\":\"" + id2 + "\",\"res");
  launcher->out->close();  // the output ends in the middle of the reply
  auto r2 = second.get();
  ASSERT_FALSE(r2.outcome.ok());
  EXPECT_EQ(r2.outcome.error_text(), "Sidecar process terminated");
  bool parse_error_logged = false;
  for (const auto& l : log.lines()) {
    // The middle of the log line, the reader's own message, is left open; the start and the echoed
    // fragment are fixed.
    if (l.starts_with("[SIDECAR] Parse error: ") && l.ends_with(" - {\"id\":\"" + id2 + "\",\"res")) parse_error_logged = true;
  }
  EXPECT_TRUE(parse_error_logged) << "the cut-off last line is still read, and is not JSON";
  EXPECT_FALSE(sidecar_ready());
}

}  // namespace
}  // namespace bridge
