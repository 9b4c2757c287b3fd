/*
 * Sends log lines to one process-wide sink, or to standard error while none is set. One mutex
 * covers the choice of sink and the write itself.
 */
#include "platform/core/log.hpp"

#include <cstdio>
#include <mutex>

namespace platform::log {
namespace {
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
Sink& current_sink() {
  static Sink s;
  return s;
}
}  // namespace

void line(std::string_view text) {
  // The sink runs with this lock held, so it must not log or replace the sink itself.
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  Sink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

}  // namespace platform::log
