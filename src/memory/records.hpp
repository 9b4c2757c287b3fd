/*
 * Lays out memory replies and two events as plain structs, each with a record_name equal to its
 * C++ name and a fields() tuple that pairs JSON keys with member pointers. Plain members go with
 * required and std::optional ones with optional throughout. Small records stand before those that
 * hold them, because std::optional needs a complete type; the context preview is built up this way
 * from FactEntry to ContextPreviewResponse. No struct checks one member against another, so
 * totals, counts and list lengths stand as they were sent and a reader has to cope when they
 * disagree.
 */
#pragma once
// The memory subsystem's typed replies: a chain sync's outcome, what a velm knows about its owner,
// and the user's automatic anchoring and IPFS sync preferences; and the records of the replies the
// shell passes on as they came (the block listing, the session commands, the context preview,
// the recall), which name what the interface reads; such a reply reaches the page unchanged.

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
  // False until filled in, so a default-built record reads as a failure. Being a plain bool it can
  // be tested directly, unlike the optional success of VelmBlocksResponse.
  bool success = false;
  std::optional<std::string> ipfs_cid;
  std::optional<std::string> encrypted_key;
  std::optional<std::string> merkle_root;
  std::optional<std::uint32_t> chain_length;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SyncToChainResponse";
  // Change a member and its entry here together: code that walks the tuple sees only what is
  // listed, and the key string, not the member's name, is what the reply has to contain.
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
  // This type can hold two kinds of nothing: an empty optional and one that contains a JSON null.
  // Code that needs the facts has to test has_value() and then is_null() before it looks inside;
  // the same goes for summary.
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
  // With all seven members required, a reply that holds only success false and an error does not
  // fit this record, so a failure cannot pass for a set of preferences. The defaults only give the
  // members a definite value beforehand; false and 0 here cannot be told from a sent false or 0.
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
  // Kept as json because nothing here fixes its shape: it may be an object, a list or a single
  // value, so ask for its kind before indexing into it.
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
  // An absent delta and a sent 0 differ in the type but add up alike, so value_or(0) serves when
  // summing. Deltas of 4, absent and -1 over three blocks give 3.
  std::optional<std::int32_t> messages_sent_delta;
  std::optional<std::int32_t> messages_received_delta;
  std::optional<std::int32_t> collaborations_delta;
  std::optional<std::int32_t> successful_collaborations_delta;
  std::optional<std::int32_t> failed_collaborations_delta;
  // std::map sorts by key, so the order in which the entries were sent is not kept here. A float
  // holds about seven digits: 0.1 turns into roughly 0.100000001 when widened to double.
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
  // Signed, to have room for session blocks. Test has_value() before the sign: an empty optional
  // compares less than any number, so block_number < 0 alone would take a block without a number
  // for a session block.
  std::optional<std::int64_t> block_number;
  std::optional<std::string> block_type;
  std::optional<std::int64_t> timestamp;  // seconds since 1970
  std::optional<std::string> creator;
  std::optional<bool> encrypted;
  // Read block_type before this, as it decides which members to look for; when block_type is
  // missing, no shape can be assumed.
  std::optional<json> content;
  std::optional<std::string> block_hash;
  std::optional<std::string> previous_hash;
  std::optional<std::string> signature;
  std::optional<std::string> merkle_root;
  std::optional<std::string> content_hash;
  std::optional<std::vector<ParticipantSignature>> participant_signatures;
  std::optional<std::string> model_used;
  // Nothing ties the three token counts together. With 1200 input and 300 output tokens,
  // total_tokens may still be absent, and a reader who adds the first two to get 1500 must first
  // see that both are there.
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> total_tokens;
  // Keyed by entity, so a block holds at most one update for each. RelationshipUpdate and the
  // SharedExperience inside it have to stay declared above this record.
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
  // The blocks come already split into two lists, so a reader need not sort them by the sign of
  // block_number. An absent list is not an empty one: the first says nothing about the chain, the
  // second says that it has no such blocks.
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
  // An optional bool counts as true in a condition whenever it holds a value, even false. Compare
  // with true or use value_or(false), or a velm without a session would seem to have one.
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
  // A double is exact for whole numbers up to 9007199254740992, so 3 and 3.0 both end up as 3.
  // Convert it before using it as a size or an index.
  std::optional<double> blocks_anchored;  // any number, as the backend writes it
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
  // When this is absent the model did not change, so keep the name already shown instead of
  // clearing it.
  std::optional<std::string> current_model;

  static constexpr std::string_view record_name = "DiscardSessionResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = DiscardSessionResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("current_model", &R::current_model)};
  }
};

