#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "model/record.hpp"
#include "shell/commands/shell_commands.hpp"
#include "shell/commands/table.hpp"

namespace shell {

using namespace dispatch;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using dispatch::testing::CallProbe;
using dispatch::testing::ManualRunner;

struct Fixture {
  std::mutex mutex;
  std::vector<std::string> events;  // what the seams saw, in order
  std::vector<std::string> opened;
  platform::Status open_result{};
  void note(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }

  // The calls of an owner made without its own (its end holds them for good, unlike the process's).
  bridge::RunningCalls calls;
  // The owner of the backend's life over these calls, whose stop notes "stop" and whose end of
  // the process notes "exit <code>" (the process's own end is never begun).
  std::shared_ptr<bridge::BackendLife> life(bridge::RunningCalls* calls = nullptr,
                                            std::function<bridge::WaitClock(const bridge::RunningCalls&)> clock = {},
                                            std::function<void()> stop = {}, std::function<void(int)> leave = {}) {
    bridge::BackendLifeSeams life;
    life.stop = stop ? std::move(stop) : [this] { note("stop"); };
    life.calls = calls ? calls : &this->calls;
    life.clock = std::move(clock);
    life.begin_end = [this, calls = life.calls] {
      note("end begun");
      calls->begin_end();
    };
    life.leave = [this, leave = std::move(leave)](int code, int) {
      if (leave) return leave(code);
      note("exit " + std::to_string(code));
    };
    return std::make_shared<bridge::BackendLife>(std::move(life));
  }

  ShellSeams seams() {
    ShellSeams s;
    s.backend = life();
    s.in_background = [](std::function<void()> rest) { rest(); };
    s.exe_path = [] { return platform::Result<std::string>(std::string("/opt/velms/velms")); };
    s.open_url = [this](const std::string& url) {
      opened.push_back(url);
      return open_result;
    };
    return s;
  }
};

TEST(ShellCommands, GreetAnswersOnTheSpotWithTheName) {
  Fixture f;
  ManualRunner runner;
  Dispatcher d(build_command_table(f.seams()), runner);
  CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("greet", {{"name", "Ada Lovelace"}})));
  auto a = probe.wait(0ms);
  ASSERT_TRUE(a && a->ok);
  const std::string text = a->value.get<std::string>();
  EXPECT_NE(text.find("Ada Lovelace"), std::string::npos) << text;
  EXPECT_NE(text.find("native shell"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(runner.pending(), 0u);
}

TEST(ShellCommands, GetBundleDirIsTheProgramsFolder) {
  struct Case {
    platform::Result<std::string> exe;
    const char* expected;
  } cases[] = {
      {std::string("/opt/velms/velms"), "<resolved: \"/opt/velms\">"},
      {std::string("/velms"), "<resolved: \"/\">"},
      {std::string("velms"), "No parent directory"},
      {platform::make_error("Failed to get exe path: No such file or directory"),
       "Failed to get exe path: No such file or directory"},
  };
  for (auto& c : cases) {
    Fixture f;
    auto seams = f.seams();
    seams.exe_path = [exe = c.exe] { return exe; };
    ManualRunner runner;
    Dispatcher d(build_command_table(seams), runner);
    CallProbe probe;
    ASSERT_TRUE(d.invoke(probe.call("get_bundle_dir")));
    EXPECT_EQ(probe.text(), c.expected);
  }
  // Without a seam, the running program's own folder, wherever the process was started from.
  const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  auto dir = bundle_dir(ShellSeams{});
  ASSERT_TRUE(dir.ok()) << dir.error_text();
  EXPECT_EQ(dir.value(), here);
}

// Every disk has `mib` MiB left for an ordinary user; a null one cannot be asked (EIO).
platform::StatFs disk_with(std::optional<unsigned long> mib, std::vector<std::string>* asked = nullptr) {
  return [mib, asked](const char* path, struct statvfs* out) {
    if (asked) asked->push_back(path);
    if (!mib) {
      errno = EIO;
      return -1;
    }
    *out = {};
    out->f_frsize = 1024 * 1024;
    out->f_bavail = *mib;
    return 0;
  };
}

TEST(ShellCommands, CheckDiskRoomAsksTheDataFoldersDiskAsTheStartDoes) {
  const std::string folder = "/home/ada/.local/share/app.velms.desktop";
  struct Case {
    std::optional<unsigned long> free_mib;
    const char* answer;  // the result as the page receives it, or the failure's text
    const char* log;     // a part of the standard error, or "" for nothing written
  } cases[] = {
      {32, R"({"folder":"/home/ada/.local/share/app.velms.desktop","full":false,"freeMiB":32,"neededMiB":32})", ""},
      {4096, R"({"folder":"/home/ada/.local/share/app.velms.desktop","full":false,"freeMiB":4096,"neededMiB":32})", ""},
      {31, R"({"folder":"/home/ada/.local/share/app.velms.desktop","full":true,"freeMiB":31,"neededMiB":32})",
       "[STORAGE] The disk is full: 31 MiB free where Velms keeps its data (/home/ada/.local/share/app.velms.desktop), 32 MiB "
       "needed. What is stored now may be lost when Velms closes.\n"},
      {0, R"({"folder":"/home/ada/.local/share/app.velms.desktop","full":true,"freeMiB":0,"neededMiB":32})",
       "[STORAGE] The disk is full: 0 MiB free"},
      {std::nullopt, "cannot check the free space at /home/ada/.local/share/app.velms.desktop: Input/output error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Fixture f;
    auto seams = f.seams();
    std::vector<std::string> asked;
    seams.web_data_room = [&, statfs = disk_with(c.free_mib, &asked)] {
      return platform::storage_room(folder, platform::kWebDataRoom, statfs);
    };
    ManualRunner runner;
    Dispatcher d(build_command_table(seams), runner);
    CallProbe probe;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(d.invoke(probe.call("check_disk_room")));
    runner.run_all();
    const auto a = probe.wait(10s);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ok ? a->result_text() : a->error, c.answer);
    EXPECT_EQ(a->ok, c.free_mib.has_value());
    if (*c.log) EXPECT_NE(log.find(c.log), std::string::npos) << log;
    else EXPECT_EQ(log, "");
    EXPECT_EQ(asked.front(), folder);
  }
  // A table without the seam has no folder to ask: a clear failure, not a made-up answer.
  ManualRunner runner;
  Dispatcher d(build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()}), runner);
  CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("check_disk_room")));
  runner.run_all();
  ASSERT_TRUE(probe.wait(10s));
  EXPECT_EQ(probe.text(), "cannot check the free space: no data folder is known");
}

