#pragma once
// The wallet commands that run the backend once themselves instead of asking the persistent
// backend: the wallet scan and the public-key lookup. Each run gets the subcommand, the user id and
// one flag with its value as arguments of their own (never through a command shell), nothing on
// standard input, both outputs drained while it runs and a time limit after which the child's
// process group is killed and reaped. Exit code 0: standard output (invalid UTF-8 replaced) is
// read as the command's reply record; any other end: standard error goes through the error
// wording under the label "Operation".

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch/command_table.hpp"
#include "platform/core/result.hpp"

namespace wallet {

// What differs between the two runs.
struct OwnBackendRun {
  std::string_view subcommand;  // "scan-wallet"
  std::string_view flag;        // the flag before the second value, "--wallet-address"
  std::uint64_t limit_secs;     // seconds of sidecar_timings().oneshot_second each
  std::string_view what;        // the run in the time-out text: "Wallet scan"
};

inline constexpr OwnBackendRun kScanRun{"scan-wallet", "--wallet-address", 120, "Wallet scan"};
inline constexpr OwnBackendRun kLookupRun{"resolve-public-key", "--address", 60, "Public key lookup"};

// Runs the backend once and returns its standard output as valid UTF-8, or the command's error
// text. Blocks the calling thread until the run has ended.
platform::Result<std::string> run_backend_once(const OwnBackendRun& run, const std::string& user_id,
                                               const std::string& value);

// Gives scan_wallet and resolve_public_key their handlers.
void install_own_run_commands(dispatch::CommandTable& table);

}  // namespace wallet