// ---- the context preview: what the System State views read of get_context_preview ----
// The backend shapes every section and may leave out any member; the views read each defensively.

// One fact of the owner's or the velm's profile.
struct FactEntry {
  std::optional<std::string> category;
  std::optional<std::string> key;
  // Facts differ in kind, so a value may be a text, a number, a list or an object, and the view
  // has to ask which before it converts. VelmProfile and OwnerInfo share this entry type, so a
  // change here reaches both.
  std::optional<json> value;
  std::optional<std::string> sensitivity;

  static constexpr std::string_view record_name = "FactEntry";
  static constexpr auto fields() {
    using namespace model::field;
    using R = FactEntry;
    return std::tuple{optional("category", &R::category),
                      optional("key", &R::key),
                      optional("value", &R::value),
                      optional("sensitivity", &R::sensitivity)};
  }
};

// The velm as its genesis block made it.
struct GenesisIdentity {
  std::optional<std::string> name;
  std::optional<std::string> genesis_prompt;
  std::optional<std::string> velm_id;
  // Provider and model as the genesis block states them, which need not be what the velm uses now.
  // ContextSettings holds the present choice, for instance model_locked_to while model_locked is
  // true, and it has a voice_model of its own as well.
  std::optional<std::string> ai_provider;
  std::optional<std::string> ai_model;
  std::optional<std::string> voice_model;
  std::optional<std::string> nft_category_id;
  std::optional<std::string> blockchain;
  std::optional<std::string> velm_wallet_address;
  std::optional<std::string> mint_txid;
  std::optional<std::vector<std::string>> available_tools;

  static constexpr std::string_view record_name = "GenesisIdentity";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GenesisIdentity;
    return std::tuple{optional("name", &R::name),
                      optional("genesis_prompt", &R::genesis_prompt),
                      optional("velm_id", &R::velm_id),
                      optional("ai_provider", &R::ai_provider),
                      optional("ai_model", &R::ai_model),
                      optional("voice_model", &R::voice_model),
                      optional("nft_category_id", &R::nft_category_id),
                      optional("blockchain", &R::blockchain),
                      optional("velm_wallet_address", &R::velm_wallet_address),
                      optional("mint_txid", &R::mint_txid),
                      optional("available_tools", &R::available_tools)};
  }
};

struct VelmProfile {
  // Count and list are independent: a total_fields of 12 beside a list of 5 is a valid record, so
  // loop over the list's own size and use the count for display only.
  std::optional<std::int32_t> total_fields;
  // The key is "fields" but the member cannot be called that, since a class may not have a data
  // member and a static function fields() of the same name. The tuple below joins the key to this
  // member.
  std::optional<std::vector<FactEntry>> facts;  // "fields"

  static constexpr std::string_view record_name = "VelmProfile";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VelmProfile;
    return std::tuple{optional("total_fields", &R::total_fields),
                      optional("fields", &R::facts)};
  }
};

// What the velm knows about its owner, by sensitivity.
struct OwnerInfo {
  // The counts by sensitivity are not checked against this total. With 5 private, 2 secret and 3
  // public facts the sum is 10, but if one count is absent, adding with value_or(0) gives a sum
  // that is too low and no error.
  std::optional<std::int32_t> total_fields;
  std::optional<std::int32_t> private_fields;
  std::optional<std::int32_t> secret_fields;
  std::optional<std::int32_t> public_fields;
  std::optional<std::vector<FactEntry>> facts;  // "fields"
  std::optional<std::vector<FactEntry>> top_fields;

  static constexpr std::string_view record_name = "OwnerInfo";
  static constexpr auto fields() {
    using namespace model::field;
    using R = OwnerInfo;
    return std::tuple{optional("total_fields", &R::total_fields),
                      optional("private_fields", &R::private_fields),
                      optional("secret_fields", &R::secret_fields),
                      optional("public_fields", &R::public_fields),
                      optional("fields", &R::facts),
                      optional("top_fields", &R::top_fields)};
  }
};

