#include "wallet/rows.hpp"

#include <utility>

#include "agents/avatar_files.hpp"
#include "agents/rows.hpp"
#include "model/generic_success.hpp"
#include "model/velm.hpp"
#include "model/address.hpp"
#include "wallet/approvals.hpp"
#include "wallet/own_runs.hpp"
#include "wallet/records.hpp"
#include "wallet/transfer.hpp"

namespace wallet {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };
  // Every value that names a thing (an address, a txid, a pending id, a key) travels as a value of
  // its own: one that begins with "-" or holds a control character is refused before anything is
  // sent. An address argument is decoded with its checksum and sent only in its normal form: money
  // goes only to an address that decodes, and never 0 satoshis of it.

  // ---- wallet, minting and transfers ----
  // The owner's approval of a pending spend moves money: never carried out twice. The key travels
  // only in the secrets map (the one-shot run reads it from its standard input, never its arguments).
  add(cmd("approve_wallet_transaction", {T("userId"), T("velmId"), T("txId"), T("ownerWif"), T("password")})
          .uv()
          .check("txId")
          .names("txId")
          .sub("approve-wallet-tx")
          .secret("password", "password")
          .secret("owner_wif", "ownerWif")
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--tx-id", "txId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("approve_wallet_tx_stored_key", {T("userId"), T("velmId"), T("txId"), T("password")})
          .uv()
          .check("txId")
          .names("txId")
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--tx-id", "txId")})
          .answers<model::GenericSuccessResponse>());
  // The shell's own record of the owner's approvals (approvals.hpp): the lasting guard that no
  // spend is approved twice. Nothing secret is kept; the backend is not asked.
  add(local("begin_spend_approval", {T("userId"), T("velmId"), T("pendingId"), U64("amount")})
          .uv()
          .check("pendingId")
          .answers<wallet::SpendApprovalsAnswer>());
  add(local("advance_spend_approval", {T("userId"), T("velmId"), T("pendingId"), T("stage"), OT("txid")})
          .uv()
          .check("pendingId")
          .check("txid")
          .one_of("stage", "approval stage", {"signing", "broadcasting", "sent", "unsent", "hidden"})
          .answers<wallet::SpendApprovalsAnswer>());
  add(local("drop_spend_approval", {T("userId"), T("velmId"), T("pendingId")})
          .uv()
          .check("pendingId")
          .answers<wallet::SpendApprovalsAnswer>());
  add(local("note_listed_spends", {T("userId"), T("velmId"), LT("pendingIds")}).uv().answers<wallet::SpendApprovalsAnswer>());
  add(local("note_listed_velms", {T("userId"), LT("velmIds")}).u().answers<wallet::SpendApprovalsAnswer>());
  add(local("forget_velm_approvals", {T("userId"), T("velmId")}).uv().answers<wallet::SpendApprovalsAnswer>());
  add(local("list_spend_approvals", {T("userId")}).u().answers<wallet::SpendApprovalsAnswer>());
  add(cmd("delete_owner_key", {T("userId"), T("nftAddress"), T("password")})
          .u()
          .names("nftAddress")
          .send({arg("userId"), flag("--nft-address", "nftAddress")})
          .answers<model::GenericSuccessResponse>());
  // Finalizing hands the velm over and deletes it here: never carried out twice (the dialog offers
  // the owner a retry with the same values). The pending id names the backend's pending transfer;
  // the txid is passed on as given.
  add(cmd("finalize_transfer_wc", {T("userId"), T("pendingTransferId"), T("transferTxid"), T("masterPassword")})
          .u()
          .check("pendingTransferId")
          .names("pendingTransferId")
          .names("transferTxid")
          .secret("password", "masterPassword")
          .timeout(60)
          .never_resent("the wallet's history")
          .send({arg("userId"), arg("pendingTransferId"), arg("transferTxid")})
          .answers<wallet::FinalizeTransferResponse>());
  // Finalizing creates the velm of a broadcast mint: never carried out twice. The pending id names
  // the backend's pending registration; the txid is passed on as given.
  add(cmd("finalize_velm_mint", {T("userId"), T("pendingId"), T("mintTxid"), T("password")})
          .rate("finalize_velm_mint")
          .u()
          .check("pendingId")
          .names("pendingId")
          .names("mintTxid")
          .timeout(180)
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--pending-id", "pendingId"), flag("--mint-txid", "mintTxid")})
          .reply<model::Velm>());
  add(cmd("get_wallet_info", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .answers<wallet::WalletInfoResponse>());
  add(cmd("get_wallet_security", {T("userId"), T("password")})
          .u()
          .send({arg("userId")})
          .answers<wallet::WalletSecurityResponse>());
  // One page of the history: the limit pair before the offset pair, each only when given.
  add(cmd("get_wallet_transactions", {T("userId"), T("velmId"), T("password"), OU32("limit"), OU32("offset")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag_if_given("--limit", "limit"),
                 flag_if_given("--offset", "offset")})
          .answers<wallet::WalletTransactionsResponse>());
  add(cmd("import_seed_phrase", {T("userId"), T("nftAddress"), T("seedPhrase"), T("password")})
          .rate("import_seed_phrase")
          .u()
          .names("nftAddress")
          .secret("password", "password")
          .secret("seed_phrase", "seedPhrase")
          .send({arg("userId"), flag("--nft-address", "nftAddress")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("list_pending_registrations", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<wallet::PendingRegistrationsResponse>());
  add(cmd("owner_withdraw_from_wallet",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), OT("ownerWif"), T("password")})
          .uv()
          .normal_form("toAddress", model::kAddressKind, model::normal_address)
          .nonzero("amount")
          .sub("owner-withdraw")
          .secret("password", "password")
          .secret_always("owner_wif", "ownerWif")
          // A withdrawal moves money: never carried out twice.
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--to-address", "toAddress"),
                 flag("--amount-satoshis", "amount")})
          .answers<model::GenericSuccessResponse>());
  // Only prepares the owner's co-signature; the broadcast is the interface's.
  add(cmd("prepare_approve_tx_wc", {T("userId"), T("velmId"), T("txId"), T("ownerAddress"), T("password")})
          .uv()
          .check("txId")
          .names("txId")
          .normal_form("ownerAddress", model::kAddressKind, model::normal_address)
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--tx-id", "txId"),
                 flag("--owner-address", "ownerAddress")})
          .answers<wallet::PreparedWalletTransaction>());
  add(cmd("prepare_owner_withdraw_wc",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), T("ownerAddress"), T("password")})
          .uv()
          .normal_form("toAddress", model::kAddressKind, model::normal_address)
          .nonzero("amount")
          .normal_form("ownerAddress", model::kAddressKind, model::normal_address)
          // Only builds the unsigned withdrawal; the owner's wallet signs and the interface broadcasts.
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--to-address", "toAddress"),
                 flag("--amount-satoshis", "amount"), flag("--owner-address", "ownerAddress")})
          .answers<wallet::PreparedWalletTransaction>());
  // Each preparation sets up a pending transfer of its own: never carried out twice. The recipient
  // key is checked first (transfer.cpp).
  add(cmd("prepare_transfer_wc", {T("userId"), T("velmId"), T("recipientAddress"), T("recipientPublicKey"),
                                  T("senderAddress"), T("masterPassword")})
          .uv()
          .normal_form("recipientAddress", model::kAddressKind, model::normal_address)
          .normal_form("senderAddress", model::kAddressKind, model::normal_address)
          .secret("password", "masterPassword")
          .timeout(120)
          .never_resent("the wallet's history")
          .send(
              {arg("userId"), arg("velmId"), arg("recipientAddress"), arg("recipientPublicKey"), arg("senderAddress")})
          .answers<wallet::PrepareTransferResponse>());
  add(cmd("prepare_velm_mint", {T("userId"), T("name"), T("genesisPrompt"), T("aiProvider"), T("aiModel"),
                                T("voiceModel"), T("ownerPubkey"), T("userAddress"), T("password"),
                                B("encryptGenesis"), T("favoriteColor"), OT("avatarFile"), B("generateAvatar"),
                                OT("avatarStyle")})
          .rate("prepare_velm_mint")
          .u()
          .written_file("avatarFile", agents::kCroppedAvatar)
          .names("ownerPubkey")
          .names("userAddress")
          // Each preparation sets up a pending registration of its own: never carried out twice.
          .never_resent("the wallet's history")
          // create_velm's flags with the wallet's address, and the same avatar rules.
          .send(agents::creation_values({flag("--user-address", "userAddress")}))
          .reply<wallet::PrepareVelmMintResponse>());
  add(cmd("propose_wallet_transaction",
          {T("userId"), T("velmId"), T("toAddress"), U64("amount"), T("memo"), T("password")})
          .uv()
          .normal_form("toAddress", model::kAddressKind, model::normal_address)
          .sub("propose-wallet-tx")
          // A proposal records a spend: never recorded twice.
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--to-address", "toAddress"),
                 flag("--amount-satoshis", "amount"), flag("--memo", "memo")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("record_wallet_broadcast",
          {T("userId"), T("velmId"), T("txid"), T("toAddress"), U64("amount"), T("memo"), T("password")})
          .uv()
          // The txid becomes the key of the history entry the backend stores.
          .check("txid")
          .names("txid")
          // The entry of a transaction that has been sent is kept whatever form its address has.
          .names("toAddress")
          // Enters a sent transaction in the history: never entered twice.
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--txid", "txid"), flag("--to-address", "toAddress"),
                 flag("--amount-satoshis", "amount"), flag("--memo", "memo")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("reject_wallet_transaction", {T("userId"), T("velmId"), T("txId"), T("password")})
          .uv()
          .check("txId")
          .names("txId")
          .sub("reject-wallet-tx")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--tx-id", "txId")})
          .answers<model::GenericSuccessResponse>());
  // The lookup and the scan run the backend once themselves (own_runs.cpp) and read its output
  // straight into their records. They only read: the address goes as given (an address that does
  // not decode finds nothing), though never as something that could pass for a flag.
  add(one_shot("resolve_public_key", {T("userId"), T("address")})
          .u()
          .names("address")
          .no_secret()
          .reply<wallet::ResolvePublicKeyResponse>());
  add(cmd("save_owner_key", {T("userId"), T("nftAddress"), T("ownerWif"), T("password")})
          .rate("save_owner_key")
          .u()
          .names("nftAddress")
          .secret("password", "password")
          .secret("owner_wif", "ownerWif")
          .send({arg("userId"), flag("--nft-address", "nftAddress")})
          .answers<model::GenericSuccessResponse>());
  add(one_shot("scan_wallet", {T("userId"), T("walletAddress")})
          .u()
          .names("walletAddress")
          .no_secret()
          .reply<wallet::ScanWalletResponse>());
  // A sweep sends a wallet's whole balance: never carried out twice.
  add(cmd("sweep_velm_wallet", {T("userId"), T("velmId"), T("sweepAddress"), T("password")})
          .normal_form("sweepAddress", model::kAddressKind, model::normal_address)
          .never_resent("the wallet's history")
          .send({arg("userId"), arg("velmId"), arg("sweepAddress")})
          .answers<wallet::SweepWalletResponse>());
  // The transfer in one step with the key of the wallet that holds the NFT (in the secrets map
  // only): it moves the NFT and deletes the velm here, never carried out twice.
  add(cmd("transfer_velm", {T("userId"), T("velmId"), T("recipientAddress"), T("recipientPublicKey"), T("walletWif"),
                            T("password")})
          .uv()
          .normal_form("recipientAddress", model::kAddressKind, model::normal_address)
          .secret("password", "password")
          .secret("wallet_wif", "walletWif")
          .never_resent("the wallet's history")
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--recipient-address", "recipientAddress"),
                 flag("--recipient-public-key", "recipientPublicKey")})
          .reply<wallet::TransferVelmResponse>());
  // The whitelist travels as one compact JSON array text.
  add(cmd("update_whitelist", {T("userId"), T("velmId"), LT("whitelist"), T("password")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--whitelist", "whitelist")})
          .answers<model::GenericSuccessResponse>());
  return r;
}

void install_commands(dispatch::CommandTable& table) {
  install_own_run_commands(table);
  install_transfer_checks(table);
}

}  // namespace wallet