// The program's table over these seams, its calls answered at once: a call's result as JSON text
// (empty when it failed, which fails the test).
struct TableCalls {
  explicit TableCalls(ShellSeams seams) : d(build_command_table(std::move(seams)), runner) {}
  std::string call(const std::string& name, json body = json::object()) {
    CallProbe probe;
    EXPECT_TRUE(d.invoke(probe.call(name, std::move(body))));
    runner.run_all();
    auto a = probe.wait(10s);
    EXPECT_TRUE(a && a->ok) << name << ": " << (a ? a->error : "no answer");
    return a && a->ok ? a->result_text() : std::string();
  }
  ManualRunner runner;
  Dispatcher d;
};

// The page's storage writes kept in the shell through its commands: the newest value of each key
// (a removed key without one), whether a check found the disk full, and a forget that leaves what
// was kept after the read it names. One table, as across reloads of the page.
TEST(ShellCommands, StorageWritesAreKeptUntilForgottenAcrossThePagesCalls) {
  Fixture f;
  auto seams = f.seams();
  seams.web_data_room = [statfs = disk_with(0)] {
    return platform::storage_room("/home/ada/.local/share/app.velms.desktop", platform::kWebDataRoom, statfs);
  };
  TableCalls table(seams);
  auto call = [&](const std::string& name, json body = json::object()) {
    const std::string text = table.call(name, std::move(body));
    return text.empty() ? json() : json::parse(text);
  };
  const std::string big(2 << 20, 'x');
  EXPECT_EQ(call("keep_storage_value", {{"key", "order"}, {"value", "[1,2]"}}), json(1));
  EXPECT_EQ(call("keep_storage_value", {{"key", "draft"}, {"value", big}}), json(2));
  EXPECT_EQ(call("keep_storage_value", {{"key", "gone"}}), json(3));
  EXPECT_EQ(call("keep_storage_value", {{"key", "order"}, {"value", "[2,1]"}}), json(4));
  ::testing::internal::CaptureStderr();
  (void)call("check_disk_room");
  (void)::testing::internal::GetCapturedStderr();
  const json kept = call("kept_storage_values");
  EXPECT_EQ(kept["fullSeen"], json(true));
  EXPECT_EQ(kept["upTo"], json(4));
  EXPECT_EQ(kept["lost"], json::array());
  ASSERT_EQ(kept["values"].size(), 3u);
  EXPECT_EQ(kept["values"][0], (json{{"key", "draft"}, {"value", big}, {"serial", 2}}));
  EXPECT_EQ(kept["values"][1], (json{{"key", "gone"}, {"value", nullptr}, {"serial", 3}}));
  EXPECT_EQ(kept["values"][2], (json{{"key", "order"}, {"value", "[2,1]"}, {"serial", 4}}));

  // A write after the read is not forgotten with what was read; the full disk is, with the last.
  EXPECT_EQ(call("keep_storage_value", {{"key", "later"}, {"value", "1"}}), json(5));
  EXPECT_EQ(call("forget_storage_values", {{"upTo", 4}}), json(true));
  const json after = call("kept_storage_values");
  EXPECT_EQ(after["values"], (json::array({json{{"key", "later"}, {"value", "1"}, {"serial", 5}}})));
  EXPECT_EQ(after["fullSeen"], json(true));
  EXPECT_EQ(call("forget_storage_values", {{"upTo", 5}}), json(true));
  EXPECT_EQ(call("kept_storage_values"),
            (json{{"values", json::array()}, {"lost", json::array()}, {"lostUnnamed", 0}, {"fullSeen", false}, {"upTo", 5}}));
}