struct ModelSwitches {
  std::optional<std::int32_t> revolver;
  std::optional<std::int32_t> autonomous;
  std::optional<std::int32_t> manual;

  static constexpr std::string_view record_name = "ModelSwitches";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ModelSwitches;
    return std::tuple{optional("revolver", &R::revolver),
                      optional("autonomous", &R::autonomous),
                      optional("manual", &R::manual)};
  }
};

struct ContextStats {
  std::optional<std::int32_t> total_anchors;
  std::optional<std::int64_t> total_tokens;
  // A float suits display, not bookkeeping: 1234.56 is stored as 1234.56005859375, so round it
  // before showing it and do not compare it with ==.
  std::optional<float> total_cost;
  std::optional<ModelSwitches> model_switches;
  // Look a model up with find(): operator[] would insert a zero entry for a model that was not
  // sent, and it cannot be used on a const record.
  std::optional<std::map<std::string, std::int64_t>> tokens_by_model;
  std::optional<std::map<std::string, std::int64_t>> api_calls_by_tool;
  std::optional<std::map<std::string, std::int64_t>> block_counts;
  // A span needs both ends, so subtract only when first_interaction and last_interaction are both
  // present. Both are 64 bits wide; seconds in an int32 would run out at 2147483647.
  std::optional<std::int64_t> first_interaction;
  std::optional<std::int64_t> last_interaction;

  static constexpr std::string_view record_name = "ContextStats";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextStats;
    return std::tuple{optional("total_anchors", &R::total_anchors),
                      optional("total_tokens", &R::total_tokens),
                      optional("total_cost", &R::total_cost),
                      optional("model_switches", &R::model_switches),
                      optional("tokens_by_model", &R::tokens_by_model),
                      optional("api_calls_by_tool", &R::api_calls_by_tool),
                      optional("block_counts", &R::block_counts),
                      optional("first_interaction", &R::first_interaction),
                      optional("last_interaction", &R::last_interaction)};
  }
};

struct ContextVisualizerSettings {
  std::optional<bool> enabled;
  std::optional<std::int32_t> waveform_style;
  std::optional<std::string> color_theme;
  std::optional<float> sensitivity;
  std::optional<std::string> animation_smoothness;
  std::optional<std::int32_t> frequency_range;
  std::optional<std::int32_t> audio_offset_ms;
  std::optional<std::int32_t> output_monitor;

  static constexpr std::string_view record_name = "ContextVisualizerSettings";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextVisualizerSettings;
    return std::tuple{optional("enabled", &R::enabled),
                      optional("waveform_style", &R::waveform_style),
                      optional("color_theme", &R::color_theme),
                      optional("sensitivity", &R::sensitivity),
                      optional("animation_smoothness", &R::animation_smoothness),
                      optional("frequency_range", &R::frequency_range),
                      optional("audio_offset_ms", &R::audio_offset_ms),
                      optional("output_monitor", &R::output_monitor)};
  }
};

struct ContextSettings {
  // The mode as text and the two flags below are separate members that may disagree or be partly
  // absent, so a view should take the mode from one of them and not mix the sources.
  std::optional<std::string> model_mode;
  std::optional<bool> revolver_mode_enabled;
  std::optional<bool> autonomous_mode_enabled;
  std::optional<bool> model_locked;
  std::optional<std::string> model_locked_to;
  // An absent pool is unknown, an empty one holds no models. Test both before picking an entry, as
  // front() on an empty vector is undefined behaviour.
  std::optional<std::vector<std::string>> revolver_mode_pool;
  std::optional<std::vector<std::string>> autonomous_mode_pool;
  // BlockPreferencesResponse carries such anchoring settings under other keys,
  // individual_auto_anchor and individual_anchor_threshold for these first two, so key names
  // cannot be copied from one record to the other.
  std::optional<bool> individual_auto_anchor_enabled;
  std::optional<std::int32_t> individual_auto_anchor_threshold;
  std::optional<bool> group_auto_anchor_enabled;
  std::optional<std::int32_t> group_auto_anchor_threshold;
  std::optional<bool> tts_enabled;
  std::optional<std::string> voice_model;
  std::optional<ContextVisualizerSettings> visualizer;

