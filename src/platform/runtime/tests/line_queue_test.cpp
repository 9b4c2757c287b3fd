#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/line_queue.hpp"

namespace platform {
namespace {

// Senders write straight into a "pipe" that takes a few bytes at a time or none (full); what it
// does not take goes through the receiver. The pipe must see every line whole and in order.
TEST(LineQueue, DirectAndQueuedWritesKeepTheLinesWholeAndInOrder) {
  struct Case { const char* name; std::size_t takes; };  // bytes the pipe takes per direct write
  for (const Case c : {Case{"takes every line at once", 1u << 20}, Case{"takes 5 bytes", 5}, Case{"always full", 0}}) {
    auto queue = std::make_shared<LineQueue>();
    std::mutex m;
    std::string pipe;
    std::size_t direct_writes = 0;
    queue->set_direct([&](std::string_view bytes) -> std::optional<std::size_t> {
      const std::size_t n = std::min(bytes.size(), c.takes);
      pipe.append(bytes.substr(0, n));  // under the queue's lock: no other writer meanwhile
      ++direct_writes;
      return n;
    });
    std::thread receiver;
    {
      LineSender first(queue);
      receiver = std::thread([&] {
        std::deque<std::string> batch;
        while (queue->pop_all(batch)) {
          std::lock_guard lock(m);
          for (auto& l : batch) pipe += l;
          batch.clear();
        }
      });
      std::vector<std::thread> senders;
      for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t, sender = first] {
          for (int i = 0; i < 500; ++i) ASSERT_TRUE(sender.send(std::to_string(t) + ":" + std::to_string(i)));
        });
      }
      for (auto& s : senders) s.join();
    }
    receiver.join();
    // Every line whole, and each sender's lines in its order.
    std::vector<int> next(4, 0);
    std::size_t lines = 0, pos = 0;
    while (pos < pipe.size()) {
      const auto end = pipe.find('\n', pos);
      ASSERT_NE(end, std::string::npos) << c.name;
      const std::string line = pipe.substr(pos, end - pos);
      const auto colon = line.find(':');
      ASSERT_NE(colon, std::string::npos) << c.name << ": " << line;
      const int t = std::stoi(line.substr(0, colon));
      ASSERT_EQ(std::stoi(line.substr(colon + 1)), next[t]++) << c.name;
      ++lines;
      pos = end + 1;
    }
    EXPECT_EQ(lines, 2000u) << c.name;
    EXPECT_GT(direct_writes, 0u) << c.name;
  }
}

TEST(LineQueue, ASenderAfterTheReceiverHasGoneIsRefused) {
  auto queue = std::make_shared<LineQueue>();
  LineSender sender(queue);
  queue->close_receiver();
  EXPECT_FALSE(sender.send("late"));
}

}  // namespace
}  // namespace platform
