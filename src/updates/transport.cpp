/*
 * Supplies the two manifest addresses from the build settings, with plain http left off.
 */
#include "updates/transport.hpp"

#include "config/build_settings.hpp"

namespace updates {

UpdateTransport update_transport() {
  return UpdateTransport{{config::build::kUpdaterEndpoint1, config::build::kUpdaterEndpoint2}, false};
}

}  // namespace updates