  static constexpr std::string_view record_name = "ContextSettings";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextSettings;
    return std::tuple{optional("model_mode", &R::model_mode),
                      optional("revolver_mode_enabled", &R::revolver_mode_enabled),
                      optional("autonomous_mode_enabled", &R::autonomous_mode_enabled),
                      optional("model_locked", &R::model_locked),
                      optional("model_locked_to", &R::model_locked_to),
                      optional("revolver_mode_pool", &R::revolver_mode_pool),
                      optional("autonomous_mode_pool", &R::autonomous_mode_pool),
                      optional("individual_auto_anchor_enabled", &R::individual_auto_anchor_enabled),
                      optional("individual_auto_anchor_threshold", &R::individual_auto_anchor_threshold),
                      optional("group_auto_anchor_enabled", &R::group_auto_anchor_enabled),
                      optional("group_auto_anchor_threshold", &R::group_auto_anchor_threshold),
                      optional("tts_enabled", &R::tts_enabled),
                      optional("voice_model", &R::voice_model),
                      optional("visualizer", &R::visualizer)};
  }
};

struct ContextSkill {
  // An identifier may come under this key or under id, so a reader has to take whichever is
  // present and cope with neither.
  std::optional<std::string> skill_id;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::int64_t> xp;
  std::optional<std::int32_t> level;
  std::optional<std::string> tier;
  std::optional<bool> unlocked;
  std::optional<std::string> tool_unlock;

  static constexpr std::string_view record_name = "ContextSkill";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextSkill;
    return std::tuple{optional("skill_id", &R::skill_id),
                      optional("id", &R::id),
                      optional("name", &R::name),
                      optional("xp", &R::xp),
                      optional("level", &R::level),
                      optional("tier", &R::tier),
                      optional("unlocked", &R::unlocked),
                      optional("tool_unlock", &R::tool_unlock)};
  }
};

struct ContextSkillCategory {
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  // Sent, not summed from skills: entries with 40 and 60 xp may stand beside a total other than
  // 100.
  std::optional<std::int64_t> total_xp;
  std::optional<std::vector<ContextSkill>> skills;

  static constexpr std::string_view record_name = "ContextSkillCategory";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextSkillCategory;
    return std::tuple{optional("category_id", &R::category_id),
                      optional("category_name", &R::category_name),
                      optional("total_xp", &R::total_xp),
                      optional("skills", &R::skills)};
  }
};

struct ContextSkillTotals {
  std::optional<std::int64_t> total_xp;
  std::optional<std::int32_t> unlocked_skills;
  // A number here, while ContextSkills uses the same key for the map of the categories themselves.
  std::optional<std::int32_t> categories;

  static constexpr std::string_view record_name = "ContextSkillTotals";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextSkillTotals;
    return std::tuple{optional("total_xp", &R::total_xp),
                      optional("unlocked_skills", &R::unlocked_skills),
                      optional("categories", &R::categories)};
  }
};

struct ContextSkills {
  std::optional<ContextSkillTotals> totals;
  // The map key and the category_id inside the value can both name a category, but only the key is
  // sure to be there. Iteration follows the byte order of the keys, so a view that wants another
  // order has to sort for itself.
  std::optional<std::map<std::string, ContextSkillCategory>> categories;

  static constexpr std::string_view record_name = "ContextSkills";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextSkills;
    return std::tuple{optional("totals", &R::totals),
                      optional("categories", &R::categories)};
  }
};

struct ContextRelationship {
  std::optional<std::string> entity_id;
  std::optional<std::string> name;
  std::optional<std::string> entity_type;
  std::optional<std::string> status;
  std::optional<float> trust_level;
  std::optional<std::int64_t> interaction_count;

  static constexpr std::string_view record_name = "ContextRelationship";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextRelationship;
    return std::tuple{optional("entity_id", &R::entity_id),
                      optional("name", &R::name),
                      optional("entity_type", &R::entity_type),
                      optional("status", &R::status),
                      optional("trust_level", &R::trust_level),
                      optional("interaction_count", &R::interaction_count)};
  }
};

struct ContextRelationships {
  // May be larger than the list beside it: a count of 40 with 5 entries in top_relationships is a
  // valid record, and the 35 others are simply not listed. Check that both are present before
  // working out the difference.
  std::optional<std::int32_t> count;
  std::optional<std::vector<ContextRelationship>> top_relationships;

