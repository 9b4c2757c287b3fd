#pragma once
// Where events come from: the work that writes events for the pages while it runs (a
// backend request and its stream lines). Its stamp says when it began, on the same count as the
// marks the pages' calls take when they begin (PageDelivery::mark); it is open until the work has
// its own answer. A call's answer may go ahead of the waiting events of work that began before
// the call and is still going: they cannot be the call's own (see PageDelivery::push).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

struct EventOrigin {
  std::uint64_t stamp = 0;
  std::atomic<bool> open{true};
};

// One count for the origins and the calls' marks, from 1 on.
inline std::uint64_t next_origin_stamp() {
  static std::atomic<std::uint64_t> count{0};
  return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A new origin, stamped now and open.
inline std::shared_ptr<EventOrigin> begin_event_origin() {
  auto origin = std::make_shared<EventOrigin>();
  origin->stamp = next_origin_stamp();
  return origin;
}

// The origin of events that are no call's own (a stream line whose request has had its reply):
// every call's answer may go ahead of them.
inline std::shared_ptr<const EventOrigin> nobodys_event_origin() {
  static const std::shared_ptr<const EventOrigin> nobody = std::make_shared<EventOrigin>();  // stamp 0, open
  return nobody;
}

namespace detail {
inline thread_local std::shared_ptr<const EventOrigin> emit_origin;
}

// The origin of the events emitted on this thread while one lives (the events' own thread only;
// an event emitted with none has no origin, and every answer of a later call waits behind it).
class EmitOriginScope {
 public:
  explicit EmitOriginScope(std::shared_ptr<const EventOrigin> origin) : before_(std::move(detail::emit_origin)) {
    detail::emit_origin = std::move(origin);
  }
  ~EmitOriginScope() { detail::emit_origin = std::move(before_); }
  EmitOriginScope(const EmitOriginScope&) = delete;
  EmitOriginScope& operator=(const EmitOriginScope&) = delete;

 private:
  std::shared_ptr<const EventOrigin> before_;
};

inline const std::shared_ptr<const EventOrigin>& current_emit_origin() { return detail::emit_origin; }

}  // namespace platform
