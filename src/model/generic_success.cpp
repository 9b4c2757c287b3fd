/*
 * Looks up keys and writes replies through the shared record helpers, turning a negative field
 * index into no value.
 */
#include "model/generic_success.hpp"

#include <utility>

namespace model {

std::optional<std::size_t> next_generic_success_field(std::string_view key) {
  int index = detail::find_field<GenericSuccessResponse>(key);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::string serialize_generic_success(const GenericSuccessResponse& reply) { return to_json(reply); }

}  // namespace model