  static constexpr std::string_view record_name = "ContextRelationships";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextRelationships;
    return std::tuple{optional("count", &R::count),
                      optional("top_relationships", &R::top_relationships)};
  }
};

struct ContextTransaction {
  std::optional<std::string> type;
  std::optional<std::int64_t> amount_sats;

  static constexpr std::string_view record_name = "ContextTransaction";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextTransaction;
    return std::tuple{optional("type", &R::type),
                      optional("amount_sats", &R::amount_sats)};
  }
};

struct ContextWallet {
  // In satoshis, 100000000 to the coin, as whole numbers, so sums stay exact: 150000000 is 1.5
  // coins. An int32 would overflow a little above 21.47 coins.
  std::optional<std::int64_t> balance_sats;
  std::optional<std::string> p2sh_address;
  std::optional<std::vector<ContextTransaction>> recent_transactions;

  static constexpr std::string_view record_name = "ContextWallet";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextWallet;
    return std::tuple{optional("balance_sats", &R::balance_sats),
                      optional("p2sh_address", &R::p2sh_address),
                      optional("recent_transactions", &R::recent_transactions)};
  }
};

struct ContextMood {
  std::optional<std::string> current_mood;
  // The record sets no range for this or for stress_level, so a bar drawn from either has to clamp
  // the value itself.
  std::optional<float> energy_level;
  std::optional<float> stress_level;
  std::optional<std::int64_t> last_update;

  static constexpr std::string_view record_name = "ContextMood";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextMood;
    return std::tuple{optional("current_mood", &R::current_mood),
                      optional("energy_level", &R::energy_level),
                      optional("stress_level", &R::stress_level),
                      optional("last_update", &R::last_update)};
  }
};

struct ContextHealth {
  std::optional<std::string> overall_status;
  // Three answers are possible: verified, not verified and not stated. Reading an absent value as
  // false would raise an alarm over a check that was never reported.
  std::optional<bool> integrity_verified;
  // Only an empty list says that there are no issues; an absent one says nothing. overall_status
  // is a text of its own and is not derived from this list.
  std::optional<std::vector<std::string>> issues;
  std::optional<std::int64_t> last_check;

  static constexpr std::string_view record_name = "ContextHealth";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextHealth;
    return std::tuple{optional("overall_status", &R::overall_status),
                      optional("integrity_verified", &R::integrity_verified),
                      optional("issues", &R::issues),
                      optional("last_check", &R::last_check)};
  }
};

struct ContextChain {
  // Sent, not added up from the two counts below. With 120 permanent and 8 session blocks one
  // would expect 128, but the record does not enforce it.
  std::optional<std::int64_t> total_blocks;
  std::optional<std::int64_t> permanent_blocks;
  std::optional<std::int64_t> session_blocks;
  std::optional<std::string> genesis_hash;
  std::optional<std::string> latest_block_hash;
  std::optional<std::int64_t> last_anchor_block;
  std::optional<std::map<std::string, std::int64_t>> block_counts;

  static constexpr std::string_view record_name = "ContextChain";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ContextChain;
    return std::tuple{optional("total_blocks", &R::total_blocks),
                      optional("permanent_blocks", &R::permanent_blocks),
                      optional("session_blocks", &R::session_blocks),
                      optional("genesis_hash", &R::genesis_hash),
                      optional("latest_block_hash", &R::latest_block_hash),
                      optional("last_anchor_block", &R::last_anchor_block),
                      optional("block_counts", &R::block_counts)};
  }
};

// A block of the short-term memory, previewed.
struct PreviewBlock {
  std::optional<std::string> block_type;
  std::optional<std::int64_t> block_number;
  std::optional<std::string> preview;
  // Take care when sorting by score: an empty optional orders before any number, so blocks without
  // a score come last in a descending sort and first in an ascending one.
  std::optional<float> relevance_score;

  static constexpr std::string_view record_name = "PreviewBlock";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PreviewBlock;
    return std::tuple{optional("block_type", &R::block_type),
                      optional("block_number", &R::block_number),
                      optional("preview", &R::preview),
                      optional("relevance_score", &R::relevance_score)};
  }
};

// One shape serves all three lists of ShortTermMemory. count is separate from blocks.size(), so a
// preview may list fewer blocks than it counts.
struct PreviewBlockList {
  std::optional<std::int32_t> count;
  std::optional<std::vector<PreviewBlock>> blocks;