// Bounded in everything it keeps: a write (a value, or a removal) costs its key and value as JSON
// text (escapes counted) plus a fixed share; one that does not fit is not kept, and the key's
// earlier write goes with it. Its key is named as lost within the names' own bound, and only
// counted past it, until a later write of it fits; replacing a write frees what the old one took.
TEST(ShellCommands, StorageKeeperBoundsWhatItKeepsAndNamesWhatIsLost) {
  constexpr std::size_t kEntry = StorageKeeper::kEntryCost;
  constexpr std::size_t kLost = StorageKeeper::kLostCost;
  StorageKeeper keeper(2 * kEntry + 20, kLost + 10);
  EXPECT_EQ(keeper.keep("a", "12345"), 1u);               // 170 of 340
  EXPECT_EQ(keeper.keep("b", "123456789"), 0u);           // 174 does not fit; "b" named (67 of 74)
  EXPECT_EQ(keeper.keep("c", std::nullopt), 3u);          // a removal costs too: 163, 333 of 340
  EXPECT_EQ(keeper.keep("d", std::nullopt), 0u);          // neither the removal nor its name fits
  EXPECT_EQ(keeper.keep("a", std::string(3, '\x01')), 0u);  // 160 + 3 + 20: fits only by its raw size
  KeptStorage k = keeper.kept();
  EXPECT_EQ(k.lost, (std::vector<std::string>{"b"}));
  EXPECT_EQ(k.lostUnnamed, 2u) << "d, and a (whose earlier value went with it)";
  ASSERT_EQ(k.values.size(), 1u);
  EXPECT_EQ(k.values[0].key, "c");
  EXPECT_EQ(k.values[0].value, std::nullopt);
  EXPECT_EQ(keeper.held_bytes(), kEntry + 3 + kLost + 3);
  EXPECT_EQ(keeper.keep("b", "1"), 6u);  // fits now: no longer lost
  k = keeper.kept();
  EXPECT_EQ(k.lost, std::vector<std::string>{});
  ASSERT_EQ(k.values.size(), 2u);
  EXPECT_EQ(k.values[0].value, std::optional<std::string>("1"));
  EXPECT_EQ(keeper.held_bytes(), 2 * kEntry + 3 + 3 + 3);
  // A write after the read is not forgotten with what was read, nor a loss counted after it.
  EXPECT_EQ(keeper.keep("e", std::string(200, 'e')), 0u);
  keeper.forget(k.upTo);
  k = keeper.kept();
  EXPECT_EQ(k.values.size(), 0u);
  EXPECT_EQ(k.lost, (std::vector<std::string>{"e"}));
  EXPECT_EQ(k.lostUnnamed, 0u);
  keeper.forget(k.upTo);
  EXPECT_EQ(keeper.held_bytes(), 0u);
  EXPECT_EQ(keeper.kept(), (KeptStorage{{}, {}, 0, false, k.upTo}));
}

