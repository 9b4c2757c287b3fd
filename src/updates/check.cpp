/*
 * Finds out whether a manifest offers a newer package than the installed one. Endpoints are tried
 * in order: each body is collected under a size cap, parsed as JSON and handed to read_manifest,
 * which compares versions and copies the package's details. A failed endpoint only leaves its
 * error text behind, and the text of the last one reaches the caller when none succeeds.
 */
#include "updates/check.hpp"

#include <charconv>

#include <fmt/format.h>

#include "platform/core/json_read.hpp"

namespace updates {
namespace {

using nlohmann::json;

// Points into `v`, so the result lives no longer than `v` does. A member holding JSON null is
// still found; only a missing key or a non-object gives nullptr.
const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

}  // namespace

// Splits at dots and keeps the pieces that are numbers as a whole: "1.2.3-beta" gives {1, 2}.
std::vector<std::uint32_t> parse_version_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (std::size_t begin = 0;;) {
    const auto dot = text.find('.', begin);
    std::string_view piece = text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint32_t value = 0;
    // One "+" is already gone, so a sign here is a second one or a minus: "++5" and "-5" are
    // dropped.
    if (!piece.empty() && piece.front() != '+' && piece.front() != '-') {
      const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      // Requiring the end of the piece rejects "3-beta" instead of reading 3; a value above
      // 4294967295 fails through r.ec.
      if (r.ec == std::errc{} && r.ptr == piece.data() + piece.size()) parts.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return parts;
}

bool is_newer_version(std::string_view installed, std::string_view offered) {
  const auto a = parse_version_parts(installed);
  const auto b = parse_version_parts(offered);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    // The first differing part decides, as numbers: 1.10 is newer than 1.9, while 1.2 and 1.2.0
    // are equal.
    if (x != y) return y > x;
  }
  return false;
}

HeavyUpdateInfo read_manifest(const json& manifest, const std::string& installed) {
  HeavyUpdateInfo info;
  info.current_version = installed;
  info.notes = text_member(manifest, "notes");
  const json* entry = member(manifest, "heavy_update");
  if (!entry || !entry->is_object()) return info;
  // An entry without a version counts as 0.0.0, which is never newer than what is installed.
  const std::string offered = text_member(*entry, "version").value_or("0.0.0");
  info.new_version = offered;
  info.available = is_newer_version(installed, offered);
  // `available` is already decided, so it can be true while url, sha256 and size stay empty.
  if (const json* package = member(*entry, kPlatformKey); package && package->is_object()) {
    info.url = text_member(*package, "url");
    info.sha256 = text_member(*package, "sha256");
    // Negative, fractional and non-numeric sizes leave `size` empty. The second branch takes
    // non-negative numbers that the JSON value holds as signed.
    if (const json* size = member(*package, "size"); size && size->is_number_unsigned()) {
      info.size = size->get<std::uint64_t>();
    } else if (size && size->is_number_integer() && size->get<std::int64_t>() >= 0) {
      info.size = static_cast<std::uint64_t>(size->get<std::int64_t>());
    }
  }
  return info;
}

platform::Result<HeavyUpdateInfo> check_heavy_update(const UpdateTransport& transport, const std::string& installed,
                                                     std::chrono::milliseconds limit) {
  // Reported as it stands when the endpoint list is empty.
  std::string last_error = "no update endpoints are configured";
  for (const std::string& endpoint : transport.endpoints) {
    std::string body;
    bool too_large = false;
    HttpSink sink;
    sink.piece = [&](std::string_view piece) {
      // Tested before appending, so the body never grows past the cap.
      if (body.size() + piece.size() > kMaxManifestBytes) {
        too_large = true;
        return false;
      }
      body.append(piece);
      return true;
    };
    const HttpGetOutcome got = http_get(endpoint, transport, HttpLimits{limit, limit, std::chrono::milliseconds(0)}, sink);
    // Only a failure without any status ends here; one that comes with a status is judged by the
    // checks below.
    if (got.status == 0 && got.failure) {
      last_error = fmt::format("Failed to fetch {}: {}", endpoint, *got.failure);
      continue;
    }
    if (got.status < 200 || got.status > 299) {
      last_error = fmt::format("{} returned status: {}", endpoint, status_text(got.status));
      continue;
    }
    if (too_large || got.failure) {
      // The size goes first, so the message names it even if the transfer reports a failure as
      // well.
      const std::string why = too_large ? fmt::format("the manifest is larger than {} bytes", kMaxManifestBytes)
                                        : *got.failure;
      last_error = fmt::format("Failed to parse manifest from {}: {}", endpoint, why);
      continue;
    }
    platform::JsonReadError error;
    const auto manifest = platform::read_json(body, &error);
    if (!manifest) {
      last_error = fmt::format("Failed to parse manifest from {}: {}", endpoint, error.text);
      continue;
    }
    // The first readable JSON settles the check, even without a heavy_update entry; later
    // endpoints are not asked.
    return read_manifest(*manifest, installed);
  }
  return platform::make_error(fmt::format("All update endpoints failed. Last error: {}", last_error));
}

}  // namespace updates
