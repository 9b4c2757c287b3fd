#pragma once
// The memory subsystem's typed replies: a chain sync's outcome, what a velm knows about its owner,
// and the user's automatic anchoring and IPFS sync preferences; and the records of the replies the
// shell passes through untouched (the block listing, the session commands, the context preview,
// the recall), which only name what the interface reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <tuple>
#include <vector>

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

// ---- passed through: what the interface reads ----

// One signer of a block that several velms signed.
struct ParticipantSignature {
  std::optional<std::string> velm_id;
  std::optional<std::string> public_key;
  std::optional<std::string> signature;

  static constexpr std::string_view record_name = "ParticipantSignature";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ParticipantSignature;
    return std::tuple{optional("velm_id", &R::velm_id), optional("public_key", &R::public_key),
                      optional("signature", &R::signature)};
  }
};

struct SharedExperience {
  std::optional<std::string> sentiment;
  std::optional<std::string> event;
  std::optional<json> details;

  static constexpr std::string_view record_name = "SharedExperience";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SharedExperience;
    return std::tuple{optional("sentiment", &R::sentiment), optional("event", &R::event),
                      optional("details", &R::details)};
  }
};

// What a block changed in the velm's relationship with one entity.
struct RelationshipUpdate {
  std::optional<std::int32_t> messages_sent_delta;
  std::optional<std::int32_t> messages_received_delta;
  std::optional<std::int32_t> collaborations_delta;
  std::optional<std::int32_t> successful_collaborations_delta;
  std::optional<std::int32_t> failed_collaborations_delta;
  std::optional<std::map<std::string, float>> trust_updates;
  std::optional<SharedExperience> shared_experience;
  std::optional<std::int64_t> interaction_timestamp;

  static constexpr std::string_view record_name = "RelationshipUpdate";
  static constexpr auto fields() {
    using namespace model::field;
    using R = RelationshipUpdate;
    return std::tuple{optional("messages_sent_delta", &R::messages_sent_delta),
                      optional("messages_received_delta", &R::messages_received_delta),
                      optional("collaborations_delta", &R::collaborations_delta),
                      optional("successful_collaborations_delta", &R::successful_collaborations_delta),
                      optional("failed_collaborations_delta", &R::failed_collaborations_delta),
                      optional("trust_updates", &R::trust_updates),
                      optional("shared_experience", &R::shared_experience),
                      optional("interaction_timestamp", &R::interaction_timestamp)};
  }
};

// A block of a velm's chain as get_velm_blocks lists it: session blocks have negative numbers.
// Its content is shaped by its type.
struct MemoryBlock {
  std::optional<std::int64_t> block_number;
  std::optional<std::string> block_type;
  std::optional<std::int64_t> timestamp;  // seconds since 1970
  std::optional<std::string> creator;
  std::optional<bool> encrypted;
  std::optional<json> content;
  std::optional<std::string> block_hash;
  std::optional<std::string> previous_hash;
  std::optional<std::string> signature;
  std::optional<std::string> merkle_root;
  std::optional<std::string> content_hash;
  std::optional<std::vector<ParticipantSignature>> participant_signatures;
  std::optional<std::string> model_used;
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> total_tokens;
  std::optional<std::map<std::string, RelationshipUpdate>> relationship_updates;

  static constexpr std::string_view record_name = "MemoryBlock";
  static constexpr auto fields() {
    using namespace model::field;
    using R = MemoryBlock;
    return std::tuple{optional("block_number", &R::block_number),
                      optional("block_type", &R::block_type),
                      optional("timestamp", &R::timestamp),
                      optional("creator", &R::creator),
                      optional("encrypted", &R::encrypted),
                      optional("content", &R::content),
                      optional("block_hash", &R::block_hash),
                      optional("previous_hash", &R::previous_hash),
                      optional("signature", &R::signature),
                      optional("merkle_root", &R::merkle_root),
                      optional("content_hash", &R::content_hash),
                      optional("participant_signatures", &R::participant_signatures),
                      optional("model_used", &R::model_used),
                      optional("input_tokens", &R::input_tokens),
                      optional("output_tokens", &R::output_tokens),
                      optional("total_tokens", &R::total_tokens),
                      optional("relationship_updates", &R::relationship_updates)};
  }
};

// get_velm_blocks.
struct VelmBlocksResponse {
  std::optional<bool> success;
  std::optional<std::vector<MemoryBlock>> session_blocks;
  std::optional<std::vector<MemoryBlock>> permanent_blocks;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "VelmBlocksResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VelmBlocksResponse;
    return std::tuple{optional("success", &R::success), optional("session_blocks", &R::session_blocks),
                      optional("permanent_blocks", &R::permanent_blocks), optional("error", &R::error)};
  }
};

// check_sessions: whether the velm has session blocks not yet anchored.
struct SessionCheckResponse {
  std::optional<bool> has_session;

  static constexpr std::string_view record_name = "SessionCheckResponse";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{optional("has_session", &SessionCheckResponse::has_session)};
  }
};

// anchor_session.
struct AnchorSessionResponse {
  bool success = false;
  std::optional<std::int32_t> blocks_anchored;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "AnchorSessionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AnchorSessionResponse;
    return std::tuple{required("success", &R::success), optional("blocks_anchored", &R::blocks_anchored),
                      optional("error", &R::error)};
  }
};

// discard_session: the model the velm answers with from now on, when discarding changed it.
struct DiscardSessionResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<std::string> current_model;

  static constexpr std::string_view record_name = "DiscardSessionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = DiscardSessionResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("current_model", &R::current_model)};
  }
};

// get_context_preview: the velm's active context and short-term memory as the backend shapes
// them, and the hash that tells one preview from the next.
struct ContextPreviewResponse {
  std::optional<bool> success;
  std::optional<json> active_context;
  std::optional<json> short_term_memory;
  std::optional<std::string> content_hash;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ContextPreviewResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextPreviewResponse;
    return std::tuple{optional("success", &R::success), optional("active_context", &R::active_context),
                      optional("short_term_memory", &R::short_term_memory),
                      optional("content_hash", &R::content_hash), optional("error", &R::error)};
  }
};

// recall_last_context: the newest summary or message block, to open a conversation with.
struct RecallLastContextResponse {
  bool success = false;
  std::optional<std::string> content;
  std::optional<std::string> block_type;
  std::optional<json> timestamp;  // seconds, or the text of a date
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "RecallLastContextResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = RecallLastContextResponse;
    return std::tuple{required("success", &R::success), optional("content", &R::content),
                      optional("block_type", &R::block_type), optional("timestamp", &R::timestamp),
                      optional("error", &R::error)};
  }
};

}  // namespace memory
