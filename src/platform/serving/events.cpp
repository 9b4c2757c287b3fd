/*
 * Keeps a three-level table, window to event to a set of handler ids, and turns an emission into
 * one item per listening window, naming all its ids. One mutex covers both the table and the
 * hand-over to the delivery, so concurrent emissions are handed over one at a time, in the order
 * they took the lock. Names are checked before locking, and an emission nobody listens to still
 * succeeds.
 */
#include "platform/serving/events.hpp"

#include <fmt/format.h>

namespace platform {

std::string invalid_event_name_text(std::string_view name) {
  return fmt::format("Event name {} may hold only letters, digits, '-', '/', ':' and '_'", json(name).dump());
}

Status EventHub::listen(std::string_view window, std::string_view event, std::uint64_t handler) {
  if (!is_valid_event_name(event)) return make_error(invalid_event_name_text(event));
  std::lock_guard lock(mutex_);
  // Creates the missing levels. An id registered twice is held once, so a single unlisten removes
  // it.
  listeners_[std::string(window)][std::string(event)].insert(handler);
  return {};
}

Status EventHub::unlisten(std::string_view window, std::string_view event, std::uint64_t handler) {
  if (!is_valid_event_name(event)) return make_error(invalid_event_name_text(event));
  std::lock_guard lock(mutex_);
  const auto w = listeners_.find(window);
  if (w == listeners_.end()) return {};
  const auto e = w->second.find(event);
  if (e == w->second.end()) return {};
  e->second.erase(handler);
  // The event's entry goes with its last id, but the window's entry stays, even when empty, until
  // forget_window.
  if (e->second.empty()) w->second.erase(e);
  return {};
}

// Runs with mutex_ held, which is not recursive: a delivery that called back into this hub on the
// same thread would lock it twice.
void EventHub::deliver_locked(const std::string& window, const std::set<std::uint64_t>& ids, std::string_view event,
                              const json& payload) {
  delivery_->push_event(window, event_item(ids, event, payload), current_emit_origin(), event);
}

Status EventHub::emit(std::string_view event, const json& payload) {
  if (!is_valid_event_name(event)) return make_error(invalid_event_name_text(event));
  std::lock_guard lock(mutex_);
  for (const auto& [window, events] : listeners_) {
    const auto e = events.find(event);
    if (e != events.end() && !e->second.empty()) deliver_locked(window, e->second, event, payload);
  }
  return {};
}

Status EventHub::emit_to(std::string_view window_label, std::string_view event, const json& payload) {
  if (!is_valid_event_name(event)) return make_error(invalid_event_name_text(event));
  std::lock_guard lock(mutex_);
  const auto w = listeners_.find(window_label);
  if (w == listeners_.end()) return {};
  const auto e = w->second.find(event);
  if (e != w->second.end() && !e->second.empty()) deliver_locked(w->first, e->second, event, payload);
  return {};
}

Status EventHub::emit_to_ahead(std::string_view window_label, std::string_view event, const json& payload) {
  if (!is_valid_event_name(event)) return make_error(invalid_event_name_text(event));
  std::lock_guard lock(mutex_);
  const auto w = listeners_.find(window_label);
  if (w == listeners_.end()) return {};
  const auto e = w->second.find(event);
  // Unlike deliver_locked, this passes on neither the emit origin nor the event name.
  if (e != w->second.end() && !e->second.empty()) delivery_->push_ahead(w->first, event_item(e->second, event, payload));
  return {};
}

void EventHub::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  const auto w = listeners_.find(window);
  // Erased by iterator, since erasing by a string_view key needs C++23.
  if (w != listeners_.end()) listeners_.erase(w);
}

bool EventHub::has_listener(std::string_view window, std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto w = listeners_.find(window);
  if (w == listeners_.end()) return false;
  const auto e = w->second.find(event);
  return e != w->second.end() && !e->second.empty();
}

}  // namespace platform
