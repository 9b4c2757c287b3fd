#pragma once
// The chat commands with logic beyond their rows: analyze_image, which hands the backend the
// image through a temporary file, and save_image, which hands on only web addresses.

#include <filesystem>
#include <functional>
#include <string_view>

#include "dispatch/dispatcher.hpp"

namespace conversations {

// Where analyze_image puts the image for a prefix ("image"); temp_file_path unless a test says so.
using TempPathMaker = std::function<std::filesystem::path(std::string_view prefix)>;

// Installs the handlers of analyze_image and save_image on their rows.
void install_chat_commands(dispatch::CommandTable& table, TempPathMaker make_path = {});

// Whether save_image hands this address to the backend: an http or https address only; a local
// path, a file address or anything else is refused with "Path not allowed: {}".
bool is_web_address(std::string_view address);

}  // namespace conversations