  static constexpr std::string_view record_name = "PreviewBlockList";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PreviewBlockList;
    return std::tuple{optional("count", &R::count),
                      optional("blocks", &R::blocks)};
  }
};

// What the velm has in mind for its next answer, section by section.
struct ActiveContext {
  // Each section may be absent, and a present one may still be empty, since no member inside it is
  // required. A view therefore has to check twice, once for the section and once for the member:
  // first wallet, then balance_sats.
  std::optional<GenesisIdentity> genesis_identity;
  std::optional<VelmProfile> velm_profile;
  std::optional<OwnerInfo> owner_info;
  std::optional<ContextStats> stats;
  std::optional<ContextSettings> settings;
  std::optional<ContextSkills> skills;
  std::optional<ContextRelationships> relationships;
  std::optional<ContextWallet> wallet;
  std::optional<ContextMood> mood;
  std::optional<ContextHealth> health;
  // The one section without a record of its own, so any keys fit, with values of any kind. It is
  // not the session of ShortTermMemory, which is a list of previewed blocks.
  std::optional<std::map<std::string, json>> session;
  std::optional<ContextChain> chain;

  static constexpr std::string_view record_name = "ActiveContext";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ActiveContext;
    return std::tuple{optional("genesis_identity", &R::genesis_identity),
                      optional("velm_profile", &R::velm_profile),
                      optional("owner_info", &R::owner_info),
                      optional("stats", &R::stats),
                      optional("settings", &R::settings),
                      optional("skills", &R::skills),
                      optional("relationships", &R::relationships),
                      optional("wallet", &R::wallet),
                      optional("mood", &R::mood),
                      optional("health", &R::health),
                      optional("session", &R::session),
                      optional("chain", &R::chain)};
  }
};

// The blocks of the session, the recalled ones and the latest permanent ones.
struct ShortTermMemory {
  // To show how full the window is, check that this and max_context_window are present and the
  // latter is not 0, then multiply before dividing: 50000 * 100 / 200000 gives 25, while 50000 /
  // 200000 * 100 gives 0 in integers.
  std::optional<std::int64_t> estimated_tokens;
  std::optional<std::int64_t> max_context_window;
  std::optional<PreviewBlockList> session;
  std::optional<PreviewBlockList> semantic_recalls;
  std::optional<PreviewBlockList> recent_permanent;

  static constexpr std::string_view record_name = "ShortTermMemory";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ShortTermMemory;
    return std::tuple{optional("estimated_tokens", &R::estimated_tokens),
                      optional("max_context_window", &R::max_context_window),
                      optional("session", &R::session),
                      optional("semantic_recalls", &R::semantic_recalls),
                      optional("recent_permanent", &R::recent_permanent)};
  }
};
// get_context_preview: the velm's active context and short-term memory as the backend shapes
// them, and the hash that tells one preview from the next.
struct ContextPreviewResponse {
  std::optional<bool> success;
  std::optional<ActiveContext> active_context;
  std::optional<ShortTermMemory> short_term_memory;
  // Two empty optionals compare equal, so two previews without a hash would look unchanged.
  // Compare only when both have one.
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
  // Ask is_number() or is_string() before using it, since the json type itself would let other
  // kinds through.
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

// "chain-state-event": a stream line of a velm's chain-state watcher (start_event_watcher_cmd):
// what happened on the velm's chain, and what the backend says of it (by event type).
struct ChainStateEvent {
  // The record puts no limit on this text, so a listener should ignore a type it does not know. It
  // also decides how payload is to be read, so look at it first.
  std::string event_type;
  std::string velm_id;
  std::optional<model::json> payload;

  static constexpr std::string_view record_name = "ChainStateEvent";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChainStateEvent;
    return std::tuple{required("event_type", &R::event_type), required("velm_id", &R::velm_id),
                      optional("payload", &R::payload)};
  }
};

// "anchor-complete": emitted by anchor_session once the velm's session is anchored.
struct AnchorComplete {
  // The id is all a listener gets: the number of anchored blocks is in AnchorSessionResponse, not
  // here. A listener that follows one velm has to compare this id before it refreshes anything.
  std::string velm_id;

  static constexpr std::string_view record_name = "AnchorComplete";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("velm_id", &AnchorComplete::velm_id)};
  }
};

}  // namespace memory
