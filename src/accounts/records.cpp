/*
 * Ties the first-run record to the generic model reader and writer; both readers return parse
 * failures as results.
 */
#include "accounts/records.hpp"

#include <utility>

namespace accounts {

// Values are positional, so they must follow the record's field order.
FirstRunResponse default_first_run() { return FirstRunResponse{true, {}, std::nullopt, std::nullopt}; }

platform::Result<FirstRunResponse> first_run_from_json(json value) {
  return model::from_json<FirstRunResponse>(std::move(value));
}

platform::Result<FirstRunResponse> first_run_from_text(std::string_view text) {
  return model::from_text<FirstRunResponse>(text);
}

std::string first_run_to_json(const FirstRunResponse& reply) { return model::to_json(reply); }

}  // namespace accounts
