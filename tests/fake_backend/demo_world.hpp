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

// The standard output of a one-shot run (`argv` from its subcommand on) that the world answers:
// the key lookup (`resolve-public-key ... --address <address>`) gives the public key the world
// holds for that address, or none found. Nothing while the world is off or for other runs.
std::optional<std::string> oneshot_answer(const nlohmann::json& argv);

// A peer conversation's reply as the world numbers its turns: on from the last turn of the session
// (`--session-id`), whoever spoke it. The start's first turn begins the count; a block a remote velm
// sent through the hub (inject-p2p-block's `--block-data`) moves it to that block's number; each
// new turn of continue-p2p-conversation takes the next number (the same turn given again keeps the
// number it was given); a message of the user's and its answer take the next two. Any other reply,
// or any reply while the world is off, is returned as it is.
nlohmann::json numbered_turns(const std::string& command, const nlohmann::json& args, nlohmann::json reply);

}  // namespace demo_world
