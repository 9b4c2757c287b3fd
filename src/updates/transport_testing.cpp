// The test build's transport: plain http to the loopback address is admitted, and the manifest
// addresses are the test's (set_update_endpoints), else those of VELMS_TEST_UPDATE_ENDPOINTS
// (separated by white space), else the build's own.
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "config/build_settings.hpp"
#include "updates/transport.hpp"
#include "updates/tests/transport_testing.hpp"

namespace updates {
namespace {

std::mutex& endpoints_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::vector<std::string>>& endpoints_slot() {
  static std::optional<std::vector<std::string>> e;
  return e;
}

}  // namespace

std::vector<std::string> set_update_endpoints(std::optional<std::vector<std::string>> endpoints) {
  std::lock_guard lock(endpoints_mutex());
  auto previous = endpoints_slot();
  endpoints_slot() = std::move(endpoints);
  return previous.value_or(std::vector<std::string>{});
}

UpdateTransport update_transport() {
  UpdateTransport t;
  t.loopback_http = true;
  {
    std::lock_guard lock(endpoints_mutex());
    if (endpoints_slot()) {
      t.endpoints = *endpoints_slot();
      return t;
    }
  }
  if (const char* env = std::getenv("VELMS_TEST_UPDATE_ENDPOINTS"); env && *env) {
    std::istringstream words(env);
    for (std::string w; words >> w;) t.endpoints.push_back(w);
    return t;
  }
  t.endpoints = {config::build::kUpdaterEndpoint1, config::build::kUpdaterEndpoint2};
  return t;
}

}  // namespace updates
