#pragma once
// The account commands with logic beyond their rows: the first-run check on its own road, the
// sign-in with its warm-up, and the migration of legacy data from a folder the first-run check
// reported.

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.hpp"

namespace accounts {

// The legacy data folders the first-run check has reported in this run: the only folders
// migrate_user_data takes.
void remember_legacy_folder(const std::string& folder);
bool legacy_folder_reported(std::string_view folder);
void forget_legacy_folders();  // for tests

// The first-run check's failure when neither form of the backend is there: the marker the start
// screen looks for, then one line per place that was looked at.
inline constexpr std::string_view kNoBackendFound = "NO_BACKEND_FOUND";
std::string no_backend_text(const std::vector<std::string>& places);

// At most `count` characters (not bytes) of the text, invalid UTF-8 replaced first.
std::string first_chars(std::string_view bytes, std::size_t count);

}  // namespace accounts
