// The update commands through the program's table against a loopback server and the fake backend:
// the whole road from the check to the swap (with the backend started again from the new folder),
// the refusals of anything this run's check did not offer or this run did not verify, and a failed
// swap that brings the old backend back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "bridge/oneshot.hpp"
#include "bridge/runner.hpp"
#include "bridge/sidecar.hpp"

#include "command_fixture.hpp"
#include "platform/runtime/program_end.hpp"
#include "update_fixtures.hpp"
#include "updates/commands.hpp"
#include "updates/install.hpp"
#include "updates/places.hpp"
#include "updates/tests/transport_testing.hpp"

namespace updates {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::read_text;
using testing::report_cross_volume;
using testing::snapshot;
using testing::tar_gz;
using testing::write_text;
using namespace std::chrono_literals;

// A backend folder whose executable is a script that runs the fake backend.
std::vector<testing::Entry> package(const std::string& version) {
  return {testing::file("velms-backend/velms-backend", std::string("#!/bin/sh\nexec '") + VELMS_FAKE_BACKEND + "' \"$@\"\n", 0755),
          testing::file("velms-backend/VERSION", version + "\n")};
}

// The same package, whose backend notes "<its first argument> <its process id>" in the marker at
// each start: only a backend started from the installed package writes there.
// With `log`, the backend appends every request line it receives there.
std::vector<testing::Entry> marked_package(const std::string& version, const fs::path& marker, const fs::path& log = {}) {
  const std::string logs = log.empty() ? std::string() : "FAKE_BACKEND_LOG='" + log.string() + "' ";
  return {testing::file("velms-backend/velms-backend",
                        "#!/bin/sh\necho \"$1 $$\" >> '" + marker.string() + "'\n" + logs + "exec '" + VELMS_FAKE_BACKEND + "' \"$@\"\n",
                        0755),
          testing::file("velms-backend/VERSION", version + "\n")};
}

// A package whose backend is the given script.
std::vector<testing::Entry> scripted_package(const std::string& version, const std::string& script) {
  return {testing::file("velms-backend/velms-backend", script, 0755), testing::file("velms-backend/VERSION", version + "\n")};
}

// Version 1 in the program folder again, its backend a script that notes "old <first argument>
// <process id>" in the marker at each start; "slow" is a one-shot run of a second that notes its
// end too. The backups and the journal of an earlier case are gone.
void old_version_noting(const fs::path& program, const fs::path& marker) {
  std::error_code ignored;
  for (const char* name : {"velms-backend", "velms-backend.old", "velms-update.journal"}) fs::remove_all(program / name, ignored);
  write_text(program / "velms-backend" / "velms-backend",
             "#!/bin/sh\necho \"old $1 $$\" >> '" + marker.string() + "'\n"
             "if [ \"$1\" = slow ]; then sleep 1; echo \"old slow ended\" >> '" + marker.string() +
                 "'; echo '{\"slow\":true}'; exit 0; fi\n"
             "exec '" + VELMS_FAKE_BACKEND + "' \"$@\"\n");
  fs::permissions(program / "velms-backend" / "velms-backend", fs::perms::owner_all);
  write_text(program / "velms-backend" / "VERSION", "1.0.0\n");
  fs::remove(marker, ignored);
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  if (!present(p)) return out;
  std::string text = read_text(p);
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Polls, generously bounded, until the condition holds; whether it did.
bool eventually(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What the page's dashboard does while an install runs: a read through the runner every 100 ms,
// each outcome kept (the process id of the backend that answered, or the error text).
class PollingReads {
 public:
  PollingReads()
      : thread_([this] {
          while (!stop_.load()) {
            bridge::BackendCall call;
            call.subcommand = "pid";
            auto outcome = bridge::run_backend_command(call);
            {
              std::lock_guard lock(m_);
              outcomes_.push_back(outcome ? std::to_string(outcome->at("pid").get<int>()) : "error: " + outcome.error_text());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~PollingReads() { finish(); }
  // Lets the read under way end and stops; the outcomes.
  std::vector<std::string> finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(m_);
    return outcomes_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> outcomes_;
  std::thread thread_;
};


std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class HeavyUpdate : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    const char* old = std::getenv("LOCALAPPDATA");
    saved_local_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCALAPPDATA", appdata_.path().c_str(), 1);
    reset_heavy_update_session();
    HeavyUpdateLimits limits;
    limits.check_per_endpoint = 10s;
    // The installed backend's check on a clock that moves half a second at every look: its settle
    // passes within a few looks, and a request the fake backend answers is waited for as long as it takes.
    limits.clock = [at = std::make_shared<std::atomic<long long>>(0)] {
      return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(at->fetch_add(500));
    };
    limits.answer_limit = std::chrono::hours(1);
    previous_limits_ = set_heavy_update_limits(limits);
    write_text(program_dir() / "velms-backend" / "VERSION", "1.0.0\n");
    write_text(program_dir() / "velms", "program");
    archive_ = tar_gz(package("2.0.0"));
    digest_ = testing::sha256_hex(archive_);
    server_ = std::make_unique<LoopbackServer>(std::map<std::string, LoopbackServer::Route>{
        {"/pkg/velms-2.0.0.tar.gz", {200, archive_, true, 4096}}});
  }
  void TearDown() override {
    set_update_endpoints(std::nullopt);
    set_heavy_update_limits(previous_limits_);
    own_table.clear();
    reset_heavy_update_session();
    if (saved_local_) {
      ::setenv("LOCALAPPDATA", saved_local_->c_str(), 1);
    } else {
      ::unsetenv("LOCALAPPDATA");
    }
    bridge::stop_sidecar();
    CommandTest::TearDown();
  }

  static std::string manifest(const std::string& url, const std::string& sha) {
    return json{{"heavy_update", {{"version", "2.0.0"}, {"linux-x86_64", {{"url", url}, {"sha256", sha}, {"size", 1234}}}}}}.dump();
  }
  void serve_manifest(const std::string& url, const std::string& sha) {
    server_->set_route("/latest.json", {200, manifest(url, sha)});
    set_update_endpoints(std::vector<std::string>{server_->url("/missing.json"), server_->url("/latest.json")});
  }
  std::string package_url() const { return server_->url("/pkg/velms-2.0.0.tar.gz"); }
  int backend_pid() {
    const auto reply = request("pid");
    EXPECT_TRUE(reply.outcome.ok()) << reply.outcome.error_text();
    return reply.outcome.ok() ? reply.outcome.value().at("pid").get<int>() : -1;
  }
  fs::path updates_folder() const { return appdata_.path() / "Velms" / "updates"; }
  // The calls from now on go through a table whose update commands have these services.
  void use_services(UpdateServices services) {
    own_table = shell::build_command_table(shell::ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
    install_commands(own_table, std::move(services));
  }
  // An owner of the backend's life with these stop and start steps (a backend counts as running).
  static std::shared_ptr<bridge::BackendLife> life_with(std::function<void()> stop, std::function<void()> start,
                                                        bridge::RunningCalls* calls = nullptr,
                                                        std::function<bridge::WaitClock(const bridge::RunningCalls&)> clock = {}) {
    bridge::BackendLifeSeams seams;
    seams.stop = std::move(stop);
    seams.start = [start = std::move(start)](const std::shared_ptr<platform::AppHandle>&) {
      start();
      return platform::Status{};
    };
    seams.running = [] { return true; };
    seams.calls = calls;
    seams.clock = std::move(clock);
    return std::make_shared<bridge::BackendLife>(std::move(seams));
  }

  // Offers the archive under the name, downloads and verifies it: the path to install.
  std::string offered_and_verified(const std::string& name, const std::string& archive) {
    server_->set_route("/pkg/" + name, {200, archive});
    serve_manifest(server_->url("/pkg/" + name), testing::sha256_hex(archive));
    EXPECT_TRUE(call("check_heavy_update", json::object()).ok);
    const auto download = call("download_heavy_update", json{{"url", server_->url("/pkg/" + name)}});
    EXPECT_TRUE(download.ok) << download.error;
    if (!download.ok) return {};
    const std::string path = download.value.get<std::string>();
    EXPECT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", testing::sha256_hex(archive)}}).value, json(true));
    return path;
  }

  bridge::testing::TempDir appdata_;  // beside the program folder, as a user's data folder is
  std::string archive_;
  std::string digest_;
  std::unique_ptr<LoopbackServer> server_;
  HeavyUpdateLimits previous_limits_;
  std::optional<std::string> saved_local_;
};

TEST_F(HeavyUpdate, TheWholeRoadSwapsThePartsAndStartsTheNewBackend) {
  serve_manifest(package_url(), upper(digest_));
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const int old_pid = backend_pid();

  const auto check = call("check_heavy_update", json::object());
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.result_text(),
            nlohmann::ordered_json({{"available", true}, {"current_version", "1.0.0"}, {"new_version", "2.0.0"},
                                    {"url", package_url()}, {"sha256", upper(digest_)}, {"size", 1234}, {"notes", nullptr}})
                .dump());

  const auto download = call("download_heavy_update", json{{"url", package_url()}});
  ASSERT_TRUE(download.ok) << download.error;
  const std::string path = download.value.get<std::string>();
  EXPECT_EQ(path, (updates_folder() / "velms-2.0.0.tar.gz").string());
  std::vector<json> events;
  for (const auto& e : app->events()) {
    if (e.event == "heavy-update-progress") events.push_back(e.payload);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().dump(), json({{"downloaded", archive_.size()}, {"total", archive_.size()}}).dump());

  const auto verify = call("verify_heavy_update", json{{"path", path}, {"expectedSha256", upper(digest_)}});
  ASSERT_TRUE(verify.ok) << verify.error;
  EXPECT_EQ(verify.value, json(true));

  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  ASSERT_TRUE(install.ok) << install.error;
  EXPECT_EQ(install.value, json(true));
  EXPECT_EQ(read_text(program_dir() / "velms-backend" / "VERSION"), "2.0.0\n");
  EXPECT_TRUE(present(program_dir() / "velms-backend.old"));
  EXPECT_FALSE(present(path)) << "the archive is removed";
  EXPECT_FALSE(present(updates_folder() / "staging"));
  // The backend was stopped for the swap and runs again, now from the new folder.
  ASSERT_TRUE(bridge::sidecar_ready());
  const int new_pid = backend_pid();
  EXPECT_NE(new_pid, old_pid);
  EXPECT_FALSE(bridge::testing::process_alive(old_pid));

  EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
  EXPECT_EQ(call("is_heavy_bundle", json::object()).value, json(true));
  // The new version is kept on trial: its backups stay until its backend has served at a later start.
  EXPECT_EQ(call("cleanup_old_backend", json::object()).value, json(true));
  EXPECT_TRUE(present(program_dir() / "velms-backend.old"));
  ASSERT_TRUE(trial_in(program_dir()).has_value());
  EXPECT_EQ(trial_in(program_dir())->version, "2.0.0");
  EXPECT_EQ(trial_in(program_dir())->failures, 0);
}

// The page's clean-up while this run installs an update leaves every file as it is (the files are
// the installation's) and says nothing is wrong.
TEST_F(HeavyUpdate, ThePagesCleanUpWaitsForNoInstallationAndLeavesItsFilesAlone) {
  serve_manifest(package_url(), digest_);
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const auto download = call("download_heavy_update", json{{"url", package_url()}});
  ASSERT_TRUE(download.ok) << download.error;
  const std::string path = download.value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
  std::optional<bool> answered;
  bool leftover_kept = false;
  use_services(UpdateServices{life_with(
      [&] {
        write_text(program_dir() / "covenant.old" / "c", "an earlier update's backup");
        answered = run_cleanup();
        leftover_kept = present(program_dir() / "covenant.old" / "c");
      },
      [] {})});
  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  ASSERT_TRUE(install.ok) << install.error;
  EXPECT_EQ(answered, std::optional<bool>(true));
  EXPECT_TRUE(leftover_kept);
  EXPECT_EQ(read_text(program_dir() / "velms-backend" / "VERSION"), "2.0.0\n");
  EXPECT_EQ(call("get_update_problem", json::object()).value, json(""));
  // Once the installation is over the clean-up runs again.
  EXPECT_EQ(call("cleanup_old_backend", json::object()).value, json(true));
  EXPECT_FALSE(present(program_dir() / "velms-backend.old"));
}

// An installation whose check the program's end cut short (its answer never reached the page) is
// undone at the next start, and the update screen is told what was undone and what runs; the next
// installation of the run is the news from then on.
TEST_F(HeavyUpdate, AnInstallationCutShortIsUndoneAndToldAtTheNextStart) {
  const fs::path staging = appdata_.path() / "staging";
  fs::create_directories(staging);
  write_text(appdata_.path() / "pkg.tar.gz", archive_);
  const int fd = ::open((appdata_.path() / "pkg.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(extract_package(fd, staging).ok());
  ::close(fd);
  const SwapOutcome cut = swap_parts(staging, program_dir(), {}, 10s, [] { return platform::make_error(std::string(kCheckCutShortText)); });
  ASSERT_TRUE(cut.left_unfinished);
  EXPECT_EQ(read_text(program_dir() / "velms-backend" / "VERSION"), "2.0.0\n");

  // The next start.
  EXPECT_EQ(call("cleanup_old_backend", json::object()).value, json(true));
  EXPECT_EQ(call("get_backend_version", json::object()).value, json("1.0.0"));
  EXPECT_EQ(call("get_update_problem", json::object()).value,
            json("The update to 2.0.0 did not finish and was undone; 1.0.0 runs."));

  serve_manifest(package_url(), digest_);
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const std::string path = call("download_heavy_update", json{{"url", package_url()}}).value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
  use_services(UpdateServices{life_with([] {}, [] {})});
  ASSERT_TRUE(call("install_heavy_update", json{{"archivePath", path}}).ok);
  EXPECT_EQ(call("get_update_problem", json::object()).value, json(""));
}

TEST_F(HeavyUpdate, TakesOnlyWhatThisRunOfferedDownloadedAndVerified) {
  serve_manifest(package_url(), digest_);
  // Before any check nothing is offered.
  const auto early = call("download_heavy_update", json{{"url", package_url()}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.error, "Download refused: " + package_url() + " was not offered by this run's update check");
  EXPECT_TRUE(server_->hits().empty());

  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const auto other = call("download_heavy_update", json{{"url", server_->url("/pkg/other.tar.gz")}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error.rfind("Download refused: ", 0), 0u);

  write_text(updates_folder() / "planted.tar.gz", archive_);
  const std::string planted = (updates_folder() / "planted.tar.gz").string();
  // A file this run did not download is no match, whatever its digest.
  const auto planted_verify = call("verify_heavy_update", json{{"path", planted}, {"expectedSha256", digest_}});
  ASSERT_TRUE(planted_verify.ok) << planted_verify.error;
  EXPECT_EQ(planted_verify.value, json(false));
  const auto planted_install = call("install_heavy_update", json{{"archivePath", planted}});
  EXPECT_FALSE(planted_install.ok);
  EXPECT_EQ(planted_install.error,
            "Failed to open update archive: " + planted + " is not an update this run downloaded and verified");

  const auto download = call("download_heavy_update", json{{"url", package_url()}});
  ASSERT_TRUE(download.ok) << download.error;
  const std::string path = download.value.get<std::string>();
  // Digests other than the offered one (another, or the offered one with a space or a line end)
  // are no match, and the file stays unverified.
  for (const std::string& expected : {testing::sha256_hex("x"), digest_ + "\n", " " + digest_}) {
    const auto wrong_digest = call("verify_heavy_update", json{{"path", path}, {"expectedSha256", expected}});
    ASSERT_TRUE(wrong_digest.ok) << wrong_digest.error;
    EXPECT_EQ(wrong_digest.value, json(false));
  }
  const auto unverified = call("install_heavy_update", json{{"archivePath", path}});
  EXPECT_FALSE(unverified.ok);
  EXPECT_TRUE(present(path)) << "a refused archive is not this installation's to remove";

  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
  const auto before = snapshot(program_dir());
  write_text(path, tar_gz(package("6.6.6")));  // changed after its verification
  const auto changed = call("install_heavy_update", json{{"archivePath", path}});
  EXPECT_FALSE(changed.ok);
  EXPECT_EQ(changed.error, "Failed to open update archive: the file changed after its verification");
  EXPECT_EQ(snapshot(program_dir()), before);

  // A check offering a plain-http address elsewhere offers nothing that can be downloaded.
  serve_manifest("http://example.invalid/p.tar.gz", digest_);
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const auto plain = call("download_heavy_update", json{{"url", "http://example.invalid/p.tar.gz"}});
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.error, "Download refused: Update addresses must use https: http://example.invalid/p.tar.gz");
}

TEST_F(HeavyUpdate, AFailedSwapRestoresTheFolderAndTheOldBackendRunsAgain) {
  serve_manifest(package_url(), digest_);
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const int old_pid = backend_pid();
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const std::string path = call("download_heavy_update", json{{"url", package_url()}}).value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
  const auto before = snapshot(program_dir());
  UpdateServices services;
  services.backend = std::make_shared<bridge::BackendLife>();
  services.fault = [](std::string_view step) -> platform::Status {
    if (step == "install velms-backend") return platform::make_error("injected");
    return {};
  };
  use_services(services);
  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.error, "Failed to install new backend (rolled back): injected");
  // The log of the fake (written by the old and the new instance) is left out of the comparison.
  auto after = snapshot(program_dir());
  auto b = before;
  after.erase("backend.log");
  b.erase("backend.log");
  EXPECT_EQ(after, b);
  EXPECT_FALSE(present(path)) << "a failed installation removes its archive";
  EXPECT_FALSE(present(updates_folder() / "staging"));
  ASSERT_TRUE(bridge::sidecar_ready());
  EXPECT_NE(backend_pid(), old_pid);
  EXPECT_EQ(call("get_backend_version", json::object()).value, json("1.0.0"));
}

// A package whose backend does not start: one that ends at once, one that never writes its ready
// line (the ready wait's clock moves past its bound once that backend runs, instead of a real
// wait). And one whose backend starts but does not serve: it ends before it answers, never
// answers, answers the warm-up and ends 0.2 s later, answers only the warm-up and none of the
// page's reads, ends 5 s, 5.1 s or 7 s after its ready line (on the check's clock, which ends it
// then), or answers the warm-up with an error. The answer says so and never true, the earlier
// version is back whole, and its backend, started again, serves.
TEST_F(HeavyUpdate, AnInstallWhoseNewBackendDoesNotStartIsRolledBackAndTheOldOneServes) {
  const fs::path silent = appdata_.path() / "silent";
  const fs::path quiet = appdata_.path() / "quiet";  // the one that is ready but never answers
  const fs::path doomed = appdata_.path() / "doomed";  // the one the check's clock ends
  const fs::path asked = appdata_.path() / "asked";  // a read reached the one that answers only the warm-up
  const fs::path errors = appdata_.path() / "errors.json";
  write_text(errors, R"({"warm-up": "no account is set up yet"})");
  const fs::path read_errors = appdata_.path() / "read-errors.json";
  write_text(read_errors, R"({"check-first-run": "broken backend check-first-run"})");
  const std::string ready_bound = std::to_string(bridge::sidecar_timings().ready_timeout.count() / 1000);
  const fs::path marker = appdata_.path() / "marker";
  const std::string notes_start = "echo \"new $1 $$\" >> '" + marker.string() + "'\n";
  const std::string fake = std::string("exec '") + VELMS_FAKE_BACKEND + "' \"$@\"\n";
  struct Case {
    const char* name;
    std::string script;
    std::string error;
    // The new backend starts, then the installation's record cannot be written at this step
    // ("trial": the trial's record; "finish": the journal's last line).
    const char* record_fails = nullptr;
    // The check's clock: 0 the fixture's; 1 one that stands still until the new backend is seen
    // ended, then moves an hour; 2 one that moves a second at every look (with a short answer
    // limit); 3 one that moves a quarter of a second at every look and ends the new backend once it
    // has moved `doom_after` since the backend started; 4 one that moves a hundredth of a second
    // at every look until a read reached the new backend, then a second (with a short answer limit).
    int clock = 0;
    bool notes = false;  // the new backend notes its start in the marker
    // Other answers as true (where a busy machine decides which comes first).
    std::vector<std::string> or_errors = {};
    std::chrono::milliseconds doom_after = 5s;
  };
  const std::string doomed_text = "The new backend did not work (it ended within 10 s of its ready line): the update was rolled back";
  const std::vector<std::string> doomed_or = {
      "The new backend did not work (it ended before it answered the warm-up): the update was rolled back",
      "The new backend did not work (it ended before it answered the page's reads): the update was rolled back"};
  const Case cases[] = {
      // Its end may come before the start has seen its ready line on a busy machine: then the start
      // says so instead; either way it is rolled back.
      {"it writes its ready line and ends soon", "#!/bin/sh\nprintf '{\"ready\": true}\\n'\nsleep 1\nexit 0\n",
       "The new backend did not work (it ended before it answered the warm-up): the update was rolled back", nullptr, 1, false,
       {"The new backend did not start (it ended before it was ready: exit code: 0): the update was rolled back"}},
      {"it writes its ready line and never answers",
       "#!/bin/sh\necho $$ > '" + quiet.string() + "'\nprintf '{\"ready\": true}\\n'\nexec sleep 600\n",
       "The new backend did not work (it did not answer the warm-up within 10 s): the update was rolled back", nullptr, 2},
      {"it answers the warm-up and ends 0.2 s later",
       "#!/bin/sh\n" + notes_start + "printf '{\"ready\": true}\\n'\nread -r line\n"
       "id=$(printf '%s' \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n"
       "printf '{\"id\":\"%s\",\"result\":{\"warmed\":true}}\\n' \"$id\"\nsleep 0.2\nexit 0\n",
       "The new backend did not work (it ended before it answered the page's reads): the update was rolled back", nullptr, 1,
       true, {doomed_text}},
      {"it answers only the warm-up",
       "#!/bin/sh\n" + notes_start + "printf '{\"ready\": true}\\n'\nwhile read -r line; do\n  case \"$line\" in\n"
       "  *warm-up*) id=$(printf '%s' \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n"
       "    printf '{\"id\":\"%s\",\"result\":{\"warmed\":true}}\\n' \"$id\" ;;\n"
       "  *shutdown*) exit 0 ;;\n  *) echo read > '" + asked.string() + "' ;;\n  esac\ndone\n",
       "The new backend did not work (it did not answer the page's reads within 10 s): the update was rolled back", nullptr, 4,
       true},
      {"it ends 5 s after its ready line", "#!/bin/sh\n" + notes_start + "echo $$ > '" + doomed.string() + "'\n" + fake,
       doomed_text, nullptr, 3, true, doomed_or},
      {"it ends 5.1 s after its ready line", "#!/bin/sh\n" + notes_start + "echo $$ > '" + doomed.string() + "'\n" + fake,
       doomed_text, nullptr, 3, true, doomed_or, 5100ms},
      {"it ends 7 s after its ready line", "#!/bin/sh\n" + notes_start + "echo $$ > '" + doomed.string() + "'\n" + fake,
       doomed_text, nullptr, 3, true, doomed_or, 7s},
      {"it answers the check's reads with errors", "#!/bin/sh\n" + notes_start + "FAKE_BACKEND_ERRORS='" + read_errors.string() + "' " + fake,
       "The new backend did not work (it answered the page's reads with an error: broken backend check-first-run): the update "
       "was rolled back",
       nullptr, 0, true},
      {"it answers only the warm-up and the first read",
       "#!/bin/sh\n" + notes_start + "printf '{\"ready\": true}\\n'\nn=0\nwhile read -r line; do\n"
       "  id=$(printf '%s' \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n  case \"$line\" in\n"
       "  *shutdown*) exit 0 ;;\n"
       "  *warm-up*) printf '{\"id\":\"%s\",\"result\":{\"warmed\":true}}\\n' \"$id\" ;;\n"
       "  *) n=$((n+1)); if [ $n = 1 ]; then printf '{\"id\":\"%s\",\"result\":{\"is_first_run\":false}}\\n' \"$id\";\n"
       "     else printf '{\"id\":\"%s\",\"error\":\"broken backend\"}\\n' \"$id\"; fi ;;\n  esac\ndone\n",
       "The new backend did not work (it answered the page's reads with an error: broken backend): the update was rolled back",
       nullptr, 0, true},
      {"it answers the warm-up with an error", "#!/bin/sh\n" + notes_start + "FAKE_BACKEND_ERRORS='" + errors.string() + "' " + fake,
       "The new backend did not work (it answered the warm-up with an error: no account is set up yet): the update was rolled back",
       nullptr, 0, true},
      {"it ends at once", "#!/bin/sh\nexit 3\n",
       "The new backend did not start (it ended before it was ready: exit code: 3): the update was rolled back"},
      {"it never writes its ready line", "#!/bin/sh\necho $$ > '" + silent.string() + "'\nexec sleep 600\n",
       "The new backend did not start (it was not ready within " + ready_bound + " s): the update was rolled back"},
      {"it starts, but the record of the installation fails", "#!/bin/sh\n" + notes_start + fake,
       "Failed to finish the installation (rolled back): injected", "finish", 0, true},
      {"it starts, but the record of its trial fails", "#!/bin/sh\n" + notes_start + fake,
       "Failed to finish the installation (rolled back): injected", "trial", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    old_version_noting(program_dir(), marker);
    std::error_code ignored;
    fs::remove(silent, ignored);
    fs::remove(doomed, ignored);
    fs::remove(asked, ignored);
    bridge::SidecarTimings timings = bridge::sidecar_timings();
    // An hour later from the look after the one that first found the silent backend running (that
    // look may be the start's own first one).
    timings.ready_clock = [silent, seen = std::make_shared<std::atomic<bool>>(false)] {
      const auto now = std::chrono::steady_clock::now();
      if (seen->load()) return now + 1h;
      if (present(silent)) seen->store(true);
      return now;
    };
    const bridge::SidecarTimings previous = bridge::set_sidecar_timings(timings);
    HeavyUpdateLimits limits = heavy_update_limits();
    limits.settle = 10s;
    if (c.clock == 1) {
      limits.clock = [] { return std::chrono::steady_clock::time_point{} + (bridge::sidecar_ready() ? 0h : 1h); };
    } else if (c.clock == 2) {
      limits.answer_limit = 10s;
      limits.clock = [at = std::make_shared<std::atomic<long long>>(0)] {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(at->fetch_add(1));
      };
    } else if (c.clock == 4) {
      limits.answer_limit = 10s;
      limits.clock = [asked, at = std::make_shared<std::atomic<long long>>(0)] {
        return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(at->fetch_add(present(asked) ? 1000 : 10));
      };
    } else if (c.clock == 3) {
      struct Doom {
        std::mutex m;
        std::chrono::milliseconds at{0};
        std::optional<std::chrono::milliseconds> started;
        bool ended = false;
      };
      limits.clock = [doomed, doom = std::make_shared<Doom>(), after = c.doom_after] {
        std::lock_guard lock(doom->m);
        doom->at += 250ms;
        if (!doom->started && present(doomed)) doom->started = doom->at;
        if (doom->started && !doom->ended && doom->at - *doom->started >= after) {
          doom->ended = true;
          ::kill(std::stoi(read_text(doomed)), SIGKILL);
          EXPECT_TRUE(eventually([] { return !bridge::sidecar_ready(); }));
        }
        return std::chrono::steady_clock::time_point{} + doom->at;
      };
    }
    const HeavyUpdateLimits fixture_limits = set_heavy_update_limits(limits);
    UpdateServices services;
    services.backend = std::make_shared<bridge::BackendLife>();
    if (c.record_fails) {
      services.fault = [at = std::string(c.record_fails)](std::string_view step) -> platform::Status {
        return step == at ? platform::make_error("injected") : platform::Status{};
      };
    }
    use_services(services);
    ASSERT_TRUE(services.backend->start(app).ok());
    const int old_pid = backend_pid();
    const std::string path = offered_and_verified("broken.tar.gz", tar_gz(scripted_package("2.0.0", c.script)));
    auto before = snapshot(program_dir());
    before.erase("backend.log");

    const auto install = call("install_heavy_update", json{{"archivePath", path}});
    bridge::set_sidecar_timings(previous);
    set_heavy_update_limits(fixture_limits);

    EXPECT_FALSE(install.ok) << install.result_text();
    if (std::find(c.or_errors.begin(), c.or_errors.end(), install.error) != c.or_errors.end()) {
      SUCCEED();
    } else {
      EXPECT_EQ(install.error, c.error);
    }
    auto after = snapshot(program_dir());
    after.erase("backend.log");
    EXPECT_EQ(after, before) << "the earlier version whole, no backup or journal left";
    EXPECT_EQ(call("get_backend_version", json::object()).value, json("1.0.0"));
    EXPECT_EQ(call("get_update_problem", json::object()).value, json(""));
    EXPECT_FALSE(present(path));
    EXPECT_FALSE(present(updates_folder() / "staging"));
    ASSERT_TRUE(bridge::sidecar_ready());
    const int pid = backend_pid();
    EXPECT_NE(pid, old_pid);
    EXPECT_FALSE(bridge::testing::process_alive(old_pid));
    const auto starts = lines_of(marker);
    EXPECT_EQ(starts.back(), "old server " + std::to_string(pid)) << "the earlier backend started again serves";
    if (present(silent)) {
      EXPECT_TRUE(bridge::testing::wait_until_gone(std::stoi(read_text(silent)))) << "the silent backend is stopped";
    }
    if (present(quiet)) {
      EXPECT_TRUE(bridge::testing::wait_until_gone(std::stoi(read_text(quiet)))) << "the backend that never answers is stopped";
      fs::remove(quiet, ignored);
    }
    for (const auto& line : starts) {
      if (line.rfind("new ", 0) == 0) {
        EXPECT_TRUE(bridge::testing::wait_until_gone(std::stoi(line.substr(line.rfind(' ') + 1)))) << line << " is stopped";
      }
    }
    EXPECT_EQ(starts.size(), c.notes ? 3u : 2u) << "the old backend, the new one when it writes here, the old one again";
    services.backend->stop_now();
    own_table.clear();
  }
}

// A new version that served its check is kept on trial: at each later start of the program (its
// clean-up, then the backend's start at launch) the start is judged as the check judges it. Its
// second failure in a row puts the kept version back by itself, starts the earlier backend and
// tells the update screen; a start that serves ends the trial and removes the backups.
TEST_F(HeavyUpdate, ANewVersionThatFailsAtTheNextTwoStartsIsPutBackAndTold) {
  const fs::path marker = appdata_.path() / "marker";
  const fs::path failing = appdata_.path() / "failing";  // while it is there, the new backend ends at once
  const fs::path erring = appdata_.path() / "erring";  // while it is there, it answers check-first-run with errors
  const fs::path page_erring = appdata_.path() / "page-erring";  // while it is there, it answers list-velms with errors
  const fs::path read_errors = appdata_.path() / "read-errors.json";
  const fs::path page_errors = appdata_.path() / "page-errors.json";
  write_text(read_errors, R"({"check-first-run": "broken backend check-first-run"})");
  write_text(page_errors, R"({"list-velms": "broken backend list-velms"})");
  // What it answers when it serves: the page's records.
  const fs::path results = appdata_.path() / "results.json";
  write_text(results, R"({"list-velms": [], "check-first-run": {"is_first_run": false, "users": ["ada"]}})");
  const std::string script = "#!/bin/sh\necho \"new $1 $$\" >> '" + marker.string() + "'\nexport FAKE_BACKEND_RESULTS='" +
                             results.string() + "'\nif [ -e '" + failing.string() +
                             "' ]; then exit 3; fi\nif [ -e '" + erring.string() + "' ]; then export FAKE_BACKEND_ERRORS='" +
                             read_errors.string() + "'; fi\nif [ -e '" + page_erring.string() +
                             "' ]; then export FAKE_BACKEND_ERRORS='" + page_errors.string() + "'; fi\nexec '" +
                             VELMS_FAKE_BACKEND + "' \"$@\"\n";
  // What the new backend does at a later start, and what the page asks it then.
  enum class Start {
    ends,             // it ends at once
    check_errors,     // it answers check-first-run with errors
    page_errors,      // it answers check-first-run, but every page command with an error
    serves,           // it answers the page's command
    serves_at_last,   // it answers two page commands with errors, then one with a result
    no_page_command,  // it serves the check, and the page asks it nothing
  };
  struct Case {
    const char* name;
    std::vector<Start> starts;
    bool put_back;
  };
  const Case cases[] = {
      {"it fails at the next two starts", {Start::ends, Start::ends}, true},
      {"it fails once, then starts", {Start::ends, Start::serves}, false},
      {"it starts", {Start::serves}, false},
      {"it answers the page's reads with errors at the next two starts", {Start::check_errors, Start::check_errors}, true},
      {"it answers check-first-run but every page command with an error at two starts", {Start::page_errors, Start::page_errors}, true},
      {"it fails once, then one page command succeeds", {Start::ends, Start::serves_at_last}, false},
      {"no page command at that start, then one succeeds", {Start::no_page_command, Start::serves}, false},
  };
  const json list_velms{{"userId", "ada"}, {"password", "secret"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    old_version_noting(program_dir(), marker);
    std::error_code ignored;
    for (const fs::path& mode : {failing, erring, page_erring}) fs::remove(mode, ignored);
    fs::remove(program_dir() / kTrialRecord, ignored);
    set_update_notice({});
    UpdateServices services;
    services.backend = std::make_shared<bridge::BackendLife>();
    use_services(services);
    ASSERT_TRUE(services.backend->start(app).ok());
    const std::string path = offered_and_verified("trial.tar.gz", tar_gz(scripted_package("2.0.0", script)));
    auto before = snapshot(program_dir());
    before.erase("backend.log");
    const auto install = call("install_heavy_update", json{{"archivePath", path}});
    ASSERT_TRUE(install.ok) << install.error;
    ASSERT_TRUE(trial_in(program_dir()).has_value());
    // The page's commands in the installing run say nothing of the trial.
    EXPECT_TRUE(call("list_velms", list_velms).ok);

    int failures = 0;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      SCOPED_TRACE(fmt::format("later start {}", i + 1));
      const Start start = c.starts[i];
      // The program ends; the next one cleans up, then starts the backend.
      services.backend->stop_now();
      for (const fs::path& mode : {failing, erring, page_erring}) fs::remove(mode, ignored);
      if (start == Start::ends) write_text(failing, "");
      if (start == Start::check_errors) write_text(erring, "");
      if (start == Start::page_errors || start == Start::serves_at_last) write_text(page_erring, "");
      write_text(page_errors, R"({"list-velms": "broken backend list-velms"})");
      const auto notices = [&] {
        const auto events = app->events();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.event == kUpdateNoticeEvent; });
      };
      const auto notices_before = notices();
      ASSERT_TRUE(cleanup_old_files_in(program_dir()));
      EXPECT_TRUE(present(program_dir() / "velms-backend.old")) << "the backups stay while the trial runs";
      start_backend_at_launch(services.backend, app);
      const bool fails = start == Start::ends || start == Start::check_errors || start == Start::page_errors;
      const bool by_page = start == Start::page_errors;
      if (start != Start::ends && start != Start::check_errors) {
        // Served the check: the start alone ends nothing.
        ASSERT_TRUE(trial_in(program_dir()).has_value());
        EXPECT_EQ(trial_in(program_dir())->failures, failures);
        EXPECT_TRUE(present(program_dir() / "velms-backend.old"));
        // check-first-run asked by the page counts neither way.
        EXPECT_TRUE(call("check_first_run", json::object()).ok);
        EXPECT_TRUE(call("check_first_run", json::object()).ok);
        EXPECT_TRUE(call("check_first_run", json::object()).ok);
        EXPECT_TRUE(call("check_first_run", json::object()).ok);
      }
      if (start == Start::page_errors || start == Start::serves_at_last) {
        for (int k = 0; k < (by_page ? 3 : 2); ++k) {
          EXPECT_FALSE(call("list_velms", list_velms).ok);
        }
      }
      if (start == Start::serves_at_last) {
        // Below the bound: nothing counted yet.
        EXPECT_EQ(trial_in(program_dir())->failures, failures);
        // The backend reads its errors at every request: from here on it answers list-velms.
        write_text(page_errors, "{}");
      }
      if (start == Start::serves || start == Start::serves_at_last) {
        EXPECT_TRUE(call("list_velms", list_velms).ok);
      }
      if (fails) ++failures;
      const bool last = i + 1 == c.starts.size();
      if (start == Start::no_page_command) {
        // No verdict: still on trial, the backups kept.
        EXPECT_TRUE(eventually([&] { return bridge::sidecar_ready(); }));
        ASSERT_TRUE(trial_in(program_dir()).has_value());
        EXPECT_EQ(trial_in(program_dir())->failures, 0);
        EXPECT_TRUE(present(program_dir() / "velms-backend.old"));
        EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
        EXPECT_EQ(notices(), notices_before);
      } else if (!fails) {
        // It served the page: kept for good, the backups gone.
        EXPECT_TRUE(eventually([&] {
          return !present(program_dir() / kTrialRecord) && !present(program_dir() / "velms-backend.old") &&
                 !present(program_dir() / "velms-update.journal");
        }));
        EXPECT_FALSE(trial_in(program_dir()).has_value());
        EXPECT_FALSE(present(program_dir() / "velms-backend.old"));
        EXPECT_FALSE(present(program_dir() / "velms-update.journal"));
        EXPECT_FALSE(present(program_dir() / kTrialRecord));
        EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
        EXPECT_EQ(call("get_update_problem", json::object()).value, json(""));
        ASSERT_TRUE(bridge::sidecar_ready());
        EXPECT_EQ(lines_of(marker).back(), "new server " + std::to_string(backend_pid()));
        // Further answers change nothing.
        EXPECT_TRUE(call("list_velms", list_velms).ok);
        EXPECT_EQ(notices(), notices_before);
      } else if (!last || !c.put_back) {
        // A first failure: counted, the new version still in place with its backups.
        EXPECT_TRUE(eventually([&] { return trial_in(program_dir()) && trial_in(program_dir())->failures == 1; }));
        ASSERT_TRUE(trial_in(program_dir()).has_value());
        EXPECT_EQ(trial_in(program_dir())->failures, 1);
        EXPECT_TRUE(present(program_dir() / "velms-backend.old"));
        EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
        if (start == Start::ends) {
          EXPECT_FALSE(bridge::sidecar_ready());
        }
        // Further answers count nothing more at this start.
        if (by_page) {
          EXPECT_FALSE(call("list_velms", list_velms).ok);
          EXPECT_EQ(trial_in(program_dir())->failures, 1);
        }
        EXPECT_EQ(notices(), notices_before);
      } else {
        // The second failure in a row: the earlier version is back, whole, and serves; its notice
        // is kept on disk until the screen has been told it.
        EXPECT_TRUE(eventually([&] { return notices() > notices_before; })) << "the update screen asks again";
        EXPECT_TRUE(present(program_dir() / kUpdateNoticeFile));
        EXPECT_EQ(call("get_update_problem", json::object()).value,
                  json("The update to 2.0.0 failed to start twice in a row and was undone; 1.0.0 runs."));
        EXPECT_FALSE(present(program_dir() / kUpdateNoticeFile)) << "told, the notice on disk goes";
        auto after = snapshot(program_dir());
        after.erase("backend.log");
        EXPECT_EQ(after, before) << "the earlier version whole, no backup, journal or trial record left";
        EXPECT_EQ(call("get_backend_version", json::object()).value, json("1.0.0"));
        ASSERT_TRUE(eventually([&] { return bridge::sidecar_ready(); }));
        EXPECT_EQ(lines_of(marker).back(), "old server " + std::to_string(backend_pid()));
      }
    }
    // Nothing is left for a further start to do.
    services.backend->stop_now();
    const auto settled = snapshot(program_dir());
    ASSERT_TRUE(cleanup_old_files_in(program_dir()));
    EXPECT_EQ(snapshot(program_dir()), settled);
    own_table.clear();
  }
}

// A package whose backend folder has no backend program (none, or a file that may not be run) is
// refused before anything moves: the backend that runs is never stopped, the folder stays whole.
TEST_F(HeavyUpdate, APackageWithoutTheBackendProgramIsRefusedBeforeAnythingMoves) {
  struct Case {
    const char* name;
    std::vector<testing::Entry> entries;
  };
  const Case cases[] = {
      {"no program", {testing::file("velms-backend/VERSION", "2.0.0\n"), testing::file("velms", "new program", 0755)}},
      {"a program that may not be run",
       {testing::file("velms-backend/velms-backend", "#!/bin/sh\nexit 0\n", 0644), testing::file("velms-backend/VERSION", "2.0.0\n")}},
      {"a folder in its place",
       {testing::file("velms-backend/velms-backend/x", "x"), testing::file("velms-backend/VERSION", "2.0.0\n")}},
  };
  UpdateServices services;
  services.backend = std::make_shared<bridge::BackendLife>();
  use_services(services);
  ASSERT_TRUE(services.backend->start(app).ok());
  const int pid = backend_pid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = offered_and_verified("empty.tar.gz", tar_gz(c.entries));
    auto before = snapshot(program_dir());
    before.erase("backend.log");
    const auto install = call("install_heavy_update", json{{"archivePath", path}});
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.error, "The update has no backend program: nothing was changed");
    auto after = snapshot(program_dir());
    after.erase("backend.log");
    EXPECT_EQ(after, before);
    EXPECT_EQ(call("get_backend_version", json::object()).value, json("1.0.0"));
    EXPECT_FALSE(present(updates_folder() / "staging"));
    EXPECT_EQ(backend_pid(), pid) << "the backend that runs was never stopped";
  }
  services.backend->stop_now();
}

// A one-shot run begun just before the install holds the backend runs from the folder about to
// change: the install lets it end before its first rename, and one asked for during the hold is
// not started.
TEST_F(HeavyUpdate, AOneShotRunBegunBeforeTheHoldEndsBeforeTheFirstRename) {
  const fs::path marker = appdata_.path() / "marker";
  old_version_noting(program_dir(), marker);
  UpdateServices services;
  services.backend = std::make_shared<bridge::BackendLife>();
  std::vector<std::string> at_first_step;
  std::string during_hold;
  services.fault = [&](std::string_view step) -> platform::Status {
    if (at_first_step.empty()) {
      at_first_step = lines_of(marker);
      at_first_step.push_back(fmt::format("{} runs", bridge::backend_runs().size()));
      const auto refused = bridge::run_backend_subprocess("pid", {}, {}, nullptr, 100);
      during_hold = refused.ok() ? "started" : refused.error_text();
    }
    (void)step;
    return {};
  };
  use_services(services);
  ASSERT_TRUE(services.backend->start(app).ok());
  const std::string path = offered_and_verified("next.tar.gz", tar_gz(package("2.0.0")));
  std::optional<platform::Result<json>> slow;
  std::thread run([&] { slow = bridge::run_backend_subprocess("slow", {}, {}, nullptr, 100); });
  ASSERT_TRUE(eventually([&] { return lines_of(marker).size() == 2; })) << "the one-shot run has begun";
  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  run.join();
  ASSERT_TRUE(install.ok) << install.error;
  ASSERT_TRUE(slow && slow->ok()) << (slow ? slow->error_text() : "no outcome");
  EXPECT_EQ(slow->value(), json({{"slow", true}}));
  ASSERT_EQ(at_first_step.size(), 4u);
  EXPECT_EQ(at_first_step[2], "old slow ended");
  EXPECT_EQ(at_first_step[3], "0 runs");
  EXPECT_EQ(during_hold, bridge::kUpdateInstallingText);
  EXPECT_EQ(lines_of(marker).size(), 3u) << "no run of the old backend after the hold";
  EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
  services.backend->stop_now();
}

// The program's end begins (as a SIGTERM begins it) at each step of an install and at each moment
// of the new backend's check (while it starts, while it settles after its ready line, while its
// answer is waited for): from that moment no road starts a backend: not the install's own start,
// not a read after it (neither the persistent backend nor a one-shot run), not the end itself;
// what the end began stopping is stopped. A new version is never kept unchecked: an end during
// the check leaves the installation unfinished, and the next start puts the earlier version back.
// Each case in a child: the end cannot be undone in a process.
TEST_F(HeavyUpdate, OnceTheEndHasBegunDuringAnInstallNoBackendStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* at;  // the step, "" before the install, "starting" while the new backend starts
    const char* answer;
    const char* version;
  };
  const char* const cut_short =
      "The update could not be checked because the program is closing: the next start puts the earlier version back";
  const Case cases[] = {
      {"", "Failed to backup current backend: the program is ending. No changes made.", "1.0.0"},
      {"install velms-backend", cut_short, "2.0.0"},
      {"backup velms-backend", cut_short, "2.0.0"},
      {"starting", cut_short, "2.0.0"},
      {"settling", cut_short, "2.0.0"},
      {"asked", cut_short, "2.0.0"},
      {"finish", "true", "2.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.at ? c.at : "before the install");
    auto child = [&] {
          auto fail = [&c](const std::string& what) {
            std::fprintf(stderr, "failed at '%s': %s\n", c.at, what.c_str());
            std::fflush(stderr);
            std::_Exit(1);
          };
          const fs::path marker = appdata_.path() / "marker";
          old_version_noting(program_dir(), marker);
          std::optional<std::size_t> starts_at_end;
          auto end_now = [&] {
            if (platform::begin_program_end()) starts_at_end = lines_of(marker).size();
          };
          bridge::SidecarTimings timings = bridge::sidecar_timings();
          if (std::string_view(c.at) == "starting") {
            timings.ready_clock = [&, end_now] {
              const auto starts = lines_of(marker);
              if (!starts.empty() && starts.back().rfind("new server ", 0) == 0) end_now();
              return std::chrono::steady_clock::now();
            };
          }
          bridge::set_sidecar_timings(timings);
          HeavyUpdateLimits limits = heavy_update_limits();
          if (std::string_view(c.at) == "settling") {
            limits.clock = [end_now] {
              end_now();
              return std::chrono::steady_clock::now();
            };
          } else if (std::string_view(c.at) == "asked") {
            // The settle passes at the second look; the end begins once the request has reached
            // the new backend, which never answers.
            limits.answer_limit = std::chrono::hours(1000);
            limits.clock = [&, end_now, looks = std::make_shared<int>(0)] {
              const auto starts = lines_of(marker);
              if (!starts.empty() && starts.back().rfind("asked ", 0) == 0) end_now();
              return std::chrono::steady_clock::time_point{} + std::chrono::hours((*looks)++ > 0 ? 1 : 0);
            };
          }
          set_heavy_update_limits(limits);
          UpdateServices services;
          services.backend = std::make_shared<bridge::BackendLife>();
          services.fault = [&](std::string_view step) -> platform::Status {
            if (step == c.at) end_now();
            return {};
          };
          use_services(services);
          if (!services.backend->start(app).ok()) fail("the old backend starts");
          // Slow to start in the case whose end begins while it starts: that start is seen.
          // The one that is asked never answers: it notes the request's arrival and sleeps.
          const auto newer =
              std::string("#!/bin/sh\necho \"new $1 $$\" >> '") + marker.string() + "'\n" +
              (std::string_view(c.at) == "starting" ? "sleep 5\n" : "") +
              (std::string_view(c.at) == "asked"
                   ? "printf '{\"ready\": true}\\n'\nread -r line\necho \"asked $$\" >> '" + marker.string() + "'\nexec sleep 600\n"
                   : "exec '" + std::string(VELMS_FAKE_BACKEND) + "' \"$@\"\n");
          const std::string path = offered_and_verified("next.tar.gz", tar_gz(scripted_package("2.0.0", newer)));
          if (!*c.at) end_now();
          const auto install = call("install_heavy_update", json{{"archivePath", path}});
          const std::string answer = install.ok ? install.value.dump() : install.error;
          if (answer != c.answer) fail("the answer is '" + answer + "'");
          if (read_text(program_dir() / "velms-backend" / "VERSION") != std::string(c.version) + "\n") fail("the version");
          if (!starts_at_end) fail("the end began");
          // A read after it, then the end's own stop (the signal's road once the install has let go).
          bridge::BackendCall read;
          read.subcommand = "pid";
          if (bridge::run_backend_command(read).ok()) fail("a read was answered");
          services.backend->end();
          const auto starts = lines_of(marker);
          if (starts.size() != *starts_at_end) fail("a backend started after the end began: " + starts.back());
          if (bridge::installed_sidecar_generation() != 0) fail("a backend is installed");
          for (const auto& line : starts) {
            if (!bridge::testing::wait_until_gone(std::stoi(line.substr(line.rfind(' ') + 1)))) fail(line + " still runs");
          }
          if (answer == cut_short) {
            // The next start finds the journal unfinished and puts the earlier version back.
            if (!present(program_dir() / "velms-update.journal")) fail("the journal is left unfinished");
            if (!cleanup_old_files_in(program_dir())) fail("the next start's clean-up");
            if (read_text(program_dir() / "velms-backend" / "VERSION") != "1.0.0\n") fail("the earlier version is back");
            if (present(program_dir() / "velms-update.journal")) fail("the journal goes with the undo");
          }
          std::fprintf(stderr, "no start after the end\n");
          std::fflush(stderr);
          std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "no start after the end");
  }
}

// A write that must not be cut off runs when the installation is to stop the backend: the
// installation waits for it (the page told what it waits for), and a write asked for meanwhile is
// refused; one that still runs at the bound leaves every file as it was and the backend running.
TEST_F(HeavyUpdate, TheInstallationStopsTheBackendOnlyOnceTheRunningWritesHaveFinished) {
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "the write ends" : "the write outlasts the bound");
    serve_manifest(package_url(), digest_);
    ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
    const std::string path = call("download_heavy_update", json{{"url", package_url()}}).value.get<std::string>();
    ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
    const auto before = snapshot(program_dir());
    bridge::RunningCalls running;
    const auto sweep = running.enter("sweep_velm_wallet");
    // A clock that moves only when waited on: the write ends after 3 s, or never.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1000));
    const auto start = *now;
    std::vector<std::string> events;
    auto clock = [&, now](const bridge::RunningCalls&) {
      return bridge::WaitClock{[now] { return *now; }, [&, now](std::chrono::milliseconds d) {
                                 *now += d;
                                 if (*now - start >= std::chrono::seconds(1) && events.empty()) {
                                   events.push_back(running.enter("owner_withdraw_from_wallet") == 0 ? "refused" : "entered");
                                 }
                                 if (ends && *now - start >= std::chrono::seconds(3) && !running.empty()) {
                                   running.leave(sweep);
                                   events.push_back("write ended");
                                 }
                               }};
    };
    use_services(UpdateServices{life_with([&] { events.push_back("stop"); }, [&] { events.push_back("start"); }, &running, clock)});
    const auto install = call("install_heavy_update", json{{"archivePath", path}});
    own_table.clear();
    if (ends) {
      EXPECT_TRUE(install.ok) << install.error;
      EXPECT_EQ(events, (std::vector<std::string>{"refused", "write ended", "stop", "start"}));
      EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
    } else {
      EXPECT_FALSE(install.ok);
      EXPECT_EQ(install.error,
                "Failed to install update: sweep_velm_wallet still running after 20 s. No changes made; install it once "
                "that has finished.");
      EXPECT_EQ(events, (std::vector<std::string>{"refused"}));
      EXPECT_EQ(snapshot(program_dir()), before);
      // Kept, still verified, for the install the error asks for once the write has finished.
      EXPECT_TRUE(present(path));
      EXPECT_FALSE(present(updates_folder() / "staging"));
    }
    // Calls start again once the installation is over.
    const auto after = running.enter("owner_withdraw_from_wallet");
    EXPECT_NE(after, 0u);
    running.leave(after);
    if (!ends) {
      // Once the write has finished the same download installs, as the error said.
      running.leave(sweep);
      events.clear();
      use_services(UpdateServices{life_with([&] { events.push_back("stop"); }, [&] { events.push_back("start"); }, &running, clock)});
      const auto retry = call("install_heavy_update", json{{"archivePath", path}});
      own_table.clear();
      EXPECT_TRUE(retry.ok) << retry.error;
      EXPECT_EQ(events, (std::vector<std::string>{"stop", "start"}));
      EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
      EXPECT_FALSE(present(path));
    }
  }
}

// The page reads every 100 ms while an install runs (on one volume, across volumes, with the
// folder's lock held by another holder for two seconds): no read starts the backend while the
// install keeps it stopped, each waits for the install's own start (or, past its bound, is told
// to try again), and once the install has answered the backend that runs is the installed one,
// started once.
TEST_F(HeavyUpdate, ReadsDuringTheInstallLeaveTheInstalledBackendRunning) {
  struct Case {
    const char* name;
    bool cross;
    std::chrono::milliseconds lock_held;
    std::chrono::milliseconds read_waits;  // a read's wait for the install's start
  };
  const Case cases[] = {
      {"on one volume", false, 0ms, 30s},
      {"across volumes", true, 0ms, 30s},
      {"the folder's lock held for two seconds", false, 2000ms, 30s},
      {"the lock held, reads that wait 200 ms", false, 2000ms, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Version 1 again, the fake itself as its backend (an earlier case installed the marked one).
    std::error_code ignored;
    fs::remove_all(program_dir() / "velms-backend", ignored);
    fs::remove_all(program_dir() / "velms-backend.old", ignored);
    fs::create_directories(program_dir() / "velms-backend");
    fs::create_symlink(VELMS_FAKE_BACKEND, program_dir() / "velms-backend" / "velms-backend");
    write_text(program_dir() / "velms-backend" / "VERSION", "1.0.0\n");
    const fs::path marker = appdata_.path() / "marker";
    const fs::path new_log = appdata_.path() / "new-backend.log";
    fs::remove(marker, ignored);
    fs::remove(new_log, ignored);
    const std::string marked = tar_gz(marked_package("2.0.0", marker, new_log));
    server_->set_route("/pkg/marked.tar.gz", {200, marked});
    serve_manifest(server_->url("/pkg/marked.tar.gz"), testing::sha256_hex(marked));
    bridge::SidecarTimings timings = bridge::sidecar_timings();
    timings.held_start_wait = c.read_waits;
    const bridge::SidecarTimings previous = bridge::set_sidecar_timings(timings);

    UpdateServices services;
    services.backend = std::make_shared<bridge::BackendLife>();
    use_services(services);
    ASSERT_TRUE(services.backend->start(app).ok());
    const int old_pid = backend_pid();
    ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
    const auto download = call("download_heavy_update", json{{"url", server_->url("/pkg/marked.tar.gz")}});
    ASSERT_TRUE(download.ok) << download.error;
    const std::string path = download.value.get<std::string>();
    ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", testing::sha256_hex(marked)}}).value, json(true));

    const auto previous_rename = set_rename_for_moves(c.cross ? RenameFn(report_cross_volume) : RenameFn());
    std::optional<std::thread> holder;
    if (c.lock_held > 0ms) {
      auto lock = std::make_shared<platform::durable::FolderLock>(platform::durable::FolderLock::try_lock(program_dir()));
      ASSERT_TRUE(lock->held());
      holder.emplace([lock, hold = c.lock_held]() mutable {
        std::this_thread::sleep_for(hold);
        lock.reset();
      });
    }
    // The page's reads, a few at a time, queued while the backend is stopped and started again.
    std::vector<std::unique_ptr<PollingReads>> readers;
    for (int i = 0; i < 4; ++i) readers.push_back(std::make_unique<PollingReads>());
    std::this_thread::sleep_for(300ms);  // a few reads before
    const auto install = call("install_heavy_update", json{{"archivePath", path}});
    std::this_thread::sleep_for(300ms);  // and after
    std::vector<std::string> outcomes;
    for (auto& r : readers) {
      const auto own = r->finish();
      outcomes.insert(outcomes.end(), own.begin(), own.end());
    }
    if (holder) holder->join();
    set_rename_for_moves(previous_rename);
    bridge::set_sidecar_timings(previous);

    ASSERT_TRUE(install.ok) << install.error;
    EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
    ASSERT_TRUE(bridge::sidecar_ready());
    const int new_pid = backend_pid();
    EXPECT_FALSE(bridge::testing::process_alive(old_pid));
    // Started once, from the installed package, by the install: the backend that answers now.
    EXPECT_EQ(testing::read_text(marker), "server " + std::to_string(new_pid) + "\n");
    ASSERT_FALSE(outcomes.empty());
    bool told_to_wait = false;
    for (const std::string& o : outcomes) {
      if (o == "error: " + std::string(bridge::kUpdateInstallingText)) {
        told_to_wait = true;
        continue;
      }
      EXPECT_TRUE(o == std::to_string(old_pid) || o == std::to_string(new_pid)) << o;
    }
    EXPECT_EQ(told_to_wait, c.read_waits < 1s) << "only a read whose wait ends before the install's start is told";
    EXPECT_EQ(outcomes.back(), std::to_string(new_pid));
    // The check's requests (the warm-up, then the page's first reads) reached the new backend
    // ahead of every read queued meanwhile.
    const std::vector<std::string> received = lines_of(new_log);
    ASSERT_GE(received.size(), 5u);
    for (std::size_t i = 0; i < received.size(); ++i) {
      const std::string command = json::parse(received[i]).at("command");
      EXPECT_EQ(command, i == 0 ? "warm-up" : i < 4 ? "check-first-run" : "pid") << i << ": " << received[i];
    }
    services.backend->stop_now();
    own_table.clear();
  }
}

// The same reads while a write runs past the bound: the install stops nothing, changes nothing and
// is refused; the reads go on to the old backend, which still runs; the package stays verified.
TEST_F(HeavyUpdate, AWriteRunningPastTheBoundLeavesTheOldBackendRunningAndNothingChanged) {
  const fs::path marker = appdata_.path() / "marker";
  const std::string marked = tar_gz(marked_package("2.0.0", marker));
  server_->set_route("/pkg/marked.tar.gz", {200, marked});
  serve_manifest(server_->url("/pkg/marked.tar.gz"), testing::sha256_hex(marked));
  bridge::RunningCalls running;
  const auto sweep = running.enter("sweep_velm_wallet");
  // The bound passes at the first look (no real 20 s).
  bridge::BackendLifeSeams seams;
  seams.calls = &running;
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  seams.clock = [now](const bridge::RunningCalls&) {
    return bridge::WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }};
  };
  UpdateServices services;
  services.backend = std::make_shared<bridge::BackendLife>(seams);
  use_services(services);
  ASSERT_TRUE(services.backend->start(app).ok());
  const int old_pid = backend_pid();
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const std::string path = call("download_heavy_update", json{{"url", server_->url("/pkg/marked.tar.gz")}}).value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", testing::sha256_hex(marked)}}).value, json(true));
  auto before = snapshot(program_dir());
  before.erase("backend.log");

  PollingReads reads;
  std::this_thread::sleep_for(300ms);
  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> outcomes = reads.finish();

  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.error,
            "Failed to install update: sweep_velm_wallet still running after 20 s. No changes made; install it once that "
            "has finished.");
  auto after = snapshot(program_dir());
  after.erase("backend.log");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(present(marker)) << "no backend of the package ever ran";
  EXPECT_TRUE(bridge::testing::process_alive(old_pid));
  EXPECT_EQ(backend_pid(), old_pid);
  ASSERT_FALSE(outcomes.empty());
  for (const std::string& o : outcomes) EXPECT_EQ(o, std::to_string(old_pid));
  EXPECT_TRUE(present(path)) << "kept for the next try";
  running.leave(sweep);
  services.backend->stop_now();
}

