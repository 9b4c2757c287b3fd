#include "voice/commands.hpp"

#include <cstdlib>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "platform/core/log.hpp"
#include "shell/dispatch/command_table.hpp"
#include "voice/audio_file.hpp"

namespace voice {

using shell::CallContext;
using json = nlohmann::json;

namespace {

struct Resolved {
  std::filesystem::path path;
  std::variant<std::string, ReadError> read;
};

Resolved resolve_and_read(const VoiceSeams& seams, const std::string& file_path) {
  const std::filesystem::path dir = seams.backend_dir ? seams.backend_dir() : bridge::backend_dir();
  auto path = resolve_audio_path(file_path, dir);
  auto read = read_audio_file(path);
  return {std::move(path), std::move(read)};
}

}  // namespace

void install_voice_commands(shell::CommandTable& table, VoiceSeams seams) {
  auto shared = std::make_shared<VoiceSeams>(std::move(seams));
  auto players = [shared]() -> AudioPlayers& { return shared->players ? *shared->players : process_players(); };

  shell::install_handler(
      table, "play_audio_native", {"filePath"},
      [shared, players](CallContext& ctx, const std::string& file_path) -> platform::Result<json> {
        auto [path, read] = resolve_and_read(*shared, file_path);
        if (auto* e = std::get_if<ReadError>(&read)) {
          if (e->kind == ReadFailure::missing) return platform::make_error(fmt::format("Audio file does not exist: {}", path.string()));
          return platform::make_error(fmt::format("Failed to read audio file: {}", e->text));
        }
        DurationEstimate estimate;
        {
          const std::string content = std::get<std::string>(std::move(read));
          estimate = estimate_duration(content);
        }
        platform::log::linef("[play_audio_native] Playing {}, duration: {:.1f}s", path.string(), estimate.seconds);
        const char* env_path = std::getenv("PATH");
        const std::string path_variable = shared->path_variable ? shared->path_variable() : (env_path ? env_path : "");
        const PlayerChoice choice = choose_player(path.string(), estimate.format, path_variable);
        auto app = ctx.app;
        auto id = players().play(choice, [app](const json& payload) {
          if (app) (void)app->emit("audio-playback-ended", payload);  // a failure to send is ignored
        });
        if (!id) return id.error();
        return json{{"duration", estimate.seconds}, {"player", choice.program}, {"playback_id", *id}};
      });

  shell::install_handler(table, "stop_audio_native", [players](CallContext&) -> platform::Result<json> {
    players().stop_all();
    return json(nullptr);
  });

  shell::install_handler(table, "get_audio_base64", {"filePath"},
                         [shared](CallContext&, const std::string& file_path) -> platform::Result<json> {
                           auto [path, read] = resolve_and_read(*shared, file_path);
                           if (auto* e = std::get_if<ReadError>(&read)) {
                             if (e->kind == ReadFailure::missing) {
                               return platform::make_error(fmt::format("Audio file does not exist: {}", path.string()));
                             }
                             return platform::make_error(
                                 fmt::format("Failed to read audio file {}: {}", path.string(), e->text));
                           }
                           const auto& content = std::get<std::string>(read);
                           if (content.empty()) {
                             return platform::make_error(fmt::format("Audio file is empty: {}", path.string()));
                           }
                           return json(audio_data_url(file_path, content));
                         });
}

}  // namespace voice
