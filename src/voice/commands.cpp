/*
 * Connects the voice commands to the dispatch table and keeps file access inside the speech
 * folders. Replies of generate_speech and streamed "tts-audio-ready" events feed that set of
 * folders, and play_audio_native and get_audio_base64 consult it through resolve_and_read before a
 * file is opened. The handlers share one VoiceSeams through a shared_ptr, because they outlive the
 * install call. Commands answered by the backend return a placeholder at once and shape the real
 * answer in a callback, while playback returns an id and reports its end later as an event.
 */
#include "voice/commands.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "platform/core/log.hpp"
#include "voice/audio_file.hpp"
#include "voice/samples.hpp"
#include "voice/speech_files.hpp"

namespace voice {

using dispatch::CallContext;
using dispatch::CommandResult;
using json = nlohmann::json;

namespace {

// Asked anew on each use rather than stored, so a relative path is taken against the folder as it
// is at that moment.
std::filesystem::path backend_folder(const VoiceSeams& seams) {
  return seams.backend_dir ? seams.backend_dir() : bridge::backend_dir();
}

// Keeps the path beside the read result, because the error texts name the resolved path even when
// the read failed. A refused path fails the surrounding Result instead, so callers have two levels
// of failure to check.
struct Resolved {
  std::filesystem::path path;
  std::variant<std::string, ReadError> read;
};

// The path as given (relative ones against the backend's folder), read only when it names a
// speech file (see speech_files.hpp) of at most kMaxAudioFileBytes; "Path not allowed: {path}"
// otherwise, before the file is looked at.
platform::Result<Resolved> resolve_and_read(const VoiceSeams& seams, const std::string& file_path) {
  auto path = resolve_audio_path(file_path, backend_folder(seams));
  if (!speech_folders().holds(path)) return dispatch::path_not_allowed(file_path).error();
  auto read = read_audio_file(path, seams.max_audio_file_bytes);
  return Resolved{std::move(path), std::move(read)};
}

// The division drops any remainder, so the limit reads correctly only in whole MiB: 2097152 prints
// as 2, but 1572864 prints as 1.
std::string too_large_text(const VoiceSeams& seams, const std::filesystem::path& path, const ReadError& e) {
  return fmt::format("Audio file too large: {} ({}; at most {} MiB)", path.string(), e.text,
                     seams.max_audio_file_bytes / (1024 * 1024));
}

// generate_speech: the row's request and reply; the file it reports teaches the speech folder.
CommandResult generate_speech(CallContext& ctx, const std::shared_ptr<VoiceSeams>& seams) {
  // The callback holds ctx.spec by reference, so the spec must live until the reply has been read.
  // The seams are held by a counted copy and need no such care.
  auto read = [seams, &spec = ctx.spec](platform::Result<json> outcome) -> CommandResult {
    if (!outcome) return dispatch::reply_outcome(spec, std::move(outcome));
    // Only a reply that reads whole as the row's record teaches its folder.
    json answer = outcome.value();
    // The outcome is moved from here, which is why the reply was copied first: the learning step
    // needs it after the row's check has passed.
    CommandResult result = dispatch::read_reply(spec, std::move(outcome).value());
    if (result.ok()) learn_speech_file(speech_folders(), answer, backend_folder(*seams));
    return result;
  };
  auto values = dispatch::request_values(ctx.spec, ctx.request_args());
  dispatch::answer_from_backend(ctx, std::move(values), std::move(read));
  return CommandResult(json());  // the reply answers
}

// get_voice_library: the row's request, the reply passed on untouched; the samples of the voices
// it lists become known samples.
CommandResult get_voice_library(CallContext& ctx) {
  auto read = [&spec = ctx.spec](platform::Result<json> outcome) -> CommandResult {
    if (!outcome) return dispatch::reply_outcome(spec, std::move(outcome));
    // Must come before the next statement, which moves the value away. Unlike generate_speech,
    // this learns from a reply even if read_reply then rejects it.
    learn_library_samples(outcome.value());
    return dispatch::read_reply(spec, std::move(outcome).value());
  };
  dispatch::answer_from_backend(ctx, dispatch::request_values(ctx.spec, ctx.request_args()), std::move(read));
  return CommandResult(json());  // the reply answers
}

}  // namespace

void install_voice_commands(dispatch::CommandTable& table, VoiceSeams seams) {
  auto shared = std::make_shared<VoiceSeams>(std::move(seams));
  // Looked up at each call, so the process-wide players are not created by installing the
  // commands. A set supplied through the seams is held by plain pointer and must outlive the
  // handlers.
  auto players = [shared]() -> AudioPlayers& { return shared->players ? *shared->players : process_players(); };

  dispatch::install_async_handler(table, "generate_speech",
                                  [shared](CallContext& ctx) { return generate_speech(ctx, shared); });
  // A streamed reply announces each spoken sentence's file; its folder is then a speech folder.
  bridge::set_stream_observer([shared](std::string_view event, const json& data) {
    if (event == "tts-audio-ready") learn_speech_file(speech_folders(), data, backend_folder(*shared));
  });

  dispatch::install_async_handler(table, "get_voice_library", [](CallContext& ctx) { return get_voice_library(ctx); });
  // Runs on a worker: it blocks until its own run of the backend has ended or been stopped.
  dispatch::install_handler(table, "save_recorded_audio", {"userId", "audioData"},
                            [](CallContext& ctx, const std::string& user_id, const std::vector<std::uint8_t>& bytes) {
                              return save_recorded_audio(user_id, bytes,
                                                         static_cast<std::uint64_t>(ctx.spec.timeout_s.value_or(60)));
                            });

  // Resolves and reads the file, estimates its duration, picks a player and starts it, then
  // answers without waiting for the sound to end. The answer's playback_id matches the one in the
  // later "audio-playback-ended" event, which lets the receiver tell overlapping playbacks apart.
  dispatch::install_handler(
      table, "play_audio_native", {"filePath"},
      [shared, players](CallContext& ctx, const std::string& file_path) -> platform::Result<json> {
        auto resolved = resolve_and_read(*shared, file_path);
        if (!resolved) return resolved.error();
        // These names refer into resolved, so it has to stay alive as long as they are used.
        auto& [path, read] = *resolved;
        if (auto* e = std::get_if<ReadError>(&read)) {
          if (e->kind == ReadFailure::missing) return platform::make_error(fmt::format("Audio file does not exist: {}", path.string()));
          if (e->kind == ReadFailure::too_large) return platform::make_error(too_large_text(*shared, path, *e));
          return platform::make_error(fmt::format("Failed to read audio file: {}", e->text));
        }
        DurationEstimate estimate;
        {
          // Moving the bytes into this inner scope frees them before the player starts. Only the
          // estimate is needed afterwards, as the player is given the path and not the content.
          const std::string content = std::get<std::string>(std::move(read));
          estimate = estimate_duration(content);
        }
        platform::log::linef("[play_audio_native] Playing {}, duration: {:.1f}s", path.string(), estimate.seconds);
        const char* env_path = std::getenv("PATH");
        // The seam wins over the environment. An unset PATH becomes an empty text, since a
        // std::string must not be built from a null pointer.
        const std::string path_variable = shared->path_variable ? shared->path_variable() : (env_path ? env_path : "");
        const PlayerChoice choice = choose_player(path.string(), estimate.format, path_variable);
        // Copied out of ctx because the report runs on the playback's own thread, possibly after
        // this handler has returned.
        auto app = ctx.app;
        auto id = players().play(choice, [app](const json& payload) {
          if (app) (void)app->emit("audio-playback-ended", payload);  // a failure to send is ignored
        });
        // Reached only when no thread could be made. A player that fails to start still yields an
        // id, and its error arrives in the event, which may even be sent before this reply.
        if (!id) return id.error();
        return json{{"duration", estimate.seconds}, {"player", choice.program}, {"playback_id", *id}};
      });

  dispatch::install_handler(table, "stop_audio_native", [players](CallContext&) -> platform::Result<json> {
    // Returns without waiting for the players to end; each one's own thread still sends its end
    // event.
    players().stop_all();
    return json(nullptr);
  });

  dispatch::install_handler(table, "get_audio_base64", {"filePath"},
                            [shared](CallContext&, const std::string& file_path) -> platform::Result<json> {
                              auto resolved = resolve_and_read(*shared, file_path);
                              if (!resolved) return resolved.error();
                              auto& [path, read] = *resolved;
                              if (auto* e = std::get_if<ReadError>(&read)) {
                                if (e->kind == ReadFailure::missing) {
                                  return platform::make_error(fmt::format("Audio file does not exist: {}", path.string()));
                                }
                                if (e->kind == ReadFailure::too_large) return platform::make_error(too_large_text(*shared, path, *e));
                                return platform::make_error(
                                    fmt::format("Failed to read audio file {}: {}", path.string(), e->text));
                              }
                              // A reference suffices, as the bytes are only encoded from here. The
                              // error case has returned above, so the variant must hold the
                              // string.
                              const auto& content = std::get<std::string>(read);
                              // An empty file is refused here, whereas play_audio_native passes it
                              // on with an estimate of 30 s.
                              if (content.empty()) {
                                return platform::make_error(fmt::format("Audio file is empty: {}", path.string()));
                              }
                              // The MIME type follows the path's ending and not the content, so
                              // MP3 bytes in a file named "a.wav" are labelled audio/wav.
                              return json(audio_data_url(file_path, content));
                            });
}

}  // namespace voice
