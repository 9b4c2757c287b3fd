#pragma once
// The updater plugin: checks the manifest endpoints in order, downloads the installer with
// progress, verifies its detached minisign signature against the configured public key and
// installs it. Commands: "plugin:updater|check", "download", "install", "download_and_install".
//
// Manifest (the first endpoint that answers 200 with a valid one wins):
//   {"version": "1.2.3", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 .sig file>"}}}
// or the same with "url" and "signature" at the top level.
//
// Progress reaches the calling window as the event "updater-download-progress" with the payload
// {"rid": n, "event": "Started", "data": {"contentLength": n|null}}, then
// {"event": "Progress", "data": {"chunkLength": n}} per chunk and {"event": "Finished"}.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugins/http_fetch.hpp"
#include "platform/serving/pipeline.hpp"
#include "platform/plugins/plugin_support.hpp"

namespace platform {

struct UpdateVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release identifiers, empty for a release
};
std::optional<UpdateVersion> parse_update_version(std::string_view text);  // a leading "v" is allowed
int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b);

// What an application configures for its self-update: the manifest endpoints, tried in order, and
// the public key (base64 of a minisign public-key file) that every installer must be signed with.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string user_agent;  // of the updater's requests; empty: HttpOptions' own
  // Plain http to the loopback address for the manifest and the download (HttpOptions'
  // allow_loopback_http: test builds only).
  bool loopback_http = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in this order
  std::string pubkey;                  // base64 minisign public key
  std::string current_version;
  std::string target = "linux-x86_64";
  HttpOptions manifest_http{30, 60, 60, 1u << 20};
  HttpOptions download_http{30, 0, 60, 1ull << 31};
};

// The updater's configuration from an application's settings and its running version.
UpdaterConfig updater_config(const UpdaterSettings& settings, std::string current_version);

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;
  json raw;
};

using DownloadProgress = std::function<void(const json& event)>;

inline constexpr std::string_view kNoValidManifest = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kProgressEvent = "updater-download-progress";

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<const HttpClient> http);

  // The newer update, nothing when the first valid manifest names no newer version.
  Result<std::optional<UpdateInfo>> check() const;
  // The installer's bytes, only when its signature holds.
  Result<std::string> download(const UpdateInfo& update, const DownloadProgress& progress) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Result<UpdateInfo> read_manifest(const std::string& body) const;
  UpdaterConfig config_;
  std::shared_ptr<const HttpClient> http_;
};

class Installer {
 public:
  virtual ~Installer() = default;
  virtual Status install(const std::string& bytes, const UpdateInfo& update) = 0;
};

// Replaces the AppImage the program runs from (the APPIMAGE environment variable) with the new
// one: written beside it, made executable, then renamed over it.
class AppImageInstaller : public Installer {
 public:
  explicit AppImageInstaller(std::string appimage_path) : path_(std::move(appimage_path)) {}
  static std::shared_ptr<AppImageInstaller> from_environment();
  Status install(const std::string& bytes, const UpdateInfo& update) override;

 private:
  std::string path_;
};

class UpdaterPlugin {
 public:
  UpdaterPlugin(std::shared_ptr<const Updater> updater, std::shared_ptr<Installer> installer, EventSink& events,
                Spawn spawn = spawn_detached);

  // check answers null or {"rid", "currentVersion", "version", "date", "body", "rawJson"}; the
  // other commands take {"rid"} and answer null.
  void register_commands(CommandPipeline& pipeline);

 private:
  struct Pending {
    UpdateInfo info;
    std::optional<std::string> bytes;
  };
  struct State {
    std::mutex mutex;
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, Pending> pending;
  };
  std::shared_ptr<const Updater> updater_;
  std::shared_ptr<Installer> installer_;
  EventSink& events_;
  Spawn spawn_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
