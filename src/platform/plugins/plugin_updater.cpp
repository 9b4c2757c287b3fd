/*
 * Finds, downloads, verifies and installs a newer version of the program, driven by page commands.
 * A check reads a manifest, compares versions and stores a newer update under a numeric rid; the
 * other commands take that rid to find the update again. The work runs as jobs through the spawn
 * function, and these share the table of pending updates, which a mutex guards. A download must
 * have stored its bytes under the rid before a separate install can use them, and the bytes get
 * there only once their signature has been verified.
 */
#include "platform/plugins/plugin_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/runtime/durable_file.hpp"

namespace platform {

// Takes the text apart from the outside in: "v1.4.0-rc.2+77" loses "v" and "+77", keeps "rc.2" as
// pre, and leaves "1.4.0" for the three numbers. Text that doesn't fit gives nothing.
std::optional<UpdateVersion> parse_update_version(std::string_view t) {
  if (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);
  // The build part goes before the dash is looked for; otherwise "1.2.3+a-b" would seem to have
  // the pre-release "b".
  t = t.substr(0, t.find('+'));
  UpdateVersion v;
  // The first dash splits, so a pre-release may hold dashes itself: "1.0.0-rc-1" gives "rc-1".
  const auto dash = t.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(t.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    t = t.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = t.find('.');
    const auto piece = t.substr(0, dot);
    if (piece.empty()) return std::nullopt;
    const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    // The whole piece must be digits that fit 64 bits; "3x" stops early and an overflow sets the
    // error code.
    if (r.ec != std::errc{} || r.ptr != piece.data() + piece.size()) return std::nullopt;
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    t = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  }
  return v;
}

// Returns -1, 0 or 1 as a is older than, equal to or newer than b.
int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // With equal numbers a release ranks above its pre-releases: for 1.2.0 against 1.2.0-rc.1 this
  // compares true with false and gives 1. Two releases are equal.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  // Pre-release identifiers, dot-separated: numbers below words, numbers by value.
  std::string_view x = a.pre, y = b.pre;
  // Walks both lists in step and stops at the first difference: "beta.2" against "beta.10" ties on
  // "beta", then 2 < 10 gives -1, where a text comparison would give 1.
  while (!x.empty() && !y.empty()) {
    const auto xe = x.find('.'), ye = y.find('.');
    const auto xi = x.substr(0, xe), yi = y.substr(0, ye);
    std::uint64_t xn = 0, yn = 0;
    // An identifier is a number only if the parse consumes all of it, so "2a" counts as a word.
    const bool xnum = std::from_chars(xi.data(), xi.data() + xi.size(), xn).ptr == xi.data() + xi.size();
    const bool ynum = std::from_chars(yi.data(), yi.data() + yi.size(), yn).ptr == yi.data() + yi.size();
    int c = 0;
    if (xnum && ynum) c = cmp(xn, yn);
    else if (xnum != ynum) c = xnum ? -1 : 1;
    else c = cmp(xi, yi);
    if (c) return c;
    x = xe == std::string_view::npos ? std::string_view{} : x.substr(xe + 1);
    y = ye == std::string_view::npos ? std::string_view{} : y.substr(ye + 1);
  }
  // When all shared identifiers are equal, the longer list is newer: "rc" ranks below "rc.1".
  return cmp(!x.empty(), !y.empty());
}

// The target and the HTTP limits keep the defaults of UpdaterConfig; an empty user agent leaves
// the one in HttpOptions.
UpdaterConfig updater_config(const UpdaterSettings& settings, std::string current_version) {
  UpdaterConfig u;
  u.endpoints = settings.endpoints;
  u.pubkey = settings.pubkey;
  u.current_version = std::move(current_version);
  if (!settings.user_agent.empty()) u.manifest_http.user_agent = u.download_http.user_agent = settings.user_agent;
  u.manifest_http.allow_loopback_http = u.download_http.allow_loopback_http = settings.loopback_http;
  return u;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<const HttpClient> http)
    : config_(std::move(config)), http_(std::move(http)) {}

