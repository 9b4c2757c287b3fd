#include "accounts/rows.hpp"

#include <utility>

#include "accounts/records.hpp"
#include "model/generic_success.hpp"
#include "model/typescript.hpp"

namespace accounts {
namespace {

// A backup command's row: the master password travels as "password" and as "master_password",
// the backup's own password as `secret` (from the argument `key`); it may take 300 s, and the
// program's end waits for it rather than cut its file or its upload off.
dispatch::Row backup(dispatch::Row row, std::string_view secret, std::string_view key) {
  return std::move(row)
      .secret("password", "masterPassword")
      .secret("master_password", "masterPassword")
      .secret(secret, key)
      .timeout(300)
      .finished_before_exit();
}

}  // namespace

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- accounts, authentication and backups ----
  // The packaging check comes before the identifier check; the handler warms the backend up after
  // an accepted sign-in.
  add(cmd("authenticate", {T("username"), T("password")})
          .packaging()
          .check("username")
          .send({arg("username")})
          .reply<accounts::AuthResponse>());
  // A velm proves its NFT and gets a network token; the token only ever travels as a secret.
  add(cmd("authenticate_nft", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), arg("velmId")})
          .reply<accounts::NftAuthResponse>());
  // Re-encrypting a whole account takes long: 120000 s, not 120. Re-keying is never sent twice.
  add(cmd("change_master_password", {T("userId"), T("oldPassword"), T("newPassword")})
          .u()
          .secret("password", "oldPassword")
          .secret("old_password", "oldPassword")
          .secret("new_password", "newPassword")
          .timeout(120000)
          .never_resent("the sign-in screen")
          .send({arg("userId")})
          .answers<accounts::ChangePasswordResponse>());
  // Asks the persistent backend directly when it is ready, without the runner's restart and
  // retry; on any failure there it runs the backend once itself.
  // Its handler reads and writes the record itself; the row names it for the interface's types.
  add(cmd("check_first_run", {})
          .packaging()
          .road(Backend::persistent_then_own_run)
          .no_secret()
          .reply<accounts::FirstRunResponse>());
  // Creating an account is never sent twice; its handler turns a runner failure into a reply.
  add(cmd("create_user_account", {T("userId"), T("password")})
          .u()
          .never_resent("the sign-in screen")
          .send({arg("userId")})
          .reply<accounts::CreateAccountResponse>());
  // Deleting an account is never sent twice.
  add(cmd("delete_user_account", {T("userId")})
          .u()
          .no_secret()
          .never_resent("the sign-in screen")
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  // The backup file goes where the user chose in the save dialog, and nowhere else.
  add(backup(cmd("export_account_backup",
                 {T("userId"), T("exportPath"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
                 .u()
                 .picked_path("exportPath"),
             "export_password", "exportPassword")
          .secret("wallet_sig", "walletSig")
          .send({arg("userId"), arg("exportPath")})
          .reply<accounts::ExportAccountBackupResponse>());
  add(backup(cmd("export_account_backup_ipfs", {T("userId"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
                 .u(),
             "export_password", "exportPassword")
          .secret_always("wallet_sig", "walletSig")
          .send({arg("userId")})
          .answers<accounts::AccountIpfsBackupResponse>());
  add(cmd("get_nft_auth_status", {T("velmId")})
          .check("velmId")
          .sub("get-auth-status")
          .no_secret()
          .send({arg("velmId")})
          .reply<accounts::NftAuthStatusResponse>());
  // Restores write an account's velms: never sent twice. The file is one the user picked in the
  // open dialog; the content id names a stored backup and is checked like every other id.
  add(backup(cmd("import_account_backup", {T("userId"), T("importPath"), T("importPassword"), T("masterPassword"),
                                           OT("walletSig"), OT("walletAddress")})
                 .u()
                 .picked_path("importPath"),
             "import_password", "importPassword")
          .secret_always("wallet_sig", "walletSig")
          .secret_always("wallet_address", "walletAddress")
          .never_resent("the velm list")
          .send({arg("userId"), arg("importPath")})
          .reply<accounts::ImportAccountBackupResponse>());
  add(backup(cmd("import_account_backup_ipfs", {T("userId"), T("ipfsCid"), T("importPassword"), T("masterPassword"),
                                                OT("walletSig"), OT("walletAddress")})
                 .u()
                 .check("ipfsCid")
                 .names("ipfsCid"),
             "import_password", "importPassword")
          .secret_always("wallet_sig", "walletSig")
          .secret_always("wallet_address", "walletAddress")
          .never_resent("the velm list")
          .send({arg("userId"), arg("ipfsCid")})
          .reply<accounts::ImportAccountBackupResponse>());
  add(cmd("list_account_backups_pinata", {T("userId"), T("pinataJwt")})
          .u()
          .secret("pinata_jwt", "pinataJwt")
          .timeout(30)
          .send({arg("userId")})
          .answers<accounts::PinataBackupsResponse>());
  // Takes only the legacy folder the first-run check reported (its handler); never sent twice.
  add(cmd("migrate_user_data", {T("oldDataDir"), T("userId")})
          .u()
          .no_secret()
          .never_resent("the velm list")
          .send({arg("oldDataDir"), arg("userId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("refresh_auth_token", {T("token")}).secret("token", "token").send({}).reply<accounts::TokenRefreshResponse>());
  add(backup(cmd("sync_velm_to_ipfs_backup",
                 {T("userId"), T("velmId"), T("exportPassword"), T("masterPassword"), OT("walletSig")})
                 .uv(),
             "export_password", "exportPassword")
          .secret_always("wallet_sig", "walletSig")
          .send({arg("userId"), arg("velmId")})
          .answers<accounts::VelmIpfsBackupResponse>());
  return r;
}

}  // namespace accounts
