#pragma once
// The reply records of the wallet commands: the mint preparation, the transfer, the public-key
// lookup and the wallet scan with its found velms. Each is read from the backend's reply (the
// lookup and the scan straight from a one-shot run's output text) and written back to the page by
// the record rules of model/record.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace wallet {

// prepare_velm_mint: the pending mint and the transaction for the owner's wallet to sign.
struct PrepareVelmMintResponse {
  std::string pending_id;
  std::string velm_id;
  std::string wc_transaction;
  std::string category_id;
  std::string commitment;

  static constexpr std::string_view record_name = "PrepareVelmMintResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PrepareVelmMintResponse;
    return std::tuple{required("pending_id", &R::pending_id), required("velm_id", &R::velm_id),
                      required("wc_transaction", &R::wc_transaction), required("category_id", &R::category_id),
                      required("commitment", &R::commitment)};
  }
};

// transfer_velm.
struct TransferVelmResponse {
  bool success = false;
  std::optional<std::string> transfer_txid;
  std::optional<std::string> recipient_address;
  std::optional<std::string> ipfs_cid;
  std::optional<bool> local_deleted;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "TransferVelmResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TransferVelmResponse;
    return std::tuple{required("success", &R::success),
                      optional("transfer_txid", &R::transfer_txid),
                      optional("recipient_address", &R::recipient_address),
                      optional("ipfs_cid", &R::ipfs_cid),
                      optional("local_deleted", &R::local_deleted),
                      optional("error", &R::error)};
  }
};

// resolve_public_key, read from the run's output text.
struct ResolvePublicKeyResponse {
  bool success = false;
  std::optional<std::string> public_key;
  bool found = false;
  std::optional<std::string> error;

  static constexpr bool text_array_ends_after_fields = true;
  static constexpr std::string_view record_name = "ResolvePublicKeyResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ResolvePublicKeyResponse;
    return std::tuple{required("success", &R::success), optional("public_key", &R::public_key),
                      required("found", &R::found), optional("error", &R::error)};
  }
};

// One velm NFT that a wallet scan found. Its array form may end before "already_imported".
struct WalletVelmInfo {
  std::string velm_id;
  std::string velm_name;
  std::string category_id;
  std::string ipfs_cid;
  std::uint32_t chain_length = 0;
  std::uint64_t sync_timestamp = 0;
  bool already_imported = false;

  static constexpr bool text_array_ends_after_fields = true;
  static constexpr std::string_view record_name = "WalletVelmInfo";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WalletVelmInfo;
    return std::tuple{required("velm_id", &R::velm_id),         required("velm_name", &R::velm_name),
                      required("category_id", &R::category_id), required("ipfs_cid", &R::ipfs_cid),
                      required("chain_length", &R::chain_length), required("sync_timestamp", &R::sync_timestamp),
                      defaulted("already_imported", &R::already_imported)};
  }
};

// scan_wallet, read from the run's output text.
struct ScanWalletResponse {
  bool success = false;
  std::optional<std::vector<WalletVelmInfo>> velms;
  std::optional<std::string> error;

  static constexpr bool text_array_ends_after_fields = true;
  static constexpr std::string_view record_name = "ScanWalletResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ScanWalletResponse;
    return std::tuple{required("success", &R::success), optional("velms", &R::velms), optional("error", &R::error)};
  }
};

}  // namespace wallet
