#pragma once
// The reply records of the account and backup commands, and the first-run answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace accounts {

using model::json;

// The reply of a sign-in and of an account creation: one layout, one key matcher and one writer,
// each under its own name in reading errors.
template <class Name>
struct AccountReply {
  bool success = false;
  std::optional<std::string> user_id;
  std::optional<std::string> data_dir;  // the folder of the user's data
  std::optional<std::string> error;

  bool operator==(const AccountReply&) const = default;

  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("success", &AccountReply::success), optional("user_id", &AccountReply::user_id),
                      optional("data_dir", &AccountReply::data_dir), optional("error", &AccountReply::error)};
  }
};

struct AuthResponseName {
  static constexpr std::string_view value = "AuthResponse";
};
struct CreateAccountResponseName {
  static constexpr std::string_view value = "CreateAccountResponse";
};
using AuthResponse = AccountReply<AuthResponseName>;
using CreateAccountResponse = AccountReply<CreateAccountResponseName>;

struct ExportAccountBackupResponse {
  bool success = false;
  std::optional<std::string> file_path;
  std::optional<std::uint32_t> velm_count;
  std::optional<std::string> error;

  bool operator==(const ExportAccountBackupResponse&) const = default;

  static constexpr std::string_view record_name = "ExportAccountBackupResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ExportAccountBackupResponse;
    return std::tuple{required("success", &R::success), optional("file_path", &R::file_path),
                      optional("velm_count", &R::velm_count), optional("error", &R::error)};
  }
};

struct ImportAccountBackupResponse {
  bool success = false;
  std::optional<std::uint32_t> imported_count;
  std::optional<std::uint32_t> skipped_count;
  std::optional<std::string> user_id;  // the account the backup belongs to
  std::optional<std::string> error;

  bool operator==(const ImportAccountBackupResponse&) const = default;

  static constexpr std::string_view record_name = "ImportAccountBackupResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ImportAccountBackupResponse;
    return std::tuple{required("success", &R::success), optional("imported_count", &R::imported_count),
                      optional("skipped_count", &R::skipped_count), optional("user_id", &R::user_id),
                      optional("error", &R::error)};
  }
};

// The network-token replies: a velm's authentication by its NFT, its registration state, and a
// renewed token. Expiry times are the backend's integers, written back unchanged.
struct NftAuthResponse {
  bool success = false;
  std::optional<bool> authenticated;
  std::optional<std::string> velm_id;
  std::optional<std::string> public_key;
  std::optional<std::string> category_id;
  std::optional<bool> nft_verified;
  std::optional<std::string> token;
  std::optional<std::int64_t> token_expires_at;
  std::optional<std::string> error;

  bool operator==(const NftAuthResponse&) const = default;

  static constexpr std::string_view record_name = "NftAuthResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = NftAuthResponse;
    return std::tuple{required("success", &R::success),        optional("authenticated", &R::authenticated),
                      optional("velm_id", &R::velm_id),        optional("public_key", &R::public_key),
                      optional("category_id", &R::category_id), optional("nft_verified", &R::nft_verified),
                      optional("token", &R::token),            optional("token_expires_at", &R::token_expires_at),
                      optional("error", &R::error)};
  }
};

struct NftAuthStatusResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<bool> registered;
  std::optional<bool> can_authenticate;
  std::optional<bool> has_nft;
  std::optional<std::string> category_id;
  std::optional<std::string> error;

  bool operator==(const NftAuthStatusResponse&) const = default;

  static constexpr std::string_view record_name = "NftAuthStatusResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = NftAuthStatusResponse;
    return std::tuple{required("success", &R::success),   optional("velm_id", &R::velm_id),
                      optional("registered", &R::registered), optional("can_authenticate", &R::can_authenticate),
                      optional("has_nft", &R::has_nft),     optional("category_id", &R::category_id),
                      optional("error", &R::error)};
  }
};

struct TokenRefreshResponse {
  bool success = false;
  std::optional<std::string> token;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> velm_id;
  std::optional<std::string> error;

  bool operator==(const TokenRefreshResponse&) const = default;