Result<UpdateInfo> Updater::read_manifest(const std::string& body) const {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into an error.
  const json m = json::parse(body, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return make_error("the manifest is not a JSON object");
  UpdateInfo info;
  info.raw = m;
  info.current_version = config_.current_version;
  // Only a version that parses is accepted; check() relies on this when it parses the stored text
  // again without testing the result.
  if (!m.contains("version") || !m["version"].is_string() || !parse_update_version(m["version"].get<std::string>())) {
    return make_error("the manifest has no valid version");
  }
  info.version = m["version"].get<std::string>();
  if (!info.version.empty() && (info.version[0] == 'v' || info.version[0] == 'V')) info.version.erase(0, 1);
  // The date and notes are optional: a value that is absent or not a text is left out and doesn't
  // fail the manifest.
  if (m.contains("pub_date") && m["pub_date"].is_string()) info.date = m["pub_date"].get<std::string>();
  if (m.contains("notes") && m["notes"].is_string()) info.body = m["notes"].get<std::string>();
  const json* entry = &m;
  // Once "platforms" is present it decides alone; a top-level url and signature are then not used
  // as a fallback.
  if (m.contains("platforms")) {
    if (!m["platforms"].is_object() || !m["platforms"].contains(config_.target)) {
      return make_error(fmt::format("the manifest has no entry for {}", config_.target));
    }
    entry = &m["platforms"][config_.target];
  }
  if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() || !entry->contains("signature") ||
      !(*entry)["signature"].is_string()) {
    return make_error("the manifest names no url and signature");
  }
  info.url = (*entry)["url"].get<std::string>();
  info.signature = (*entry)["signature"].get<std::string>();
  return info;
}

Result<std::optional<UpdateInfo>> Updater::check() const {
  // A bad current version ends the check before any request, since there would be nothing to
  // compare with.
  const auto current = parse_update_version(config_.current_version);
  if (!current) return make_error(fmt::format("The current version {} is not valid", config_.current_version));
  if (config_.endpoints.empty()) return make_error("No update endpoints are configured");
  // A refused address, a failed request, a status other than 200 or an invalid manifest is logged
  // and the next endpoint is tried. The error at the end is returned only when every endpoint has
  // failed.
  for (const auto& endpoint : config_.endpoints) {
    if (auto st = check_transport(endpoint, config_.manifest_http); !st) {
      log::linef("[UPDATER] {}", st.error_text());
      continue;
    }
    auto response = http_->get(endpoint, config_.manifest_http, {});
    if (!response) {
      log::linef("[UPDATER] {}", response.error_text());
      continue;
    }
    if (response->status != 200) {
      log::linef("[UPDATER] {} answered {}", endpoint, response->status);
      continue;
    }
    auto info = read_manifest(response->body);
    if (!info) {
      log::linef("[UPDATER] {}: {}", endpoint, info.error_text());
      continue;
    }
    // An equal or older version also ends the search, with an empty answer; later endpoints are
    // not asked.
    if (compare_update_versions(*parse_update_version(info->version), *current) <= 0) return std::optional<UpdateInfo>{};
    return std::optional<UpdateInfo>(std::move(*info));
  }
  return make_error(std::string(kNoValidManifest));
}

