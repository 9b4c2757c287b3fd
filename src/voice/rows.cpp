/*
 * Builds the rows that describe the voice, audio and visualizer commands, and installs their
 * handlers. A row names a command and its arguments, then chained calls add checks, a time limit
 * and the answer type where needed. A cmd row also carries a send list, the arguments for the
 * backend in that order; local and one_shot rows have none. The sample paths that written_file
 * asks for are recorded by samples.cpp, so saving a sample or listing the library has to come
 * before a command that uses one.
 */
#include "voice/rows.hpp"

#include <string>
#include <cstddef>
#include <utility>

#include "model/generic_success.hpp"
#include "model/typescript.hpp"
#include "voice/commands.hpp"
#include "voice/records.hpp"
#include "voice/samples.hpp"
#include "voice/visualizer.hpp"

namespace voice {
// Rows stand in alphabetical order of their command names, and the list keeps the order in which
// they are added. A new row belongs at its place in that order, not at the end.
dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- voice, audio and visualizer ----
  // The voice library: the optional texts follow as flags in this fixed order, each one that is
  // present (an empty text too); a sample path must name a sample the backend saved or listed.
  add(cmd("add_voice_to_library", {T("userId"), T("name"), T("voiceType"), OT("language"), OT("designPrompt"),
                                   OT("cloneAudioPath"), OT("cloneAudioText")})
          .no_secret()
          .written_file("cloneAudioPath", kVoiceSample)
          .send({arg("userId"), arg("name"), arg("voiceType"), flag_if_given("--language", "language"),
                 flag_if_given("--design-prompt", "designPrompt"),
                 flag_if_given("--clone-audio-path", "cloneAudioPath"),
                 flag_if_given("--clone-audio-text", "cloneAudioText")})
          .answers<model::GenericSuccessResponse>());
  // The download id names the backend's record of one download: checked like every id.
  add(cmd("cancel_qwen3_download", {T("userId"), T("downloadId")})
          .u()
          .check("downloadId")
          .no_secret()
          .send({arg("userId"), arg("downloadId")})
          .answers<model::GenericSuccessResponse>());
  // The Kokoro status has no record of its own in records.hpp, so the general success record
  // describes it; get_tts_progress does the same.
  add(cmd("check_kokoro_status", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("check_local_tts_models", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<voice::LocalTtsModelsStatus>());
  add(cmd("check_qwen3_status", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<voice::Qwen3StatusResponse>());
  // This answer has no success or error member: each part of the setup is an optional flag of its
  // own, so a setup that stopped halfway can still show which parts are there.
  add(cmd("check_wsl2_tts_status", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<voice::LocalTtsStatus>());
  add(local("close_visualizer_window", {APP("app")}).answers<model::GenericSuccessResponse>());
  add(local("create_visualizer_window", {U64("monitorIndex"), APP("app")}).answers<model::GenericSuccessResponse>());
  add(cmd("delete_qwen3_model", {T("userId"), T("modelName")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("modelName")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("delete_voice_from_library", {T("userId"), T("voiceId")})
          .check("voiceId")
          .send({arg("userId"), arg("voiceId")})
          .answers<model::GenericSuccessResponse>());
  // The answer reports a download that has started, not one that has ended, so the row sets no
  // long time limit as setup_wsl2_tts does. Its download_id is what get_qwen3_download_progress
  // and cancel_qwen3_download take as downloadId.
  add(cmd("download_qwen3_model", {T("userId"), T("modelName")})
          .u()
          .no_secret()
          .send({arg("userId"), arg("modelName")})
          .answers<voice::Qwen3DownloadStarted>());
  // The password is a declared argument but not in the send list, so it is not among the backend's
  // arguments; the same holds for both voice settings rows. The reply is read into a
  // SpeechResponse, whereas the type given to answers only describes a reply passed on as it came.
  add(cmd("generate_speech", {T("userId"), T("velmId"), T("text"), T("password")})
          .rate("generate_speech")
          .timeout(120)
          .send({arg("userId"), arg("velmId"), arg("text")})
          .reply<voice::SpeechResponse>());
  add(local("get_audio_base64", {T("filePath")}).answers<std::string>());
  add(local("get_available_monitors", {APP("app")}).answers<voice::MonitorsResponse>());
  add(cmd("get_google_tts_path", {T("userId")}).u().send({arg("userId")}).reply<GoogleTTSPathResponse>());
  add(cmd("get_qwen3_download_progress", {T("userId"), T("downloadId")})
          .u()
          .check("downloadId")
          .no_secret()
          .send({arg("userId"), arg("downloadId")})
          .answers<voice::Qwen3DownloadProgress>());
  add(cmd("get_tts_progress", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("get_voice_library", {T("userId")}).send({arg("userId")}).answers<voice::VoiceLibraryResponse>());
  add(cmd("get_voice_settings", {T("userId"), T("velmId"), T("password")})
          .send({arg("userId"), arg("velmId")})
          .answers<model::GenericSuccessResponse>());
  // Since setup_wsl2_tts answers only when the setup has ended, this separate command is how the
  // page can follow the stage and percentage in the meantime.
  add(cmd("get_wsl2_tts_setup_progress", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<voice::TtsSetupProgress>());
  // Installing WSL2 runs for minutes and is carried out once: an hour, never sent twice.
  add(cmd("install_wsl2", {APP()})
          .no_secret()
          .timeout(kLongJobSecs)
          .never_resent()
          .send({})
          .answers<model::GenericSuccessResponse>());
  // The call answers with a playback_id, and the later event can carry the same id, so the page
  // can tell which playback ended when another has been started since.
  add(local("play_audio_native", {T("filePath")})
          .sends<voice::PlaybackEnded>("audio-playback-ended")
          .answers<voice::NativePlaybackResponse>());
  // The optional arguments keep their order when some are absent: with only language and
  // presetVoice given, --language is followed directly by --preset-voice, and the three flags
  // between them are left out. The clone path falls under the same sample rule as in
  // add_voice_to_library.
  add(cmd("preview_voice", {T("userId"), T("text"), T("voiceType"), OT("language"), OT("designPrompt"),
                            OT("cloneAudioPath"), OT("cloneAudioText"), OT("presetVoice")})
          .no_secret()
          .written_file("cloneAudioPath", kVoiceSample)
          .timeout(180)
          .send({arg("userId"), arg("text"), arg("voiceType"), flag_if_given("--language", "language"),
                 flag_if_given("--design-prompt", "designPrompt"),
                 flag_if_given("--clone-audio-path", "cloneAudioPath"),
                 flag_if_given("--clone-audio-text", "cloneAudioText"), flag_if_given("--preset-voice", "presetVoice")})
          .answers<voice::AudioFileResponse>());
  // Without durationSeconds the backend gets the user id alone, and the length of the recording is
  // left to it.
  add(cmd("record_voice_clone_audio", {T("userId"), OI32("durationSeconds")})
          .send({arg("userId"), flag_if_given("--duration-seconds", "durationSeconds")})
          .answers<model::GenericSuccessResponse>());
  // The shell's own run of the backend, the sample on its standard input (commands.cpp).
  add(one_shot("save_recorded_audio", {T("userId"), BYTES("audioData")})
          .no_secret()
          .timeout(60)
          .answers<voice::AudioFileResponse>());
  // The credentials path is the user's to type: it goes to the backend as written.
  add(cmd("set_google_tts_path", {T("userId"), T("path")}).u().send({arg("userId"), arg("path")}).reply<SetPathResponse>());
  // The setup downloads gigabytes inside the distribution and answers when it has ended.
  add(cmd("setup_wsl2_tts", {T("userId")})
          .u()
          .no_secret()
          .timeout(kLongJobSecs)
          .never_resent()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("start_wsl2_tts_server", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  // Takes no playback id, so the caller cannot choose which playback to stop, and answers with a
  // null instead of a record.
  add(local("stop_audio_native", {}).answers<std::nullptr_t>());
  add(cmd("stop_wsl2_tts_server", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  // Here the sample path is required and sent by position, not as a flag. It must already be
  // recorded under kVoiceSample, through learn_saved_sample or learn_library_samples; a path known
  // only from an earlier run is refused until the library is listed again.
  add(cmd("transcribe_audio", {T("userId"), T("audioPath")})
          .written_file("audioPath", kVoiceSample)
          .send({arg("userId"), arg("audioPath")})
          .answers<voice::TranscriptionResponse>());
  add(cmd("uninstall_wsl2_tts", {T("userId")})
          .u()
          .no_secret()
          .send({arg("userId")})
          .answers<model::GenericSuccessResponse>());
  // Fetching the speech and embedding models again takes minutes: an hour, never sent twice.
  add(cmd("update_local_tts_models", {T("userId")})
          .u()
          .no_secret()
          .timeout(kLongJobSecs)
          .never_resent()
          .send({arg("userId")})
          .answers<voice::LocalTtsModelsUpdate>());
  add(cmd("update_qwen3_preferences", {T("userId"), OT("modelVariant"), OB("useFlashAttention")})
          .u()
          .no_secret()
          .send({arg("userId"), flag_if_given("--model-variant", "modelVariant"),
                 flag_if_given("--use-flash-attention", "useFlashAttention")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("update_voice_settings", {T("userId"), T("velmId"), T("password"), OT("voiceLibraryRef"), OB("ttsEnabled")})
          .send({arg("userId"), arg("velmId"), flag_if_given("--voice-library-ref", "voiceLibraryRef"),
                 flag_if_given("--tts-enabled", "ttsEnabled")})
          .answers<model::GenericSuccessResponse>());
  return r;
}

// Both calls fill the same table, which is passed by reference. Rows and handlers are kept apart,
// so renaming a command means changing its row above and its handler too.
void install_commands(dispatch::CommandTable& table) {
  install_voice_commands(table);
  install_visualizer_commands(table);
}

}  // namespace voice
