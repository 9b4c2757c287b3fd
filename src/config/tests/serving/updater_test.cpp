/*
 * Tests the self-update path: minisign keys and signatures, version order, the choice of a
 * manifest, and the download, check and installation of an installer. TestKey builds key and
 * signature texts with libsodium for the code under test to parse, while LoopbackServer serves
 * manifests and installers and records what was requested. The updater tests join the two through
 * loopback_config, first calling Updater directly, then driving UpdaterPlugin through a
 * CommandPipeline whose output scripts are captured. FakeInstaller takes the installer's place
 * there; AppImageInstaller is tested by itself on a file in a temporary directory.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/access.hpp"
#include "loopback_http.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/plugins/plugin_updater.hpp"

namespace platform {
namespace {

std::string b64(std::string_view bytes) {
  // The encoded length counts the terminating NUL that libsodium writes, so the buffer has room
  // for it and the resize below drops it again.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A key pair made for this run; the tests sign like the release tooling does.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Filled with one repeated character, so keys made with different characters have different ids,
  // and two keys made with the same character share an id but not their key bytes.
  std::string id;  // 8 bytes

  explicit TestKey(char id_byte) : id(8, id_byte) {
    // sodium_init gives 0 the first time and 1 when the library is already set up, so every
    // TestKey may call it; only a negative result is a failure.
    EXPECT_EQ(sodium_init() >= 0, true);
    crypto_sign_keypair(pk, sk);
  }
  std::string pubkey_setting() const {
    // The binary key is 42 bytes: the 2-byte algorithm mark, the 8-byte id and the 32-byte Ed25519
    // public key. It is encoded once as a line of the key file, and then the whole file text is
    // encoded again to make the setting.
    const std::string raw = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key: 0000000000000000\n" + b64(raw) + "\n");
  }
  // Builds a whole signature file and encodes it in base64. With prehash the Ed25519 signature
  // covers the 64-byte BLAKE2b hash of the data and is marked "ED"; without it the signature
  // covers the data itself and is marked "Ed". The mark must match the way of signing, since it
  // tells the verifier which message to rebuild.
  std::string sign(std::string_view data, bool prehash = true, std::string comment = "timestamp:1\tfile:app") const {
    std::string msg(data);
    if (prehash) {
      unsigned char d[crypto_generichash_BYTES_MAX];
      crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      msg.assign(reinterpret_cast<const char*>(d), sizeof d);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
    const std::string sig_s(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the 64 raw signature bytes followed by the comment, without the
    // "trusted comment: " label or the line end. This ties the comment to this one signature, so
    // neither can be exchanged alone.
    const std::string global_msg = sig_s + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                         sk);
    return b64("untrusted comment: signature from the release key\n" + b64((prehash ? "ED" : "Ed") + id + sig_s) +
               "\ntrusted comment: " + comment + "\n" +
               b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
  }
};

std::string unb64(const std::string& s) {
  // Decoded bytes are fewer than the base64 characters they come from, so a buffer of the input's
  // size is large enough; it is cut to the real length afterwards.
  std::string out(s.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

TEST(Minisign, VerifyAsTheTableOfCases) {
  const TestKey key('k');
  const TestKey other('o');
  // Shares the id of key, so the id comparison cannot tell them apart and the case has to fail at
  // the signature itself: kBadSignature, where the key with id 'o' gives kOtherKey.
  TestKey same_id_other_key('k');
  const std::string data = "installer bytes";
  std::string tampered_comment = unb64(key.sign(data));
  // Both texts are 11 characters long, so only the comment's content changes. The signature over
  // the data stays valid, and the failure can come only from the one that covers the comment.
  tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
  struct Case { const char* name; std::string signature; std::string data; std::string_view error; };
  const Case cases[] = {
      {"prehashed, good", key.sign(data), data, ""},
      {"legacy, good", key.sign(data, false), data, ""},
      {"file text instead of base64", unb64(key.sign(data)), data, ""},
      {"other data", key.sign(data), "installer bytez", kBadSignature},
      {"signed with another key", other.sign(data), data, kOtherKey},
      {"another key under the same id", same_id_other_key.sign(data), data, kBadSignature},
      {"trusted comment changed", b64(tampered_comment), data, kBadSignature},
      {"not base64", "!!!", data, kInvalidSignature},
      {"three lines", b64("untrusted comment: x\nAAAA\ntrusted comment: y\n"), data, kInvalidSignature},
  };
  const auto pk = parse_minisign_key(key.pubkey_setting());
  ASSERT_TRUE(pk.ok());
  for (const auto& c : cases) {
    const auto st = verify_minisign(c.data, c.signature, *pk);
    // An empty error in a case means that verification must succeed; otherwise the text must match
    // exactly.
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << (st.ok() ? "" : st.error_text());
    } else {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error_text(), c.error) << c.name;
    }
  }
}

TEST(Minisign, PublicKeyForm) {
  const TestKey key('k');
  EXPECT_EQ(key.pubkey_setting().size(), 152u);  // 114 bytes of file text
  EXPECT_FALSE(parse_minisign_key("").ok());
  EXPECT_FALSE(parse_minisign_key(b64("untrusted comment: x\nAAAA\n")).ok());
  EXPECT_EQ(parse_minisign_key("nonsense").error_text(), kInvalidPublicKey);
}

TEST(UpdateVersion, Order) {
  // The order is the sign expected from comparing a with b. Number parts compare as numbers, so
  // 0.10.0 is above 0.9.5 and rc.2 below rc.10. A pre-release ranks below its release, a numeric
  // identifier below a textual one, and build metadata does not count.
  struct Case { const char* a; const char* b; int order; };
  const Case cases[] = {
      {"0.9.5", "0.9.5", 0}, {"0.9.6", "0.9.5", 1}, {"0.10.0", "0.9.5", 1}, {"v1.0.0", "0.9.5", 1},
      {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.2", "1.0.0-rc.10", -1}, {"1.0.0-alpha", "1.0.0-1", 1},
      {"1.0.0+build", "1.0.0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_update_versions(*parse_update_version(c.a), *parse_update_version(c.b)), c.order) << c.a;
  for (const char* bad : {"", "1", "1.2", "1.2.x", "1.2.3-", "1..3"}) EXPECT_FALSE(parse_update_version(bad)) << bad;
}

// A loopback HTTP server with fixed routes; it records the paths asked for, in order.
class LoopbackServer {
 public:
  struct Route { int status; std::string body; };
  explicit LoopbackServer(std::map<std::string, Route> routes)
      : routes_(std::move(routes)), listener_("the loopback server", [this](int c, const std::atomic<bool>&) { answer(c); }) {}
  std::string url(const std::string& path) const { return listener_.url(path); }
  // Returns a copy made under the lock, so a test can look through it while handler threads may
  // still be adding paths.
  std::vector<std::string> hits() {
    std::lock_guard lock(m_);
    return hits_;
  }

 private:
  void answer(int c) {
    const std::string path = velms::testing::read_request(c).value_or(velms::testing::HttpRequest{}).path;
    {
      // The path is recorded before the reply is sent, so once a client has its answer the hit is
      // already in the list. Paths without a route are recorded too, which lets tests count
      // requests that end in 404.
      std::lock_guard lock(m_);
      hits_.push_back(path);
    }
    const auto it = routes_.find(path);
    const Route r = it == routes_.end() ? Route{404, "missing"} : it->second;
    // Content-Length states the exact body size and the connection is closed after one reply, so a
    // client needs a new connection for each request.
    velms::testing::send_all(c, "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                                    std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body);
  }
  // Never changed after construction, so handlers read it without taking the mutex.
  const std::map<std::string, Route> routes_;
  std::mutex m_;
  std::vector<std::string> hits_;
  // Being last also means it is constructed last: the routes, the mutex and the hit list exist
  // before a handler can run.
  velms::testing::LoopbackListener listener_;  // last: it goes first, waiting for its handlers
};

// Holds a single platform entry, linux-x86_64, so the tests that expect an update depend on the
// updater looking up that key.
json manifest(const std::string& version, const std::string& url, const std::string& sig) {
  return json{{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T00:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", sig}}}}}};
}

UpdaterConfig loopback_config(std::vector<std::string> endpoints, std::string pubkey) {
  UpdaterConfig c;
  c.endpoints = std::move(endpoints);
  c.pubkey = std::move(pubkey);
  // The baseline for the manifests in these tests: 0.9.6 and 1.0.0 are updates, 0.9.5 is not.
  c.current_version = "0.9.5";
  // The loopback servers speak plain HTTP, which the transport check refuses without this switch.
  // Manifest and download have separate options, so both need it.
  c.manifest_http.allow_loopback_http = true;
  c.download_http.allow_loopback_http = true;
  c.manifest_http.connect_timeout_s = c.download_http.connect_timeout_s = 5;
  return c;
}

TEST(Updater, EndpointsAreTriedInOrder) {
  const TestKey key('k');
  const std::string installer = "NEW APPIMAGE";
  LoopbackServer srv({{"/good.json", {200, manifest("0.9.6", "http://127.0.0.1/x", key.sign(installer)).dump()}},
                      {"/same.json", {200, manifest("0.9.5", "http://127.0.0.1/x", key.sign(installer)).dump()}},
                      {"/broken.json", {200, "{not json"}},
                      {"/noplatform.json", {200, json{{"version", "1.0.0"}, {"platforms", json::object()}}.dump()}}});
  auto http = std::make_shared<CurlHttpClient>();
  struct Case {
    const char* name;
    std::vector<std::string> paths;  // endpoint paths in order
    // Empty together with an empty error means a successful check that found nothing newer, which
    // is a different outcome from a failed check.
    std::optional<std::string> version;  // found update
    std::string_view error;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"first answers", {"/good.json", "/same.json"}, "0.9.6", "", {"/good.json"}},
      {"first missing, second answers", {"/missing.json", "/good.json"}, "0.9.6", "", {"/missing.json", "/good.json"}},
      {"first broken, second answers", {"/broken.json", "/good.json"}, "0.9.6", "", {"/broken.json", "/good.json"}},
      {"no entry for this platform", {"/noplatform.json", "/good.json"}, "0.9.6", "", {"/noplatform.json", "/good.json"}},
      {"first valid manifest has no newer version", {"/same.json", "/good.json"}, std::nullopt, "", {"/same.json"}},
      {"none valid", {"/missing.json", "/broken.json"}, std::nullopt, kNoValidManifest,
       {"/missing.json", "/broken.json"}},
  };
  // One server serves all cases and its hit list only grows, so each case compares just the part
  // after this index. The first case adds one hit and the second two, so the third starts at index
  // 3.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    for (const auto& p : c.paths) endpoints.push_back(srv.url(p));
    const Updater updater(loopback_config(endpoints, key.pubkey_setting()), http);
    const auto found = updater.check();
    if (!c.error.empty()) {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error_text(), c.error) << c.name;
    } else {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.error_text();
      EXPECT_EQ(found->has_value(), c.version.has_value()) << c.name;
      if (c.version && found->has_value()) {
        EXPECT_EQ((*found)->version, *c.version) << c.name;
      }
    }
    const auto hits = srv.hits();
    EXPECT_EQ(std::vector<std::string>(hits.begin() + static_cast<long>(seen), hits.end()), c.hits) << c.name;
    seen = hits.size();
  }
}

TEST(Updater, OnlyHttpsOutsideTheTestSwitch) {
  LoopbackServer srv({{"/good.json", {200, "{}"}}});
  UpdaterConfig c = loopback_config({srv.url("/good.json"), "http://example.invalid/latest.json"}, "");
  // Takes back the permission for manifests only. Both endpoints are then refused for their
  // scheme, and the empty hit list below shows that the loopback one was turned down before any
  // request was sent.
  c.manifest_http.allow_loopback_http = false;
  const Updater updater(c, std::make_shared<CurlHttpClient>());
  const auto found = updater.check();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error_text(), kNoValidManifest);
  EXPECT_TRUE(srv.hits().empty());
  EXPECT_EQ(check_transport("http://127.0.0.1/x", HttpOptions{}).error_text(),
            "Update addresses must use https: http://127.0.0.1/x");
  EXPECT_TRUE(check_transport("https://velms.app/releases/latest.json", HttpOptions{}).ok());
}

// Keeps the bytes it is given and reports success, so a test can tell whether the installer was
// reached and with what content.
class FakeInstaller : public Installer {
 public:
  std::vector<std::string> installed;
  Status install(const std::string& bytes, const UpdateInfo&) override {
    installed.push_back(bytes);
    return {};
  }
};

TEST(Updater, DownloadAndInstallThroughThePlugin) {
  const TestKey key('k');
  const TestKey wrong('w');
  const std::string installer(100000, 'A');
  // The installer is the same in every case, so one server is enough; each manifest carries the
  // signature of its case and gets a server inside the loop.
  LoopbackServer srv({{"/app.AppImage", {200, installer}}});
  struct Case { const char* name; std::string pubkey; std::string signature; bool installs; std::string_view error; };
  const Case cases[] = {
      {"good signature", key.pubkey_setting(), key.sign(installer), true, ""},
      {"bad signature", key.pubkey_setting(), key.sign("other bytes"), false, kBadSignature},
      {"wrong key configured", wrong.pubkey_setting(), key.sign(installer), false, kOtherKey},
      {"no key configured", "", key.sign(installer), false, "The update signature key is not configured"},
  };
  for (const auto& c : cases) {
    LoopbackServer manifests({{"/latest.json", {200, manifest("1.0.0", srv.url("/app.AppImage"), c.signature).dump()}}});
    // Declared before the pipeline, whose callback holds a reference to it, so it outlives the
    // pipeline.
    std::vector<std::pair<std::string, std::string>> scripts;
    CommandPipeline pipeline(config::access_table(),
                             [&](const std::string& w, std::string s) { scripts.emplace_back(w, std::move(s)); });
    auto fake = std::make_shared<FakeInstaller>();
    auto updater = std::make_shared<Updater>(loopback_config({manifests.url("/latest.json")}, c.pubkey),
                                             std::make_shared<CurlHttpClient>());
    // With run_inline the plugin's work is finished when invoke returns, so the scripts can be
    // examined directly, without waiting.
    UpdaterPlugin plugin(updater, fake, pipeline.events(), run_inline);
    plugin.register_commands(pipeline);
    // The page must be listening before the download starts, or the progress events checked below
    // would have no handler to go to.
    pipeline.invoke(PageCall{"main", "app://localhost/", 1, "plugin:event|listen",
                             {{"event", "updater-download-progress"}, {"handler", 9}}});
    pipeline.invoke(PageCall{"main", "app://localhost/", 2, "plugin:updater|check", json::object()});
    // The first script answers the listen call, the second the check. The check succeeds in all
    // four cases, even with a bad signature or no key; those cases fail only at
    // download_and_install.
    ASSERT_EQ(scripts.size(), 2u);
    const std::string& check = scripts[1].second;
    ASSERT_NE(check.find("\"version\":\"1.0.0\""), std::string::npos) << check;
    EXPECT_NE(check.find("\"currentVersion\":\"0.9.5\""), std::string::npos) << check;
    // Pipeline and plugin are new for each case, so the found update gets resource id 1 every
    // time, and the next command names it by that id.
    EXPECT_NE(check.find("\"rid\":1"), std::string::npos) << check;

    // Once cleared, the list holds only the output of the download: Started comes first, the
    // command's answer last, and Finished directly before the answer.
    scripts.clear();
    pipeline.invoke(PageCall{"main", "app://localhost/", 3, "plugin:updater|download_and_install", {{"rid", 1}}});
    ASSERT_FALSE(scripts.empty()) << c.name;
    const std::string& answer = scripts.back().second;
    if (c.installs) {
      EXPECT_NE(answer.find("[[3,true,null]]"), std::string::npos) << c.name << answer;
      ASSERT_EQ(fake->installed.size(), 1u);
      EXPECT_EQ(fake->installed[0], installer);
      EXPECT_NE(scripts.front().second.find("\"event\":\"Started\""), std::string::npos);
      EXPECT_NE(scripts.front().second.find("\"contentLength\":100000"), std::string::npos);
      EXPECT_NE(scripts[scripts.size() - 2].second.find("\"event\":\"Finished\""), std::string::npos);
    } else {
      EXPECT_NE(answer.find("[[3,false,\"" + std::string(c.error) + "\"]]"), std::string::npos) << c.name << answer;
      // A signature failure must stop the update before the installer is called, not merely be
      // reported afterwards.
      EXPECT_TRUE(fake->installed.empty()) << c.name;
    }
  }
}

// The same command that works for the "main" page is refused for "visualizer" by the access table,
// and the refusal is the only script sent.
TEST(Updater, VisualizerMayNotUpdate) {
  std::vector<std::string> scripts;
  CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string s) { scripts.push_back(s); });
  auto updater = std::make_shared<Updater>(loopback_config({}, ""), std::make_shared<CurlHttpClient>());
  UpdaterPlugin plugin(updater, std::make_shared<FakeInstaller>(), pipeline.events(), run_inline);
  plugin.register_commands(pipeline);
  pipeline.invoke(PageCall{"visualizer", "app://localhost/", 1, "plugin:updater|check", json::object()});
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("Command plugin:updater|check not allowed by ACL"), std::string::npos);
}

TEST(AppImageInstaller, ReplacesTheFileAndKeepsItExecutable) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("velms-appimage-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path app = dir / "Velms.AppImage";
  // The temporary stream closes at the end of this statement, so the old content is on file before
  // the installer runs. A file made this way has no execute permission, so the bit checked below
  // must come from the installer.
  std::ofstream(app) << "old";
  AppImageInstaller installer(app.string());
  ASSERT_TRUE(installer.install("new image", UpdateInfo{}).ok());
  std::ifstream in(app);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new image");
  EXPECT_TRUE((fs::status(app).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Exactly one entry may remain, so the installer must leave no temporary or backup file beside
  // the image.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  EXPECT_FALSE(AppImageInstaller("").install("x", UpdateInfo{}).ok());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
