/*
 * Binds the generic record reader and writer to Velm, singly and as a list, moving each JSON value
 * into the reader.
 */
#include "model/velm.hpp"

#include <utility>

namespace model {

platform::Result<Velm> velm_from_json(json value) { return from_json<Velm>(std::move(value)); }

platform::Result<std::vector<Velm>> velm_list_from_json(json value) {
  return from_json<std::vector<Velm>>(std::move(value));
}

std::string serialize_velm(const Velm& velm) { return to_json(velm); }

std::string serialize_velm_list(const std::vector<Velm>& velms) { return to_json(velms); }

}  // namespace model
