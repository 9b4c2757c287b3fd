/*
 * Describes each reply as a plain struct plus a compile-time list that ties JSON names to members.
 * The generic reader and writer in model work from that list, so a member left out of fields() is
 * neither read nor written. The order of the list is the order of the written object and of the
 * elements in the array form, so rearranging it changes what both sides see. success is the
 * required entry in each record; the others may be absent.
 */
#pragma once
// The reply records of the velm commands: removal and reset, clean-up, export and import, the
// avatar upload and the skill list. Each is read from the backend's reply and written back to the
// page by the record rules of model/record.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace agents {

using model::json;

// delete_velm and reset_velm.
struct DeleteResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  // Signed 64-bit, so a negative amount reads; a number with a fraction does not.
  std::optional<std::int64_t> swept_sats;
  std::optional<std::string> error;

  // Appears in the reader's messages, as in "expected struct DeleteResponse with 4 elements", so
  // changing it changes the error text.
  static constexpr std::string_view record_name = "DeleteResponse";
  static constexpr auto fields() {
    using namespace model::field;
    // As an array, [true,"v",5,null] fills these in turn and is written as
    // {"success":true,"velm_id":"v","swept_sats":5,"error":null}.
    return std::tuple{required("success", &DeleteResponse::success), optional("velm_id", &DeleteResponse::velm_id),
                      optional("swept_sats", &DeleteResponse::swept_sats), optional("error", &DeleteResponse::error)};
  }
};

// cleanup_incomplete_velms: written without its empty optional fields.
struct CleanupIncompleteVelmsResponse {
  bool success = false;
  std::optional<std::int64_t> deleted_count;
  std::optional<std::vector<std::string>> deleted_dirs;
  std::optional<std::string> error;

  // Changes writing only: with nothing but success set, the result is {"success":true}, where the
  // other records here would write a null for each empty field.
  static constexpr bool omit_empty_optional = true;
  static constexpr std::string_view record_name = "CleanupIncompleteVelmsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = CleanupIncompleteVelmsResponse;
    return std::tuple{required("success", &R::success), optional("deleted_count", &R::deleted_count),
                      optional("deleted_dirs", &R::deleted_dirs), optional("error", &R::error)};
  }
};

// export_velm: the name before the id.
struct ExportVelmResponse {
  bool success = false;
  std::optional<std::string> file_path;
  // Unsigned 32-bit: -1 and 4294967296 are refused, and the whole record fails with them.
  std::optional<std::uint32_t> block_count;
  std::optional<std::string> velm_name;
  std::optional<std::string> velm_id;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ExportVelmResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ExportVelmResponse;
    // file_path and block_count come ahead of the name and id, so an array meant for
    // ImportVelmResponse does not line up with this record even though the names overlap.
    return std::tuple{required("success", &R::success), optional("file_path", &R::file_path),
                      optional("block_count", &R::block_count), optional("velm_name", &R::velm_name),
                      optional("velm_id", &R::velm_id),         optional("error", &R::error)};
  }
};

// import_velm.
struct ImportVelmResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> velm_name;
  std::optional<std::uint32_t> block_count;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ImportVelmResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ImportVelmResponse;
    // Here the id precedes the name, the reverse of the export record; both are strings, so a swap
    // in the array form would go unnoticed by the type checks.
    return std::tuple{required("success", &R::success), optional("velm_id", &R::velm_id),
                      optional("velm_name", &R::velm_name), optional("block_count", &R::block_count),
                      optional("error", &R::error)};
  }
};

// import_from_wallet.
struct ImportFromWalletResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> velm_name;
  std::optional<std::string> velm_dir;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "ImportFromWalletResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ImportFromWalletResponse;
    // Matches ImportVelmResponse up to the fourth entry, which is a folder here and a count there.
    // A number in that place is a type error.
    return std::tuple{required("success", &R::success), optional("velm_id", &R::velm_id),
                      optional("velm_name", &R::velm_name), optional("velm_dir", &R::velm_dir),
                      optional("error", &R::error)};
  }
};

// upload_avatar_to_ipfs.
struct UploadAvatarToIpfsResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  std::optional<std::string> velm_name;
  std::optional<std::string> avatar_ipfs_cid;
  std::optional<std::string> ipfs_gateway_url;
  std::optional<std::string> message;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "UploadAvatarToIpfsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = UploadAvatarToIpfsResponse;
    // Seven entries, so the array form needs seven elements, with null for those that have no
    // value.
    return std::tuple{required("success", &R::success),
                      optional("velm_id", &R::velm_id),
                      optional("velm_name", &R::velm_name),
                      optional("avatar_ipfs_cid", &R::avatar_ipfs_cid),
                      optional("ipfs_gateway_url", &R::ipfs_gateway_url),
                      optional("message", &R::message),
                      optional("error", &R::error)};
  }
};

// get_velm_skills and save_velm_skills: the stored skill records and the summary pass through as
// they came.
struct SkillsResponse {
  bool success = false;
  std::optional<std::string> velm_id;
  // Must be an array when present, but its elements may be JSON of any kind: their shape is not
  // checked here.
  std::optional<std::vector<json>> skills;
  // Kept as text and not parsed as a time, so it is written back with the same characters.
  std::optional<std::string> last_updated;
  std::optional<json> summary;
  std::optional<std::string> error;

  static constexpr std::string_view record_name = "SkillsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SkillsResponse;
    // The reader still checks the fields around the free-form ones: a wrong kind in velm_id, for
    // instance, fails the whole reply, skills included.
    return std::tuple{required("success", &R::success), optional("velm_id", &R::velm_id),
                      optional("skills", &R::skills),   optional("last_updated", &R::last_updated),
                      optional("summary", &R::summary), optional("error", &R::error)};
  }
};

}  // namespace agents
