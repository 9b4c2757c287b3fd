/*
 * Defines the record that velm replies are read into and written from, together with the table
 * that drives both directions. The generic reader and writer work from fields(), which ties each
 * JSON key to a member and says whether it must be present. A JSON value goes through
 * velm_from_json or velm_list_from_json, which give either the records or an error, and the
 * serialize functions turn records back into text with all 49 keys. The order of fields()
 * therefore fixes both the written key order and the meaning of array positions.
 */
#pragma once
// The velm record: the summary of one velm that listings, creations and mints return.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace model {

// A new field needs both a member here and an entry in fields(); a member without an entry is
// neither read nor written. The plain strings are required, and a missing or null one fails the
// read. The std::optional members may be missing or null and are written as null when empty.
struct Velm {
  std::string velm_id;
  std::string name;
  std::string ai_provider;
  std::string ai_model;
  std::string genesis_prompt;
  std::string favorite_color;
  std::optional<std::string> voice_model;
  std::optional<bool> tts_enabled;
  std::optional<std::string> creator;
  // Unsigned 64-bit: a value such as -5 is refused instead of wrapping round to a huge number.
  std::optional<std::uint64_t> birth_timestamp;
  std::optional<std::string> home_blockchain;
  std::string created_at;
  // Held in single precision; the writer gives 0.85 back as 0.85, not as the longer decimal
  // expansion of the nearest float.
  std::optional<float> trust_score;
  // Takes only JSON integers: 12.0 is refused although it has no fractional part. The largest
  // value is 4294967295.
  std::optional<std::uint32_t> memory_blocks_count;
  std::optional<std::uint32_t> friends_count;
  std::optional<std::uint32_t> total_relationships;
  std::optional<std::string> best_friend;
  std::optional<std::uint32_t> close_friends;
  std::optional<std::uint32_t> acquaintances;
  std::optional<std::uint32_t> strangers;
  std::optional<float> highest_trust;
  std::optional<float> lowest_trust;
  std::optional<std::uint32_t> total_messages_sent;
  std::optional<std::uint32_t> total_messages_received;
  std::optional<std::uint32_t> total_collaborations;
  std::optional<std::uint32_t> successful_joint_tasks;
  std::optional<std::uint32_t> failed_joint_tasks;
  std::optional<float> avg_reliability;
  std::optional<float> avg_honesty;
  std::optional<float> avg_responsiveness;
  std::optional<float> avg_compatibility;
  std::string status;
  std::optional<std::string> nft_category_id;
  std::optional<std::string> mint_txid;
  std::optional<std::string> recipient_address;
  std::optional<std::string> public_key;
  std::optional<std::string> genesis_block_hash;
  std::optional<std::string> commitment;
  std::optional<std::string> bcmr_uri;
  std::optional<std::string> avatar_ipfs_cid;
  std::optional<std::string> avatar_url;
  std::optional<std::string> avatar_local_path;
  std::optional<std::string> network;
  // Not tied to one JSON shape: an object and an array both read, so code using it must check the
  // kind first.
  std::optional<json> block_breakdown;
  std::optional<std::string> wallet_address;
  std::optional<std::string> wallet_owner_pubkey;
  std::optional<std::string> wallet_velm_pubkey;
  std::optional<std::string> wallet_owner_q_address;
  // Added after the 48 fields above: the interface reads and edits it.
  std::optional<std::string> evaluation_model;

  // Compares member by member, evaluation_model included; members added later are covered without
  // a change here.
  bool operator==(const Velm&) const = default;

  // Appears in read errors ("expected struct Velm") and names the TypeScript interface, so no
  // other record there may share it.
  static constexpr std::string_view record_name = "Velm";
  static constexpr auto fields() {
    using namespace model::field;
    // An entry's position is its index in the array form: velm_id is 0 and wallet_owner_q_address
    // is 47. Inserting an entry in the middle would make arrays of the present layout read into
    // the wrong fields from there on. evaluation_model, marked as appended, has index 48 and may
    // be absent, which is why 48 elements still read and the length errors speak of 48.
    return std::tuple{
        required("velm_id", &Velm::velm_id),
        required("name", &Velm::name),
        required("ai_provider", &Velm::ai_provider),
        required("ai_model", &Velm::ai_model),
        required("genesis_prompt", &Velm::genesis_prompt),
        required("favorite_color", &Velm::favorite_color),
        optional("voice_model", &Velm::voice_model),
        optional("tts_enabled", &Velm::tts_enabled),
        optional("creator", &Velm::creator),
        optional("birth_timestamp", &Velm::birth_timestamp),
        optional("home_blockchain", &Velm::home_blockchain),
        required("created_at", &Velm::created_at),
        optional("trust_score", &Velm::trust_score),
        optional("memory_blocks_count", &Velm::memory_blocks_count),
        optional("friends_count", &Velm::friends_count),
        optional("total_relationships", &Velm::total_relationships),
        optional("best_friend", &Velm::best_friend),
        optional("close_friends", &Velm::close_friends),
        optional("acquaintances", &Velm::acquaintances),
        optional("strangers", &Velm::strangers),
        optional("highest_trust", &Velm::highest_trust),
        optional("lowest_trust", &Velm::lowest_trust),
        optional("total_messages_sent", &Velm::total_messages_sent),
        optional("total_messages_received", &Velm::total_messages_received),
        optional("total_collaborations", &Velm::total_collaborations),
        optional("successful_joint_tasks", &Velm::successful_joint_tasks),
        optional("failed_joint_tasks", &Velm::failed_joint_tasks),
        optional("avg_reliability", &Velm::avg_reliability),
        optional("avg_honesty", &Velm::avg_honesty),
        optional("avg_responsiveness", &Velm::avg_responsiveness),
        optional("avg_compatibility", &Velm::avg_compatibility),
        required("status", &Velm::status),
        optional("nft_category_id", &Velm::nft_category_id),
        optional("mint_txid", &Velm::mint_txid),
        optional("recipient_address", &Velm::recipient_address),
        optional("public_key", &Velm::public_key),
        optional("genesis_block_hash", &Velm::genesis_block_hash),
        optional("commitment", &Velm::commitment),
        optional("bcmr_uri", &Velm::bcmr_uri),
        optional("avatar_ipfs_cid", &Velm::avatar_ipfs_cid),
        optional("avatar_url", &Velm::avatar_url),
        optional("avatar_local_path", &Velm::avatar_local_path),
        optional("network", &Velm::network),
        optional("block_breakdown", &Velm::block_breakdown),
        optional("wallet_address", &Velm::wallet_address),
        optional("wallet_owner_pubkey", &Velm::wallet_owner_pubkey),
        optional("wallet_velm_pubkey", &Velm::wallet_velm_pubkey),
        optional("wallet_owner_q_address", &Velm::wallet_owner_q_address),
        appended_optional("evaluation_model", &Velm::evaluation_model)};
  }
};

// A velm from a JSON value: an object, or an array of 48 elements (49 with evaluation_model).
platform::Result<Velm> velm_from_json(json value);
// The list reply of list-velms: a JSON array whose elements are read in order; the first
// element that fails fails the whole list.
platform::Result<std::vector<Velm>> velm_list_from_json(json value);

// One velm as the JSON text of a command's result.
std::string serialize_velm(const Velm& velm);
// A list of velms as a JSON array of such objects, in list order ("[]" when empty).
std::string serialize_velm_list(const std::vector<Velm>& velms);

}  // namespace model