// The page removes a thousand keys of 1 MiB each (as `localStorage.removeItem` hands them on) after
// it stored a few values: the keeper holds no more than its bound, the values stored first are
// still kept whole, and the list is answered whole, far under the page's answer limit.
TEST(ShellCommands, AThousandRemovalsOfLargeKeysStayWithinTheKeepersBound) {
  StorageKeeper keeper;
  ASSERT_NE(keeper.keep("velms-order-storage", "{\"order\":[1,2]}"), 0u);
  ASSERT_NE(keeper.keep("celebration_settings", "{\"on\":true}"), 0u);
  std::string key(std::size_t{1} << 20, 'k');
  std::size_t kept_removals = 0;
  for (int i = 0; i < 1000; ++i) {
    key.replace(0, 4, fmt::format("{:04}", i));
    if (keeper.keep(key, std::nullopt) != 0) ++kept_removals;
    ASSERT_LE(keeper.held_bytes(), StorageKeeper::kDefaultBound + StorageKeeper::kDefaultLostBound);
  }
  EXPECT_GT(kept_removals, 50u);
  EXPECT_LT(kept_removals, 64u);
  const KeptStorage k = keeper.kept();
  EXPECT_EQ(k.values.size() + k.lost.size() + k.lostUnnamed, 1002u) << "every write kept, named or counted";
  std::map<std::string, std::optional<std::string>> named;
  for (const KeptStorageValue& v : k.values) {
    if (v.key.size() < 100) named.emplace(v.key, v.value);
  }
  EXPECT_EQ(named, (std::map<std::string, std::optional<std::string>>{{"celebration_settings", "{\"on\":true}"},
                                                                     {"velms-order-storage", "{\"order\":[1,2]}"}}));
  const std::string answer = model::to_json(k);
  EXPECT_LE(answer.size(), StorageKeeper::kDefaultBound + StorageKeeper::kDefaultLostBound);
}

// The same through the page's commands, on a keeper of a small bound: 1,000 removals of keys of
// 1 KiB each; the kept list comes back in one answer within the bound, and holds the values
// stored before them, as the next page start reads them to put them back.
TEST(ShellCommands, TheKeptListIsAnsweredWholeAfterManyRemovals) {
  Fixture f;
  auto seams = f.seams();
  seams.storage = std::make_shared<StorageKeeper>(64 * 1024, 2 * 1024);
  TableCalls table(seams);
  auto call = [&](const std::string& name, json body = json::object()) { return table.call(name, std::move(body)); };
  EXPECT_EQ(call("keep_storage_value", {{"key", "velms-order-storage"}, {"value", "[2,1]"}}), "1");
  std::string key(1024, 'k');
  for (int i = 0; i < 1000; ++i) {
    key.replace(0, 4, fmt::format("{:04}", i));
    (void)call("keep_storage_value", {{"key", key}});
  }
  EXPECT_LE(seams.storage->held_bytes(), std::size_t{66} * 1024);
  const std::string text = call("kept_storage_values");
  EXPECT_LE(text.size(), std::size_t{66} * 1024);
  const json kept = json::parse(text);
  ASSERT_FALSE(kept["values"].empty());
  EXPECT_EQ(kept["values"].back(), (json{{"key", "velms-order-storage"}, {"value", "[2,1]"}, {"serial", 1}}));
  EXPECT_EQ(kept["values"].size() + kept["lost"].size() + kept["lostUnnamed"].get<std::size_t>(), 1001u);
  EXPECT_EQ(kept["upTo"], json(1001));
}