Result<std::string> Updater::download(const UpdateInfo& update, const DownloadProgress& progress) const {
  if (config_.pubkey.empty()) return make_error("The update signature key is not configured");
  // The key is parsed before the request, so an unusable one fails without a download.
  const auto key = parse_minisign_key(config_.pubkey);
  if (!key) return key.error();
  // The address comes from the manifest, so it has to pass the transport check just as the
  // endpoints do.
  if (auto st = check_transport(update.url, config_.download_http); !st) return st.error();
  bool started = false;
  auto response = http_->get(update.url, config_.download_http,
                             [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
                               if (!progress) return;
                               // "Started" goes out with the first reported chunk, because the
                               // total size is handed over there; an unknown total becomes null.
                               if (!started) {
                                 started = true;
                                 progress(json{{"event", "Started"},
                                               {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
                               }
                               progress(json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
                             });
  if (!response) return response.error();
  if (response->status != 200) {
    return make_error(fmt::format("Download request failed with status: {}", response->status));
  }
  // The signature covers the complete body, so nothing is returned until it has been verified.
  // "Finished" follows the check, so a page never sees it for a download with a bad signature.
  if (auto st = verify_minisign(response->body, update.signature, *key); !st) return st.error();
  if (progress) progress(json{{"event", "Finished"}});
  return std::move(response->body);
}

std::shared_ptr<AppImageInstaller> AppImageInstaller::from_environment() {
  // Without the variable the path stays empty, and install() then answers with an error instead of
  // writing.
  const char* p = std::getenv("APPIMAGE");
  return std::make_shared<AppImageInstaller>(p ? p : "");
}

Status AppImageInstaller::install(const std::string& bytes, const UpdateInfo&) {
  if (path_.empty()) {
    return make_error("This installation cannot update itself: the program was not started from an AppImage");
  }
  // Written beside the program file and renamed over it once flushed. A copy left by a process
  // that ended here is removed at the next start (updates::remove_self_update_leftovers knows its
  // name) and at the next installation.
  durable::ReplaceOptions options;
  options.suffix = ".update";
  options.mode = 0755;
  options.keep_mode = false;
  // The result is true on failure, the reverse of a Status.
  if (const auto failed = durable::replace_file(path_, bytes, options)) {
    return make_error(fmt::format("The update could not be installed ({}): {}", failed.step, failed.text()));
  }
  return {};
}

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<const Updater> updater, std::shared_ptr<Installer> installer,
                             EventSink& events, Spawn spawn)
    : updater_(std::move(updater)), installer_(std::move(installer)), events_(events), spawn_(std::move(spawn)) {}

void UpdaterPlugin::register_commands(CommandPipeline& pipeline) {
  // Accepts positive integers only, which fits the numbering from 1.
  auto rid_of = [](const json& args) -> std::optional<std::uint64_t> {
    if (args.contains("rid") && args["rid"].is_number_integer() && args["rid"].get<std::int64_t>() > 0) {
      return args["rid"].get<std::uint64_t>();
    }
    return std::nullopt;
  };
  // The job holds the updater and the state through shared pointers, so it can finish even if the
  // plugin is gone.
  pipeline.add_plugin_command("plugin:updater|check", [spawn = spawn_, updater = updater_, state = state_](PluginRequest&& c) {
    spawn([updater, state, resolver = c.resolver] {
      auto found = updater->check();
      if (!found) return resolver.reject(found.error_text());
      // An inner empty value means there is no newer version, which is an answer of null and not
      // an error.
      if (!*found) return resolver.resolve(nullptr);
      const UpdateInfo& info = **found;
      std::uint64_t rid = 0;
      {
        // The lock covers only the numbering and the insertion. Each successful find gets a new
        // rid, even for a version found before.
        std::lock_guard lock(state->mutex);
        rid = state->next_rid++;
        state->pending[rid] = Pending{info, std::nullopt};
      }
      resolver.resolve(json{{"rid", rid},
                            {"currentVersion", info.current_version},
                            {"version", info.version},
                            {"date", info.date ? json(*info.date) : json(nullptr)},
                            {"body", info.body ? json(*info.body) : json(nullptr)},
                            {"rawJson", info.raw}});
    });
  });

  // download / install / download_and_install share one job.
  struct Steps { bool download; bool install; };
  const std::pair<const char*, Steps> commands[] = {
      {"plugin:updater|download", {true, false}},
      {"plugin:updater|install", {false, true}},
      {"plugin:updater|download_and_install", {true, true}},
  };
  for (const auto& [key, steps] : commands) {
    // Cuts the prefix off for the error text: "plugin:updater|install" becomes "install".
    const std::string name = std::string(key).substr(std::string("plugin:updater|").size());
    // The event sink is captured by address, so it must outlive the jobs.
    pipeline.add_plugin_command(key, [spawn = spawn_, updater = updater_, installer = installer_, state = state_,
                                      events = &events_, steps = steps, name, rid_of](PluginRequest&& c) {
      const auto rid = rid_of(c.args);
      if (!rid) return c.resolver.reject(invalid_arg_text("rid", name));
      spawn([updater, installer, state, events, steps, rid = *rid,
              window = c.window, resolver = c.resolver] {
        // Works on a copy, so the mutex isn't held through a long download or installation and
        // other commands can go on.
        Pending pending;
        {
          std::lock_guard lock(state->mutex);
          const auto it = state->pending.find(rid);
          if (it == state->pending.end()) return resolver.reject(fmt::format("No update with rid {}", rid));
          pending = it->second;
        }
        if (steps.download) {
          auto bytes = updater->download(pending.info, [&](const json& event) {
            json payload = event;
            payload["rid"] = rid;
            (void)events->emit_to(window, kProgressEvent, payload);
          });
          if (!bytes) return resolver.reject(bytes.error_text());
          pending.bytes = std::move(*bytes);
          // Stores the bytes for a later install command. This lock ends with the block, before
          // the install step takes the same non-recursive mutex.
          std::lock_guard lock(state->mutex);
          state->pending[rid].bytes = pending.bytes;
        }
        if (steps.install) {
          // The bytes come from the step above or from an earlier download command with this rid.
          if (!pending.bytes) return resolver.reject("The update has not been downloaded");
          if (auto st = installer->install(*pending.bytes, pending.info); !st) return resolver.reject(st.error_text());
          std::lock_guard lock(state->mutex);
          // Removed only after success, so a failed installation can be tried again with the
          // stored bytes.
          state->pending.erase(rid);
        }
        resolver.resolve(nullptr);
      });
    });
  }
}

}  // namespace platform
