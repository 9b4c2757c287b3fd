#pragma once
// Where the heavy update looks for its manifest, and which addresses it may fetch at all: https
// only. A test build links transport_testing.cpp in place of transport.cpp, which also admits
// plain http to the loopback address (for local test servers) and takes its manifest addresses
// from the test (or from VELMS_TEST_UPDATE_ENDPOINTS).

#include <string>
#include <vector>

#include "platform/core/result.hpp"

namespace updates {

struct UpdateTransport {
  // The manifest addresses, tried in this order (the self-update's own two).
  std::vector<std::string> endpoints;
  // Plain http to 127.0.0.1, ::1 and localhost is admitted (test builds only).
  bool loopback_http = false;
};

UpdateTransport update_transport();

// Refuses an address the transport does not admit: "Update addresses must use https: {}", or
// "Invalid update address: {}" for one that does not read as an address.
platform::Status check_update_address(const std::string& url, const UpdateTransport& transport);

}  // namespace updates
