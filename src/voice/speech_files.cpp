#include "voice/speech_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "model/record.hpp"
#include "voice/audio_file.hpp"

namespace voice {
namespace {

// The path with links and dot segments resolved as far as it exists; empty when it cannot be.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto out = std::filesystem::weakly_canonical(path, ec);
  if (ec) return {};
  return out;
}

// As the interface reads an "error" member: null, false, 0 and "" say there is none.
bool truthy(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

}  // namespace

bool is_audio_file_name(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 8> kExtensions = {".wav", ".mp3", ".ogg", ".oga",
                                                                   ".opus", ".flac", ".m4a", ".aac"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

void SpeechFolders::learn(const std::filesystem::path& audio_file) {
  if (!audio_file.is_absolute() || !is_audio_file_name(audio_file)) return;
  const auto file = resolved(audio_file);
  if (file.empty() || !file.has_parent_path()) return;
  std::lock_guard lock(mutex_);
  folders_.insert(file.parent_path().string());
}

bool SpeechFolders::holds(const std::filesystem::path& path) const {
  if (!path.is_absolute() || !is_audio_file_name(path)) return false;
  const auto file = resolved(path);
  if (file.empty() || !is_audio_file_name(file)) return false;
  std::lock_guard lock(mutex_);
  return folders_.count(file.parent_path().string()) > 0;
}

void SpeechFolders::forget_all() {
  std::lock_guard lock(mutex_);
  folders_.clear();
}

SpeechFolders& speech_folders() {
  static SpeechFolders* folders = new SpeechFolders();  // read by detached threads until the end
  return *folders;
}

namespace {

// What a speech file's report holds for the folder it teaches; an "error" member is read as the
// interface reads it (see truthy).
struct SpeechFileReport {
  std::optional<bool> success;
  std::optional<std::string> audio_path;
  std::optional<model::json> error;

  static constexpr std::string_view record_name = "SpeechFileReport";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SpeechFileReport;
    return std::tuple{optional("success", &R::success), optional("audio_path", &R::audio_path),
                      optional("error", &R::error)};
  }
};

}  // namespace

void learn_speech_file(SpeechFolders& folders, const nlohmann::json& answer, const std::filesystem::path& backend_dir) {
  if (!answer.is_object()) return;
  const auto report = model::from_json<SpeechFileReport>(answer);
  if (!report || !report->audio_path || report->audio_path->empty()) return;
  if (report->success == false) return;
  if (report->error && truthy(*report->error)) return;
  folders.learn(resolve_audio_path(*report->audio_path, backend_dir));
}

}  // namespace voice