TEST(ShellCommands, OpenExternalUrlChecksBeforeItOpens) {
  const std::string scheme = "Invalid URL: must start with http:// or https://";
  const std::string dangerous = "Invalid URL: contains potentially dangerous characters";
  struct Case {
    std::string url;
    std::string expected;  // "" when the address is opened
  } cases[] = {
      {"https://app.pinata.cloud/register", ""},
      {"http://example.com/search?q=velms", ""},
      {"http://", ""},
      {"HTTPS://example.com", scheme},
      {"Http://example.com", scheme},
      {"ftp://example.com", scheme},
      {"file:///etc/passwd", scheme},
      {"example.com", scheme},
      {"", scheme},
      {" https://example.com", scheme},
      {"https://example.com/?a=1&b=2", dangerous},
      {"https://example.com/|x", dangerous},
      {"https://example.com/;x", dangerous},
      {"https://example.com/`id`", dangerous},
      {"https://example.com/$HOME", dangerous},
      {"https://example.com/\nx", dangerous},
      {"https://example.com/\rx", dangerous},
  };
  for (const auto& c : cases) {
    Fixture f;
    ManualRunner runner;
    Dispatcher d(build_command_table(f.seams()), runner);
    CallProbe probe;
    ASSERT_TRUE(d.invoke(probe.call("open_external_url", {{"url", c.url}})));
    EXPECT_FALSE(probe.answered());  // a task: answered after the dispatcher returned
    runner.run_all();
    if (c.expected.empty()) {
      EXPECT_EQ(probe.text(), "<resolved: true>") << c.url;
      EXPECT_EQ(f.opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(probe.text(), c.expected) << c.url;
      EXPECT_TRUE(f.opened.empty()) << c.url;
    }
  }
}

TEST(ShellCommands, OpenExternalUrlReportsTheOpenersFailure) {
  Fixture f;
  f.open_result = platform::make_error("no handler for https");
  ManualRunner runner;
  Dispatcher d(build_command_table(f.seams()), runner);
  CallProbe failed, missing;
  d.invoke(failed.call("open_external_url", {{"url", "https://example.com"}}));
  d.invoke(missing.call("open_external_url", {{"link", "https://example.com"}}));
  runner.run_all();
  EXPECT_EQ(failed.text(), "Failed to open URL: no handler for https");
  EXPECT_EQ(missing.text(),
            "invalid args `url` for command `open_external_url`: command open_external_url missing required key url");
}

TEST(ShellCommands, ForceExitStopsTheBackendThenExitsWithZeroAndNeverAnswers) {
  Fixture f;
  ManualRunner runner;
  Dispatcher d(build_command_table(f.seams()), runner);
  CallProbe probe;
  EXPECT_TRUE(d.invoke(probe.call("force_exit", {{"unused", 1}})));
  EXPECT_EQ(f.events, (std::vector<std::string>{"end begun", "stop", "exit 0"}));
  EXPECT_FALSE(probe.answered());
}

TEST(ShellCommands, ForceExitDoesNotWaitForeverForAHungBackend) {
  Fixture f;
  auto seams = f.seams();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  bridge::BackendLifeSeams life;
  life.stop = [released] { released.wait(); };
  life.stop_limit = 50ms;
  life.calls = &f.calls;
  life.begin_end = [&f] { f.note("end begun"); };
  life.leave = [&f](int code, int) { f.note("exit " + std::to_string(code)); };
  seams.backend = std::make_shared<bridge::BackendLife>(life);
  ManualRunner runner;
  Dispatcher d(build_command_table(seams), runner);
  CallProbe probe;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(d.invoke(probe.call("force_exit")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(f.events, (std::vector<std::string>{"end begun", "exit 0"}));
  release->set_value();
}

// force_exit begins the program's end first, then ends it off the main thread (the dispatcher
// returns at once, the call stays unanswered): while a call that must not be cut off runs, it
// waits for it, then stops the backend and exits; a write asked for meanwhile is refused unsent.
// quitAnyway, or nothing running, stops and exits without a wait.
TEST(ShellCommands, ForceExitLetsTheRunningWritesFinishUnlessTheUserQuitsAnyway) {
  struct Case {
    json args;
    bool running;
    bool waits;
  };
  for (const Case& c : {Case{json::object(), true, true}, Case{{{"quitAnyway", false}}, true, true},
                        Case{{{"quitAnyway", true}}, true, false}, Case{json::object(), false, false}}) {
    Fixture f;
    bridge::RunningCalls running;
    const auto token = c.running ? running.enter("change_master_password") : 0;
    std::function<void()> background;
    auto seams = f.seams();
    seams.running = &running;
    seams.in_background = [&](std::function<void()> wait) { background = std::move(wait); };
    // The write ends during the wait's first pause.
    seams.backend = f.life(&running, [&](const bridge::RunningCalls& calls) {
      return bridge::WaitClock{[] { return std::chrono::steady_clock::now(); }, [&, token](std::chrono::milliseconds) {
                                 f.note("write done");
                                 running.leave(token);
                                 EXPECT_TRUE(calls.empty());
                               }};
    });
    ManualRunner runner;
    Dispatcher d(build_command_table(seams), runner, process_rate_limiter(), running);
    CallProbe probe;
    CallProbe listed;
    EXPECT_TRUE(d.invoke(listed.call("list_running_writes")));
    EXPECT_EQ(listed.text(), c.running ? "<resolved: [\"change_master_password\"]>" : "<resolved: []>") << c.args;
    EXPECT_TRUE(d.invoke(probe.call("force_exit", c.args)));
    if (c.waits) {
      EXPECT_EQ(f.events, std::vector<std::string>{"end begun"}) << c.args;  // nothing stopped while the write runs
      CallProbe sweep;
      EXPECT_TRUE(d.invoke(sweep.call("sweep_velm_wallet", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "pw"},
                                                            {"sweepAddress", "bitcoincash:qq"}})));
      runner.run_all();
      EXPECT_EQ(sweep.text(), "The program is closing: nothing was sent.") << c.args;
      ASSERT_TRUE(background) << c.args;
      background();
      EXPECT_EQ(f.events, (std::vector<std::string>{"end begun", "write done", "stop", "exit 0"})) << c.args;
    } else {
      ASSERT_TRUE(background) << c.args;
      EXPECT_EQ(f.events, std::vector<std::string>{"end begun"}) << c.args;
      background();
      EXPECT_EQ(f.events, (std::vector<std::string>{"end begun", "stop", "exit 0"})) << c.args;
    }
    EXPECT_FALSE(probe.answered());
  }
}

// force_exit's wait is the owner's: a write that never ends is waited for the owner's 20 s (on a
// clock that moves only when waited on), then the backend is stopped and the process ends; another
// road out (a signal) afterwards stops nothing again.
TEST(ShellCommands, ForceExitWaitsThroughTheBackendsOwnerAtMostItsBound) {
  Fixture f;
  bridge::RunningCalls running;
  const auto token = running.enter("sweep_velm_wallet");
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1000h);
  const auto began = *now;
  std::function<void()> background;
  auto seams = f.seams();
  seams.running = &running;
  seams.in_background = [&](std::function<void()> wait) { background = std::move(wait); };
  seams.backend = f.life(
      &running,
      [now](const bridge::RunningCalls&) {
        return bridge::WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }};
      },
      {}, [&](int code) { f.note(fmt::format("exit {} after {} s", code, std::chrono::duration_cast<std::chrono::seconds>(*now - began).count())); });
  const auto life = seams.backend;
  ManualRunner runner;
  Dispatcher d(build_command_table(seams), runner, process_rate_limiter(), running);
  CallProbe probe;
  EXPECT_TRUE(d.invoke(probe.call("force_exit")));
  ASSERT_TRUE(background);
  EXPECT_EQ(f.events, std::vector<std::string>{"end begun"});
  background();
  EXPECT_EQ(f.events, (std::vector<std::string>{"end begun", "stop", "exit 0 after 20 s"}));
  life->end();
  EXPECT_EQ(f.events.size(), 3u) << "stopped once";
  EXPECT_EQ(running.enter("owner_withdraw_from_wallet"), 0u) << "the end refuses new writes";
  EXPECT_FALSE(probe.answered());
  running.leave(token);
}

