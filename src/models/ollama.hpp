#pragma once
// The local model server (Ollama on the loopback address): its start at program start and on
// request, its status, and model pulls with their progress events.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "models/pull_reader.hpp"
#include "models/records.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"

namespace models {

// Where the server listens and how long the shell waits for it. Tests point it elsewhere.
struct OllamaEndpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 11434;
  std::chrono::milliseconds probe_limit{2000};          // the start-up probe's connect
  std::chrono::milliseconds status_connect_limit{2000};  // the status request's connect
  std::chrono::milliseconds status_limit{5000};          // the whole status request
  std::chrono::milliseconds pull_connect_limit{5000};    // the pull's connect and its reply head
  std::chrono::milliseconds pull_silence_limit{120000};  // between two chunks of a pull
  std::size_t max_pull_line = kMaxPullLineBytes;         // the longest pull line read (whole MiB)
};
OllamaEndpoint ollama_endpoint();
OllamaEndpoint set_ollama_endpoint(OllamaEndpoint endpoint);  // returns the previous one

// The server program and its models folder under the program's folder.
struct OllamaPaths {
  std::filesystem::path server_file;  // <program folder>/ollama/ollama
  std::filesystem::path models_dir;   // <program folder>/models/ollama
};
OllamaPaths ollama_paths(const std::filesystem::path& program_dir);

// The "name" texts of the tags reply's model entries, in order; other entries are passed over.
std::vector<std::string> collect_model_names(const nlohmann::json& entries);

OllamaStatusResponse check_ollama_status();
platform::Result<nlohmann::json> pull_ollama_model(const std::shared_ptr<platform::AppHandle>& app,
                                                   const std::string& model_name);
platform::Result<nlohmann::json> start_ollama();
// The start-up probe and start (a thread body).
void launch_ollama();

}  // namespace models