  static constexpr std::string_view record_name = "TokenRefreshResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = TokenRefreshResponse;
    return std::tuple{required("success", &R::success), optional("token", &R::token),
                      optional("expires_at", &R::expires_at), optional("velm_id", &R::velm_id),
                      optional("error", &R::error)};
  }
};

// ---- backend replies the shell passes on as they came: the members the interface reads ----

// A new master password: how many stored items were encrypted again under it.
struct ChangePasswordResponse {
  bool success = false;
  std::optional<std::uint32_t> re_encrypted_count;
  std::optional<std::string> error;

  bool operator==(const ChangePasswordResponse&) const = default;

  static constexpr std::string_view record_name = "ChangePasswordResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChangePasswordResponse;
    return std::tuple{required("success", &R::success), optional("re_encrypted_count", &R::re_encrypted_count),
                      optional("error", &R::error)};
  }
};

// The whole account backed up to IPFS: how many velms went up, under which content id.
struct AccountIpfsBackupResponse {
  bool success = false;
  std::optional<std::uint32_t> velm_count;
  std::optional<std::string> ipfs_cid;
  std::optional<std::string> error;

  bool operator==(const AccountIpfsBackupResponse&) const = default;

  static constexpr std::string_view record_name = "AccountIpfsBackupResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = AccountIpfsBackupResponse;
    return std::tuple{required("success", &R::success), optional("velm_count", &R::velm_count),
                      optional("ipfs_cid", &R::ipfs_cid), optional("error", &R::error)};
  }
};

// One velm backed up to IPFS, under this content id.
struct VelmIpfsBackupResponse {
  bool success = false;
  std::optional<std::string> ipfs_cid;
  std::optional<std::string> error;

  bool operator==(const VelmIpfsBackupResponse&) const = default;

  static constexpr std::string_view record_name = "VelmIpfsBackupResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VelmIpfsBackupResponse;
    return std::tuple{required("success", &R::success), optional("ipfs_cid", &R::ipfs_cid),
                      optional("error", &R::error)};
  }
};

// One account backup kept by the pinning service.
struct PinataBackup {
  std::string cid;
  std::string name;
  std::string date;
  std::uint64_t size_bytes = 0;

  bool operator==(const PinataBackup&) const = default;

  static constexpr std::string_view record_name = "PinataBackup";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PinataBackup;
    return std::tuple{required("cid", &R::cid), required("name", &R::name), required("date", &R::date),
                      required("size_bytes", &R::size_bytes)};
  }
};

struct PinataBackupsResponse {
  bool success = false;
  std::optional<std::vector<PinataBackup>> backups;
  std::optional<std::string> error;

  bool operator==(const PinataBackupsResponse&) const = default;

  static constexpr std::string_view record_name = "PinataBackupsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = PinataBackupsResponse;
    return std::tuple{required("success", &R::success), optional("backups", &R::backups),
                      optional("error", &R::error)};
  }
};

// Whether this is the program's first run, and the data of an older installation waiting to be
// migrated. Written without its optional fields when they are none.
struct FirstRunResponse {
  bool is_first_run = false;
  std::vector<std::string> users;
  std::optional<std::string> legacy_data_dir;
  std::optional<std::vector<std::string>> legacy_users;

  bool operator==(const FirstRunResponse&) const = default;

  static constexpr std::string_view record_name = "FirstRunResponse";
  static constexpr bool omit_empty_optional = true;
  // Read from text, an element after the fourth is "trailing characters" at that element.
  static constexpr bool text_array_ends_after_fields = true;
  static constexpr auto fields() {
    using namespace model::field;
    using R = FirstRunResponse;
    return std::tuple{required("is_first_run", &R::is_first_run), required("users", &R::users),
                      optional("legacy_data_dir", &R::legacy_data_dir), optional("legacy_users", &R::legacy_users)};
  }
};

// The answer when the backend cannot be run, or its run fails: a first run, nobody, no legacy data.
FirstRunResponse default_first_run();

// From the persistent backend's JSON value (messages without a position).
platform::Result<FirstRunResponse> first_run_from_json(json value);
// Straight from a one-shot run's output text (messages end with " at line L column C").
platform::Result<FirstRunResponse> first_run_from_text(std::string_view text);
// The JSON text of the command's result.
std::string first_run_to_json(const FirstRunResponse& reply);

}  // namespace accounts
