#pragma once
// Events between the shell and the pages: which page listens to what, and delivery in the order
// of emission. A page's listener is keyed by the handler id the page chose; delivery to a window
// goes through its page delivery (coalesced with the answers to that window).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/ipc.hpp"
#include "platform/serving/delivery.hpp"

namespace platform {

std::string invalid_event_name_text(std::string_view name);

class EventHub : public EventSink {
 public:
  explicit EventHub(std::shared_ptr<PageDelivery> delivery) : delivery_(std::move(delivery)) {}

  // Registers the page's handler id for the event in this window; refuses invalid names.
  Status listen(std::string_view window, std::string_view event, std::uint64_t handler);
  // Removes it; an unknown id is not an error.
  Status unlisten(std::string_view window, std::string_view event, std::uint64_t handler);

  // To every window that listens to the event.
  Status emit(std::string_view event, const json& payload) override;
  // To the window with this label only (nothing happens when it does not listen).
  Status emit_to(std::string_view window_label, std::string_view event, const json& payload) override;
  // The same, but the event goes ahead of the events waiting for the window (the shell's own
  // requests to a window, such as its close request; see PageDelivery::push_ahead).
  Status emit_to_ahead(std::string_view window_label, std::string_view event, const json& payload);

  // The page of the window went away (reload, navigation, window destroyed): its listeners end.
  void forget_window(std::string_view window);

  bool has_listener(std::string_view window, std::string_view event) const;

 private:
  void deliver_locked(const std::string& window, const std::set<std::uint64_t>& ids, std::string_view event,
                      const json& payload);

  std::shared_ptr<PageDelivery> delivery_;
  mutable std::mutex mutex_;  // held while items are handed to the delivery, which keeps their order
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> listeners_;
};

}  // namespace platform
