#include "platform/runtime/timer_queue.hpp"

namespace platform {

TimerQueue& timers() {
  static TimerQueue* t = new TimerQueue();  // never destroyed: its thread runs to the end
  return *t;
}

}  // namespace platform