TEST(ShellCommands, TheInstalledHookServesTheShellCommandsAndLeavesUnknownNames) {
  Fixture f;
  auto hook = make_invoke_handler(f.seams());
  CallProbe greet, unknown, opened;
  EXPECT_TRUE(hook(greet.call("greet", {{"name", "x"}})));
  EXPECT_FALSE(hook(unknown.call("Greet", {{"name", "x"}})));
  EXPECT_TRUE(hook(opened.call("open_external_url", {{"url", "https://example.com"}})));
  EXPECT_TRUE(greet.answered());
  EXPECT_FALSE(unknown.answered());
  auto a = opened.wait(10s);  // runs on the process pool
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
}

// The bridge's own command, answered from the table without asking the backend.
class ShellCommandsFake : public bridge::testing::FakeBackendTest {};

TEST_F(ShellCommandsFake, DiagnosticsAreAnsweredFromTheTable) {
  ManualRunner runner;
  Dispatcher d(build_command_table(ShellSeams{.backend = std::make_shared<bridge::BackendLife>()}), runner);
  CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("get_backend_diagnostics")));
  runner.run_all();
  const auto answer = probe.wait();
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "<unanswered>");
  EXPECT_EQ(answer->value.at("backend_found"), true);
  EXPECT_EQ(answer->value.at("sidecar_name"), "velms-backend");
  EXPECT_EQ(answer->value.at("project_path"), bridge::display_path(program_dir()));
  EXPECT_TRUE(bridge::testing::child_processes().empty()) << "the backend was neither started nor asked";
}

}  // namespace
}  // namespace shell
