#pragma once
// The reply records of the wallet commands: the mint preparation, the transfer, the public-key
// lookup and the wallet scan with its found velms. Each is read from the backend's reply (the
// lookup and the scan straight from a one-shot run's output text) and written back to the page by
// the record rules of model/record.hpp.
//
// Below them, the replies the shell passes on as the backend sent them: what the interface reads of
// the wallet's details, its history, the security settings, a sweep and the transactions prepared
// for the owner's wallet to sign (Row::answers). They describe the interface's type; the reply
// itself reaches the page as it came, and the page reads it through the record's one reader, so
// every member the backend may leave out is optional.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace wallet {

using model::json;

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

// ---- replies passed through ----

// One output of a pending spend: where the money goes.
struct SpendOutput {
  std::optional<std::string> address;

  static constexpr std::string_view record_name = "SpendOutput";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{optional("address", &SpendOutput::address)};
  }
};

// One spend a velm proposed, waiting for the owner's approval (in get_wallet_info's list).
struct PendingSpend {
  std::string tx_id;
  std::optional<std::vector<SpendOutput>> outputs;
  std::optional<std::uint64_t> total_amount;
  std::optional<std::string> memo;

  static constexpr std::string_view record_name = "PendingSpend";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PendingSpend;
    return std::tuple{required("tx_id", &R::tx_id), optional("outputs", &R::outputs),
                      optional("total_amount", &R::total_amount), optional("memo", &R::memo)};
  }
};

// get_wallet_info: the velm wallet's balance, address, keys and the spends waiting for the owner.
struct WalletInfoResponse {
  bool success = false;
  std::optional<std::uint64_t> balance_sats;
  std::optional<std::string> wallet_address;
  std::optional<std::string> owner_pubkey;
  std::optional<std::string> velm_pubkey;
  std::optional<std::vector<PendingSpend>> pending_transactions;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "WalletInfoResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WalletInfoResponse;
    return std::tuple{required("success", &R::success),
                      optional("balance_sats", &R::balance_sats),
                      optional("wallet_address", &R::wallet_address),
                      optional("owner_pubkey", &R::owner_pubkey),
                      optional("velm_pubkey", &R::velm_pubkey),
                      optional("pending_transactions", &R::pending_transactions),
                      optional("error", &R::error)};
  }
};

// get_wallet_security: the addresses whose owner key is stored and each velm's auto-send
// whitelist (by velm id; the interface reads each list entry by entry).
struct WalletSecurityResponse {
  bool success = false;
  std::optional<std::vector<std::string>> addresses_with_keys;
  std::optional<std::map<std::string, json>> whitelists;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "WalletSecurityResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WalletSecurityResponse;
    return std::tuple{required("success", &R::success), optional("addresses_with_keys", &R::addresses_with_keys),
                      optional("whitelists", &R::whitelists), optional("error", &R::error)};
  }
};

// One entry of a velm wallet's history. The amount is in satoshis, above zero for money received;
// the time is milliseconds since 1970 or a date text.
struct WalletTransaction {
  std::string txid;
  std::optional<std::string> tx_type;
  std::optional<std::int64_t> amount;
  std::optional<std::int64_t> fee;
  std::optional<std::string> counterparty;
  std::optional<std::string> counterparty_velm_name;
  std::optional<std::string> memo;
  std::optional<json> timestamp;
  std::optional<bool> is_confirmed;
  std::optional<std::int64_t> confirmations;
  std::optional<std::string> explorer_url;

  static constexpr std::string_view record_name = "WalletTransaction";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WalletTransaction;
    return std::tuple{required("txid", &R::txid),
                      optional("tx_type", &R::tx_type),
                      optional("amount", &R::amount),
                      optional("fee", &R::fee),
                      optional("counterparty", &R::counterparty),
                      optional("counterparty_velm_name", &R::counterparty_velm_name),
                      optional("memo", &R::memo),
                      optional("timestamp", &R::timestamp),
                      optional("is_confirmed", &R::is_confirmed),
                      optional("confirmations", &R::confirmations),
                      optional("explorer_url", &R::explorer_url)};
  }
};

// get_wallet_transactions: one page of the history and whether more follow.
struct WalletTransactionsResponse {
  bool success = false;
  std::optional<std::vector<WalletTransaction>> transactions;
  std::optional<std::uint64_t> total_count;
  std::optional<bool> has_more;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "WalletTransactionsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = WalletTransactionsResponse;
    return std::tuple{required("success", &R::success), optional("transactions", &R::transactions),
                      optional("total_count", &R::total_count), optional("has_more", &R::has_more),
                      optional("error", &R::error)};
  }
};

// sweep_velm_wallet: how much went to the sweep address.
struct SweepWalletResponse {
  bool success = false;
  std::optional<double> swept_sats;  // any number, as the backend writes it
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SweepWalletResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SweepWalletResponse;
    return std::tuple{required("success", &R::success), optional("swept_sats", &R::swept_sats),
                      optional("error", &R::error)};
  }
};

// prepare_approve_tx_wc and prepare_owner_withdraw_wc: the transaction for the owner's wallet to
// sign.
struct PreparedWalletTransaction {
  bool success = false;
  std::optional<std::string> wc_transaction;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "PreparedWalletTransaction";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PreparedWalletTransaction;
    return std::tuple{required("success", &R::success), optional("wc_transaction", &R::wc_transaction),
                      optional("error", &R::error)};
  }
};

// prepare_transfer_wc: the NFT transfer for the owner's wallet to sign and the pending transfer
// that its finalization names.
struct PrepareTransferResponse {
  bool success = false;
  std::optional<std::string> wc_transaction;
  std::optional<std::string> pending_transfer_id;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "PrepareTransferResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PrepareTransferResponse;
    return std::tuple{required("success", &R::success), optional("wc_transaction", &R::wc_transaction),
                      optional("pending_transfer_id", &R::pending_transfer_id), optional("error", &R::error)};
  }
};

// finalize_transfer_wc: the new owner.
struct FinalizeTransferResponse {
  bool success = false;
  std::optional<std::string> recipient_address;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "FinalizeTransferResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = FinalizeTransferResponse;
    return std::tuple{required("success", &R::success), optional("recipient_address", &R::recipient_address),
                      optional("error", &R::error)};
  }
};

// list_pending_registrations: the mints prepared and not yet finalized, each as the backend keeps
// it (the interface reads none of them).
struct PendingRegistrationsResponse {
  std::optional<bool> success;
  std::optional<std::vector<json>> pending;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "PendingRegistrationsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PendingRegistrationsResponse;
    return std::tuple{optional("success", &R::success), optional("pending", &R::pending), optional("error", &R::error)};
  }
};

}  // namespace wallet