// An install refused because another process holds the program folder keeps the downloaded,
// verified package: the retry, once the folder is free, installs it.
TEST_F(HeavyUpdate, AnInstallRefusedForTheFoldersLockKeepsThePackageForTheRetry) {
  serve_manifest(package_url(), digest_);
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const std::string path = call("download_heavy_update", json{{"url", package_url()}}).value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", digest_}}).value, json(true));
  std::vector<std::string> events;
  UpdateServices services;
  services.backend = life_with([&] { events.push_back("stop"); }, [&] { events.push_back("start"); });
  services.lock_wait = 0ms;
  use_services(services);
  const auto before = snapshot(program_dir());
  {
    const auto other = platform::durable::FolderLock::try_lock(program_dir());
    ASSERT_TRUE(other.held());
    const auto refused = call("install_heavy_update", json{{"archivePath", path}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error,
              "Failed to install the update: another Velms process is changing the program folder. No changes made.");
  }
  EXPECT_EQ(snapshot(program_dir()), before);
  EXPECT_EQ(events, (std::vector<std::string>{"stop", "start"})) << "the old backend runs again";
  EXPECT_TRUE(present(path));
  EXPECT_FALSE(present(updates_folder() / "staging"));
  const auto retry = call("install_heavy_update", json{{"archivePath", path}});
  ASSERT_TRUE(retry.ok) << retry.error;
  EXPECT_EQ(call("get_backend_version", json::object()).value, json("2.0.0"));
  EXPECT_FALSE(present(path));
}

// A package whose links lead out of it only through one another is refused whole, and the
// installation leaves neither its archive nor its staging folder; a download cut short verifies
// as no match.
TEST_F(HeavyUpdate, ARefusedPackageOrACutDownloadLeavesNothingBehind) {
  auto chain = package("2.0.0");
  chain.push_back(testing::symlink("velms-backend/a", ".."));
  chain.push_back(testing::symlink("velms-backend/b", "a/.."));
  const std::string bad = tar_gz(chain);
  server_->set_route("/pkg/chain.tar.gz", {200, bad});
  serve_manifest(server_->url("/pkg/chain.tar.gz"), testing::sha256_hex(bad));
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const std::string path = call("download_heavy_update", json{{"url", server_->url("/pkg/chain.tar.gz")}}).value.get<std::string>();
  ASSERT_EQ(call("verify_heavy_update", json{{"path", path}, {"expectedSha256", testing::sha256_hex(bad)}}).value, json(true));
  const auto before = snapshot(program_dir());
  const auto install = call("install_heavy_update", json{{"archivePath", path}});
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.error, "Failed to extract update archive: the link velms-backend/b points out of the package");
  EXPECT_EQ(snapshot(program_dir()), before);
  EXPECT_FALSE(present(path));
  EXPECT_FALSE(present(updates_folder() / "staging"));

  LoopbackServer::Route cut{200, archive_, true, 1024};
  cut.cut_after = archive_.size() / 2;
  server_->set_route("/pkg/cut.tar.gz", cut);
  serve_manifest(server_->url("/pkg/cut.tar.gz"), digest_);
  ASSERT_TRUE(call("check_heavy_update", json::object()).ok);
  const auto download = call("download_heavy_update", json{{"url", server_->url("/pkg/cut.tar.gz")}});
  ASSERT_FALSE(download.ok);
  // What a download ended part-way (the program killed) leaves under the download's name.
  const std::string partial = (updates_folder() / "cut.tar.gz").string();
  write_text(partial, archive_.substr(0, archive_.size() / 2));
  const auto verify = call("verify_heavy_update", json{{"path", partial}, {"expectedSha256", digest_}});
  ASSERT_TRUE(verify.ok) << verify.error;
  EXPECT_EQ(verify.value, json(false));
  EXPECT_FALSE(call("install_heavy_update", json{{"archivePath", partial}}).ok);
}

}  // namespace
}  // namespace updates
