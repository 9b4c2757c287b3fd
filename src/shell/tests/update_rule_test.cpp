// The start-up update check (the framework's self-update) and the update screen's check (the heavy
// update) take the same addresses: the same manifest addresses, the same answer for every address,
// and a manifest on the loopback address is fetched by both or by neither. Built twice: into the
// program's own form (https only) and, with VELMS_DEVELOPMENT_PROGRAM, into the development
// program's (which also admits plain http to the loopback address, for the demo's manifest).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/context.hpp"
#include "platform/plugins/http_fetch.hpp"
#include "platform/plugins/plugin_updater.hpp"
#include "shell/framework.hpp"
#include "loopback_http.hpp"
#include "updates/transport.hpp"

#ifdef VELMS_DEVELOPMENT_PROGRAM
#include "config/development.hpp"
#define UPDATE_RULE DevelopmentUpdateRule
constexpr bool kLoopbackAdmitted = true;
#else
#define UPDATE_RULE ProgramUpdateRule
constexpr bool kLoopbackAdmitted = false;
#endif

namespace shell {
namespace {

using nlohmann::json;

// Serves the self-update's manifest at /latest.json (the running version: nothing newer) and
// counts the requests.
class ManifestServer {
 public:
  ManifestServer()
      : listener_("the manifest server", [this](int c, const std::atomic<bool>&) {
          (void)velms::testing::read_request(c);
          ++hits_;
          const std::string body =
              json{{"version", "1.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "https://velms.app/x"}, {"signature", "s"}}}}}}.dump();
          velms::testing::send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body);
        }) {}
  std::string url() const { return listener_.url("/latest.json"); }
  int hits() const { return hits_; }

 private:
  std::atomic<int> hits_{0};
  velms::testing::LoopbackListener listener_;  // last: it goes first, waiting for its handlers
};

class UPDATE_RULE : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest address the development program's environment names (the program's own form
    // does not read it).
    ::setenv("VELMS_TEST_UPDATE_ENDPOINTS", server_.url().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VELMS_TEST_UPDATE_ENDPOINTS"); }

  static platform::Context context() {
#ifdef VELMS_DEVELOPMENT_PROGRAM
    return config::run_development_context(&config::development_tables());
#else
    return config::run_build_context(nullptr);
#endif
  }

  ManifestServer server_;
};

TEST_F(UPDATE_RULE, BothChecksAskTheSameManifestAddresses) {
  const auto settings = update_check_settings(context());
  EXPECT_EQ(settings.endpoints, updates::update_transport().endpoints);
  EXPECT_EQ(settings.endpoints.front() == server_.url(), kLoopbackAdmitted) << settings.endpoints.front();
}

TEST_F(UPDATE_RULE, BothChecksAdmitAndRefuseTheSameAddresses) {
  const auto settings = update_check_settings(context());
  const auto options = platform::updater_config(settings, "1.0.0");
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://velms.app/releases/latest.json", true},
      {"http://127.0.0.1:8/latest.json", kLoopbackAdmitted},
      {"http://localhost:8/latest.json", kLoopbackAdmitted},
      {"http://[::1]:8/latest.json", kLoopbackAdmitted},
      {"http://velms.app/releases/latest.json", false},
      {"http://127.0.0.2.example.com/latest.json", false},
      {"ftp://127.0.0.1/latest.json", false},
      {"not an address", false},
  };
  for (const auto& c : cases) {
    const auto startup = platform::check_transport(c.url, options.manifest_http);
    const auto download = platform::check_transport(c.url, options.download_http);
    const auto screen = updates::check_update_address(c.url, updates::update_transport());
    EXPECT_EQ(startup.ok(), c.admitted) << c.url << ": " << startup.error_text();
    EXPECT_EQ(download.ok(), c.admitted) << c.url;
    EXPECT_EQ(screen.ok(), c.admitted) << c.url << ": " << screen.error_text();
    if (!c.admitted) {
      EXPECT_EQ(startup.error_text(), screen.error_text()) << c.url;
    }
  }
}

TEST_F(UPDATE_RULE, TheStartUpCheckFetchesALoopbackManifestOnlyWhereTheScreensCheckDoes) {
  auto settings = update_check_settings(context());
  settings.endpoints = {server_.url()};  // the program's own form names no loopback address itself
  const platform::Updater updater(platform::updater_config(settings, "1.0.0"), std::make_shared<platform::CurlHttpClient>());
  const auto found = updater.check();
  if (kLoopbackAdmitted) {
    ASSERT_TRUE(found.ok()) << found.error_text();
    EXPECT_FALSE(found->has_value()) << "the running version is offered: nothing newer";
    EXPECT_EQ(server_.hits(), 1);
  } else {
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error_text(), platform::kNoValidManifest);
    EXPECT_EQ(server_.hits(), 0) << "a refused address is never asked";
  }
}

}  // namespace
}  // namespace shell
