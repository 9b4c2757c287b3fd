#pragma once
// The demo's world (FAKE_BACKEND_WORLD): the few commands whose answer has to follow what the user
// did in the demo, answered from a state kept in a JSON file instead of a fixed reply, so the demo
// tells what happened: a minted or imported velm is listed with its name and settings, a file
// backup writes the file chosen (encrypted with the backup's password), a restore counts what it imported and skipped, a sweep sends the
// balance shown.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace demo_world {

// The answer of `command` from the world, when the world is on and answers it: {"result": ..} or
// {"error": text}. `secrets` is the request's secrets object (a backup's password); `scripted` is the
// command's scripted result, if any (the base of some answers).
std::optional<nlohmann::json> answer(const std::string& command, const nlohmann::json& args,
                                     const nlohmann::json& secrets, const std::optional<nlohmann::json>& scripted);

}  // namespace demo_world
