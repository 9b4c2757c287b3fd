#pragma once
// The memory subsystem's typed replies: a chain sync's outcome, what a velm knows about its owner,
// and the user's automatic anchoring and IPFS sync preferences.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "model/record.hpp"

namespace memory {

using model::json;

// sync_to_chain.
struct SyncToChainResponse {
  bool success = false;
  std::optional<std::string> ipfs_cid;
  std::optional<std::string> encrypted_key;
  std::optional<std::string> merkle_root;
  std::optional<std::uint32_t> chain_length;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SyncToChainResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SyncToChainResponse;
    return std::tuple{required("success", &R::success),         optional("ipfs_cid", &R::ipfs_cid),
                      optional("encrypted_key", &R::encrypted_key), optional("merkle_root", &R::merkle_root),
                      optional("chain_length", &R::chain_length), optional("error", &R::error)};
  }
};

// get_owner_info: the facts and their summary pass through as the backend shaped them.
struct OwnerInfoResponse {
  bool success = false;
  std::optional<json> owner_info;
  std::optional<json> summary;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "OwnerInfoResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = OwnerInfoResponse;
    return std::tuple{required("success", &R::success), optional("owner_info", &R::owner_info),
                      optional("summary", &R::summary), optional("error", &R::error)};
  }
};

// get_block_preferences and update_block_preferences: every field is required, and the record has
// no success or error of its own.
struct BlockPreferencesResponse {
  bool individual_auto_anchor = false;
  std::int32_t individual_anchor_threshold = 0;
  bool group_auto_anchor = false;
  std::int32_t group_anchor_threshold = 0;
  bool auto_sync_ipfs_on_anchor = false;
  bool auto_sync_ipfs_periodic = false;
  std::int32_t auto_sync_ipfs_interval = 0;

  static constexpr std::string_view record_name = "BlockPreferencesResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = BlockPreferencesResponse;
    return std::tuple{required("individual_auto_anchor", &R::individual_auto_anchor),
                      required("individual_anchor_threshold", &R::individual_anchor_threshold),
                      required("group_auto_anchor", &R::group_auto_anchor),
                      required("group_anchor_threshold", &R::group_anchor_threshold),
                      required("auto_sync_ipfs_on_anchor", &R::auto_sync_ipfs_on_anchor),
                      required("auto_sync_ipfs_periodic", &R::auto_sync_ipfs_periodic),
                      required("auto_sync_ipfs_interval", &R::auto_sync_ipfs_interval)};
  }
};

}  // namespace memory
