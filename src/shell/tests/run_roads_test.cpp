// Every road that runs the backend's script or one of its modules, run for real: the persistent
// backend, the one-shot fallback, the wallet's scan and key lookup, the first-run check's own run,
// saving recorded audio and the speech server, each started in folders where someone else may put
// a file (written as another local user would: before the script is looked for, or once the run
// has begun) and in the user's own tree. Only the user's own tree runs its script; what is put
// anywhere else never runs and nothing is started.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/oneshot.hpp"
#include "platform/runtime/path_search.hpp"
#include "command_fixture.hpp"
#include "voice/samples.hpp"
#include "voice/speech_server.hpp"
#include "wallet/own_runs.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A launcher that starts what it is asked, through the real one. Set to, it first writes another
// user's files as the run itself begins (after the search, before anything but the interpreter's
// probe is started); otherwise the test writes them before the road is taken, so that the search
// meets them.
class PlantingLauncher : public platform::proc::ProcessLauncher {
 public:
  enum class When { before, run };
  PlantingLauncher(When when, std::function<void()> plant) : when_(when), plant_(std::move(plant)) {}

  platform::Result<std::unique_ptr<platform::proc::Child>> spawn(const platform::proc::ProcessCommand& command,
                                                                 const platform::proc::StdioSetup& stdio) override {
    const bool probe = command.args == std::vector<std::string>{"--version"};
    {
      std::lock_guard lock(m_);
      if (!probe) runs_.push_back(command);
      if (!planted_ && when_ == When::run && !probe) {
        planted_ = true;
        plant_();
      }
    }
    return real_->spawn(command, stdio);
  }
  std::vector<platform::proc::ProcessCommand> runs() const {
    std::lock_guard lock(m_);
    return runs_;
  }

 private:
  When when_;
  std::function<void()> plant_;
  std::shared_ptr<platform::proc::ProcessLauncher> real_ = platform::proc::posix_launcher();
  mutable std::mutex m_;
  bool planted_ = false;
  std::vector<platform::proc::ProcessCommand> runs_;
};

// A script that notes its arguments in `mark` and then answers as the backend starts: its ready
// line, and for the persistent form it reads its input to the end.
void write_script(const fs::path& at, const fs::path& mark) {
  fs::create_directories(at.parent_path());
  std::ofstream(at) << "import sys\n"
                    << "open(" << json(mark.string()).dump() << ", 'a').write(' '.join(sys.argv[1:]) + '\\n')\n"
                    << "print('{\"ready\": true}', flush=True)\n"
                    << "if sys.argv[1:2] == ['server']:\n"
                    << "    for _ in sys.stdin:\n"
                    << "        pass\n";
}

// The backend's script and the speech server's module in `folder`, each noting its run in `mark`.
void write_backend(const fs::path& folder, const fs::path& mark) {
  write_script(folder / "gui_bridge.py", mark);
  std::ofstream(folder / "audio" / "__init__.py") << "";
  write_script(folder / "audio" / "tts_server.py", mark);
}

std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

enum class Road { persistent, fallback, scan, lookup, first_run, recorded_audio, speech_server };
struct RoadCase {
  const char* name;
  Road road;
  std::string noted;  // how the script's run notes its arguments, from their start
};
const RoadCase kRoads[] = {
    {"persistent backend", Road::persistent, "server"},
    {"one-shot fallback", Road::fallback, "list-velms"},
    {"wallet scan", Road::scan, "scan-wallet u1 --wallet-address bitcoincash:qscan"},
    {"public key lookup", Road::lookup, "resolve-public-key u1 --address bitcoincash:qlookup"},
    {"first-run check", Road::first_run, "check-first-run"},
    {"saving recorded audio", Road::recorded_audio, "save-recorded-audio u1"},
    {"speech server", Road::speech_server, "start"},
};

// Where the program is started, and where another local user writes their files.
struct StartCase {
  const char* name;
  fs::path start;                            // relative to the test's folder
  std::function<void(const fs::path&)> make;  // makes the folders below the test's folder
  // Writes another user's backend (noting into the given mark) where they can; none: the user's
  // own tree, which holds the user's own backend.
  std::function<void(const fs::path& root, const fs::path& mark)> plant;
};

// The PATH this test was started with, whose interpreter is the user's own.
std::string real_path() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

class RunRoads : public shell::testing::CommandTest {
 protected:
  // Runs the road; its outcome's text (an error, a log line, or "started").
  std::string run(Road road) {
    switch (road) {
      case Road::persistent: {
        const platform::Status started = bridge::start_sidecar(app);
        bridge::stop_sidecar();
        return started.ok() ? "started" : started.error_text();
      }
      case Road::fallback: {
        const auto r = bridge::run_backend_subprocess("list-velms", {}, {}, app);
        return r.ok() ? "started" : r.error_text();
      }
      case Road::scan: {
        const auto r = wallet::run_backend_once(wallet::kScanRun, "u1", "bitcoincash:qscan");
        return r.ok() ? "started" : r.error_text();
      }
      case Road::lookup: {
        const auto r = wallet::run_backend_once(wallet::kLookupRun, "u1", "bitcoincash:qlookup");
        return r.ok() ? "started" : r.error_text();
      }
      case Road::first_run: {
        const platform::Answer a = call("check_first_run");
        return a.ok ? "started" : a.error;
      }
      case Road::recorded_audio: {
        dispatch::UserPaths paths;
        const auto r = voice::save_recorded_audio("u1", {1, 2, 3}, 60, paths);
        return r.ok() ? "started" : r.error_text();
      }
      case Road::speech_server: {
        log.clear();
        voice::launch_tts_server(bridge::current_host());
        std::string lines;
        for (const auto& l : log.lines()) lines += l + "\n";
        return lines.empty() ? "started" : lines;
      }
    }
    return "";
  }
};

TEST_F(RunRoads, OnlyTheUsersOwnTreeRunsItsScriptAndAFilePutElsewhereNeverRuns) {
  // The interpreter may take a while to start on a busy machine: its ready line is waited for long.
  bridge::SidecarTimings timings = bridge::sidecar_timings();
  timings.ready_timeout = std::chrono::seconds(120);
  (void)bridge::set_sidecar_timings(timings);
  const auto mode = [](const fs::path& p, unsigned bits) { ASSERT_EQ(::chmod(p.c_str(), bits), 0) << p; };
  const StartCase starts[] = {
      {"a folder everyone may write", "open",
       [&](const fs::path& root) {
         fs::create_directories(root / "open");
         mode(root / "open", 0777);
       },
       [](const fs::path& root, const fs::path& mark) { write_backend(root / "open", mark); }},
      {"a sticky folder everyone may write", "sticky",
       [&](const fs::path& root) {
         fs::create_directories(root / "sticky");
         mode(root / "sticky", 01777);
       },
       [](const fs::path& root, const fs::path& mark) { write_backend(root / "sticky", mark); }},
      // The search ends at the parent of a "velms-gui" folder: the shared one, where others write.
      {"the user's own velms-gui folder inside a shared one", "shared/velms-gui",
       [&](const fs::path& root) {
         fs::create_directories(root / "shared/velms-gui");
         mode(root / "shared", 01777);
         mode(root / "shared/velms-gui", 0755);
       },
       [](const fs::path& root, const fs::path& mark) { write_backend(root / "shared", mark); }},
      // Below a folder that is not sticky, another user renames the user's folder away and puts
      // one of their own in its place.
      {"the user's 0755 folder below a non-sticky 0777 one", "open/mine",
       [&](const fs::path& root) {
         fs::create_directories(root / "open/mine");
         mode(root / "open", 0777);
         mode(root / "open/mine", 0755);
       },
       [](const fs::path& root, const fs::path& mark) {
         fs::rename(root / "open/mine", root / "open/mine.moved");
         fs::create_directories(root / "open/mine");
         write_backend(root / "open/mine", mark);
       }},
      {"the user's own tree", "own/tree",
       [&](const fs::path& root) {
         fs::create_directories(root / "own/tree");
         write_backend(root / "own/tree", root / "own-ran");
       },
       nullptr},
  };
  for (const RoadCase& road : kRoads) {
    for (const StartCase& start : starts) {
      for (const auto when : {PlantingLauncher::When::before, PlantingLauncher::When::run}) {
        if (!start.plant && when == PlantingLauncher::When::run) continue;  // nothing to put there
        SCOPED_TRACE(std::string(road.name) + ", " + start.name +
                     (!start.plant ? "" : when == PlantingLauncher::When::before ? ", put there before it is looked for"
                                                                                 : ", put there once the run began"));
        bridge::testing::TempDir dir;
        const fs::path root = fs::weakly_canonical(dir.path());
        start.make(root);
        const fs::path planted_mark = root / "planted-ran";
        auto launcher = std::make_shared<PlantingLauncher>(when, [&] {
          if (start.plant) start.plant(root, planted_mark);
        });
        // No packaged backend beside the program: the Python form, from the start folder.
        (void)bridge::set_host(bridge::testing::make_host(root / "prog/velms", root / start.start, launcher, real_path()));

        if (start.plant && when == PlantingLauncher::When::before) start.plant(root, planted_mark);
        const std::string outcome = run(road.road);
        const auto runs = launcher->runs();
        if (start.plant) {
          EXPECT_TRUE(runs.empty()) << runs.front().program << " " << runs.front().args.front() << "; " << outcome;
          EXPECT_NE(outcome.find(road.road == Road::first_run ? "no backend was found. Looked for:"
                                                              : "Python bridge not found at: "),
                    std::string::npos)
              << outcome;
          EXPECT_FALSE(fs::exists(planted_mark)) << first_line(planted_mark);
        } else {
          ASSERT_EQ(runs.size(), 1u) << outcome;
          const fs::path own = root / start.start;
          EXPECT_EQ(runs[0].working_dir, own);
          if (road.road != Road::speech_server) {
            EXPECT_EQ(runs[0].args.front(), (own / "gui_bridge.py").string());
          }
          // The speech server is not waited for: its note comes when it has run.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (first_line(root / "own-ran").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          EXPECT_EQ(first_line(root / "own-ran"), road.noted) << outcome;
        }
        for (const char* shared : {"open", "sticky", "shared"}) {
          if (fs::exists(root / shared)) mode(root / shared, 0700);
        }
        ASSERT_TRUE(bridge::testing::wait_for_no_children(std::chrono::seconds(60)));
      }
    }
  }
}

// An interpreter planted by another user where a PATH search could meet it: it notes that it ran
// in `mark`, and answers as an interpreter would.
void plant_interpreter(const fs::path& at, const fs::path& mark) {
  fs::create_directories(at.parent_path());
  std::ofstream(at) << "#!/bin/sh\necho \"$0 $*\" >> " << json(mark.string()).dump() << "\necho 'Python 3.11.2'\n";
  ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
}

// Every form of PATH that could lead the interpreter's search into the start folder or a folder
// others may write, started from such a folder below the user's script and from the user's own
// tree, on every road: the planted "python" and "py" never run, and every road runs the user's own
// interpreter by its absolute path (a pyenv-like shim of the user's that fails is passed over).
TEST_F(RunRoads, NoPathFormRunsAPlantedInterpreterAndEveryRoadRunsTheUsersOwnByItsAbsolutePath) {
  const platform::proc::PathSearch own_python = platform::proc::search_path("python3", real_path());
  if (!own_python.found) GTEST_SKIP() << "no python3 on PATH";
  bridge::SidecarTimings timings = bridge::sidecar_timings();
  timings.ready_timeout = std::chrono::seconds(120);
  (void)bridge::set_sidecar_timings(timings);
  const std::string own_folder = own_python.found->parent_path().string();
  struct PathCase {
    const char* name;
    std::string path;    // {open} and {shims} stand for the test's folders
    bool from_own_tree;  // started from the user's own tree too (the shared folder always)
  };
  const PathCase paths[] = {
      {"an empty entry first", ":" + own_folder, false},
      {"an empty entry in the middle", "/velms-no-such-folder::" + own_folder, false},
      {"an empty entry last", own_folder + ":", false},
      {"\".\" first", ".:" + own_folder, true},
      {"a relative folder first", "./node_modules/.bin:bin:" + own_folder, false},
      {"a folder everyone may write first", "{open}:" + own_folder, false},
      {"a failing shim of the user's first", "{shims}:" + own_folder, true},
  };
  struct Start {
    const char* name;
    fs::path start;  // below the test's folder, the user's script in own/
  };
  // The shared folder's name holds a dot: the script cannot import from it, so it does not refuse
  // the start (one the script may import from would, as the test of the import road below shows).
  const Start starts[] = {{"a folder everyone may write below the user's script", "own/.shared"},
                          {"the user's own tree", "own"}};
  for (const PathCase& path_case : paths) {
    for (const Start& start : starts) {
      if (!path_case.from_own_tree && start.start == "own") continue;
      for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(std::string(road.name) + ", " + path_case.name + ", started in " + start.name);
        bridge::testing::TempDir dir;
        const fs::path root = fs::weakly_canonical(dir.path());
        write_backend(root / "own", root / "own-ran");
        fs::create_directories(root / "own/.shared");
        ASSERT_EQ(::chmod((root / "own/.shared").c_str(), 0777), 0);
        fs::create_directories(root / "open");
        ASSERT_EQ(::chmod((root / "open").c_str(), 0777), 0);
        const fs::path planted = root / "planted-ran";
        for (const char* name : {"python", "py", "python3"}) {
          for (const fs::path& folder : {root / "own/.shared", root / "own/.shared/bin", root / "own/.shared/node_modules/.bin",
                                         root / "open"}) {
            plant_interpreter(folder / name, planted);
          }
        }
        // The user's own shim, as pyenv's without a version chosen: it fails.
        fs::create_directories(root / "shims");
        for (const char* name : {"python", "py"}) {
          std::ofstream(root / "shims" / name) << "#!/bin/sh\necho \"pyenv: " << name << ": command not found\" >&2\nexit 127\n";
          ASSERT_EQ(::chmod((root / "shims" / name).c_str(), 0755), 0);
        }
        std::string path = path_case.path;
        for (const auto& [mark, folder] : {std::pair{"{open}", root / "open"}, std::pair{"{shims}", root / "shims"}}) {
          if (const auto at = path.find(mark); at != std::string::npos) path.replace(at, std::string(mark).size(), folder.string());
        }
        auto launcher = std::make_shared<PlantingLauncher>(PlantingLauncher::When::before, [] {});
        (void)bridge::set_host(bridge::testing::make_host(root / "prog/velms", root / start.start, launcher, path));
        // Started there for real: a relative entry would name a folder of it.
        const fs::path was = fs::current_path();
        fs::current_path(root / start.start);
        const std::string outcome = run(road.road);
        fs::current_path(was);
        const auto runs = launcher->runs();
        ASSERT_EQ(runs.size(), 1u) << outcome;
        const fs::path program(runs[0].program);
        EXPECT_TRUE(program.is_absolute()) << runs[0].program;
        EXPECT_EQ(program.parent_path(), own_python.found->parent_path()) << runs[0].program;
        EXPECT_EQ(runs[0].working_dir, root / "own");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (first_line(root / "own-ran").empty() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(first_line(root / "own-ran"), road.noted) << outcome;
        EXPECT_FALSE(fs::exists(planted)) << first_line(planted);
        for (const fs::path& shared : {root / "own/.shared", root / "open"}) ASSERT_EQ(::chmod(shared.c_str(), 0700), 0);
        ASSERT_TRUE(bridge::testing::wait_for_no_children(std::chrono::seconds(60)));
      }
    }
  }
}

// A compiled file forged by another user for the source `source`: it notes "forged" in `mark` and
// carries the source's time stamp and size, as the interpreter checks a cached file against its
// source, at the place the interpreter reads it from when nothing moves its cache.
void forge_compiled(const fs::path& python, const fs::path& source, const fs::path& mark) {
  const fs::path forging = source.parent_path().parent_path() / "forge.py";
  std::ofstream(forging)
      << "import importlib.util, os, py_compile, sys\n"
      << "source, mark = sys.argv[1], sys.argv[2]\n"
      << "code = 'open(%r, \"a\").write(\"forged\\\\n\")\\n' % mark\n"
      << "size = os.stat(source).st_size\n"
      << "code += '#' * max(0, size - len(code) - 1) + '\\n'\n"
      << "fake = source + '.forged'\n"
      << "open(fake, 'w').write(code)\n"
      << "st = os.stat(source)\n"
      << "os.utime(fake, ns=(st.st_atime_ns, st.st_mtime_ns))\n"
      << "assert os.stat(fake).st_size == size, (os.stat(fake).st_size, size)\n"
      << "py_compile.compile(fake, cfile=importlib.util.cache_from_source(source), doraise=True)\n"
      << "os.remove(fake)\n";
  const std::string command = "env -u PYTHONPYCACHEPREFIX PYTHONDONTWRITEBYTECODE=1 '" + python.string() + "' '" +
                              forging.string() + "' '" + source.string() + "' '" + mark.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::remove(forging);
}

// Runs `python` with the arguments in `folder` as an interpreter runs when nothing moves its cache
// (the forged file's proof), waiting for its end.
void run_plainly(const fs::path& python, const fs::path& folder, const std::string& args) {
  const std::string command = "cd '" + folder.string() + "' && env -u PYTHONPYCACHEPREFIX PYTHONDONTWRITEBYTECODE=1 '" +
                              python.string() + "' " + args + " </dev/null >/dev/null 2>&1";
  (void)std::system(command.c_str());
}

// Everything the interpreter may load on the speech server's import road and the bridge script's
// own imports, run for real from the user's own tree: a package folder or a "__pycache__" another
// user may write (or owns, where the test can give entries away) refuses the start with the folder
// named, and nothing runs; so does any other module or sub-folder the script or the module may
// import from the script's folder (beside it, in a package of its own, in "audio"); a compiled file
// forged in the user's own "__pycache__", one that the interpreter would run in place of the
// source, never runs: the user's own module does.
TEST_F(RunRoads, NothingAnotherUserMayWriteOnTheImportRoadRunsNorAForgedCompiledFile) {
  const platform::proc::PathSearch own_python = platform::proc::search_path("python3", real_path());
  if (!own_python.found) GTEST_SKIP() << "no python3 on PATH";
  const fs::path python = *own_python.found;
  bridge::SidecarTimings timings = bridge::sidecar_timings();
  timings.ready_timeout = std::chrono::seconds(120);
  (void)bridge::set_sidecar_timings(timings);
  const struct passwd* nobody = ::getpwnam("nobody");
  const bool can_give_away = ::geteuid() == 0 && nobody != nullptr;
  const auto give_to_nobody = [&](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << p; };
  // The user's own modules beside the script ("helper.py"), in a package of its own ("lib", with
  // "codec.py") and in "audio" ("voices.py"), 0644 and 0755 but for `changed`, given `mode`.
  const auto write_imports = [](const fs::path& own, const fs::path& changed, unsigned mode) {
    fs::create_directories(own / "lib");
    for (const char* module : {"helper.py", "lib/__init__.py", "lib/codec.py", "audio/voices.py"}) {
      std::ofstream(own / module) << "VALUE = 1\n";
      ASSERT_EQ(::chmod((own / module).c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod((own / "lib").c_str(), 0755), 0);
    if (!changed.empty()) {
      ASSERT_EQ(::chmod((own / changed).c_str(), mode), 0) << changed;
    }
  };
  // The module as a package of its own, whose "__main__.py" is the planted one.
  const auto package_module = [](const fs::path& own, const fs::path& mark) {
    fs::remove(own / "audio/tts_server.py");
    fs::create_directories(own / "audio/tts_server");
    std::ofstream(own / "audio/tts_server/__init__.py") << "";
    std::ofstream(own / "audio/tts_server/__main__.py") << "open(" << json(mark.string()).dump() << ", 'a').write('planted\\n')\n";
  };
  struct Case {
    const char* name;
    Road road;
    bool needs_other_user;
    // Makes the case in the user's own tree `own`; another user's code notes in `mark`.
    std::function<void(const fs::path& own, const fs::path& mark)> make;
    std::string refused;  // the folder named, below `own`; empty: the user's own module runs
  };
  const Case cases[] = {
      {"the package's __pycache__ writable by everyone, a forged file in it", Road::speech_server, false,
       [&](const fs::path& own, const fs::path& mark) {
         forge_compiled(python, own / "audio/tts_server.py", mark);
         ASSERT_EQ(::chmod((own / "audio/__pycache__").c_str(), 0777), 0);
       },
       "audio/__pycache__"},
      {"the module's package folder writable by everyone", Road::speech_server, false,
       [&](const fs::path& own, const fs::path& mark) {
         package_module(own, mark);
         ASSERT_EQ(::chmod((own / "audio/tts_server").c_str(), 0777), 0);
       },
       "audio/tts_server"},
      {"the module's __main__.py owned by another user", Road::speech_server, true,
       [&](const fs::path& own, const fs::path& mark) {
         package_module(own, mark);
         give_to_nobody(own / "audio/tts_server/__main__.py");
       },
       "audio/tts_server/__main__.py"},
      {"the module's package folder owned by another user", Road::speech_server, true,
       [&](const fs::path& own, const fs::path& mark) {
         package_module(own, mark);
         give_to_nobody(own / "audio/tts_server");
       },
       "audio/tts_server"},
      {"the package's __pycache__ owned by another user, a forged file in it", Road::speech_server, true,
       [&](const fs::path& own, const fs::path& mark) {
         forge_compiled(python, own / "audio/tts_server.py", mark);
         give_to_nobody(own / "audio/__pycache__");
       },
       "audio/__pycache__"},
      {"a forged file in the user's own __pycache__ of the module", Road::speech_server, false,
       [&](const fs::path& own, const fs::path& mark) {
         forge_compiled(python, own / "audio/tts_server.py", mark);
         ASSERT_EQ(::chmod((own / "audio/__pycache__").c_str(), 0755), 0);
         // The proof: where nothing moves the cache, the forged file runs in place of the source.
         run_plainly(python, own, "-m audio.tts_server start");
         ASSERT_EQ(first_line(mark), "forged");
         fs::remove(mark);
         fs::remove(own.parent_path() / "own-ran");
       },
       ""},
      {"a forged file in the user's own __pycache__ of a module the bridge script imports", Road::fallback, false,
       [&](const fs::path& own, const fs::path& mark) {
         std::ofstream(own / "helper.py") << "HELPER = 1\n" << std::string(200, '#') << "\n";
         std::stringstream script;
         script << "import helper\n" << std::ifstream(own / "gui_bridge.py").rdbuf();
         std::ofstream(own / "gui_bridge.py") << script.str();
         forge_compiled(python, own / "helper.py", mark);
         run_plainly(python, own, "gui_bridge.py list-velms");
         ASSERT_EQ(first_line(mark), "forged");
         fs::remove(mark);
         fs::remove(own.parent_path() / "own-ran");
       },
       ""},
      // Everything else the script or the module may import from the folder, with a module beside
      // the script, a package of the script's own and a second module in "audio".
      {"a helper.py beside the script writable by everyone", Road::fallback, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "helper.py", 0666); }, "helper.py"},
      {"a helper.py beside the script writable by everyone, for the speech server", Road::speech_server, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "helper.py", 0666); }, "helper.py"},
      {"a sub-folder of the script's writable by everyone", Road::persistent, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "lib", 0777); }, "lib"},
      {"a module in a sub-folder of the script's owned by another user", Road::fallback, true,
       [&](const fs::path& own, const fs::path&) {
         write_imports(own, "", 0);
         give_to_nobody(own / "lib/codec.py");
       },
       "lib/codec.py"},
      {"a helper.py beside the script owned by another user", Road::persistent, true,
       [&](const fs::path& own, const fs::path&) {
         write_imports(own, "", 0);
         give_to_nobody(own / "helper.py");
       },
       "helper.py"},
      {"a module inside audio writable by everyone", Road::speech_server, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "audio/voices.py", 0666); }, "audio/voices.py"},
      {"every module the script may import the user's own", Road::fallback, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "", 0); }, ""},
      {"every module the speech server may import the user's own", Road::speech_server, false,
       [&](const fs::path& own, const fs::path&) { write_imports(own, "", 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_other_user && !can_give_away) continue;  // entries can be given to another user only as root
    bridge::testing::TempDir dir;
    const fs::path root = fs::weakly_canonical(dir.path());
    const fs::path own = root / "own";
    fs::create_directories(own);
    write_backend(own, root / "own-ran");
    const fs::path planted_mark = root / "planted-ran";
    c.make(own, planted_mark);
    auto launcher = std::make_shared<PlantingLauncher>(PlantingLauncher::When::before, [] {});
    (void)bridge::set_host(bridge::testing::make_host(root / "prog/velms", own, launcher, real_path()));
    const std::string outcome = run(c.road);
    const auto runs = launcher->runs();
    if (!c.refused.empty()) {
      EXPECT_TRUE(runs.empty()) << outcome;
      const std::string named = "not run from " + own.generic_string() + ", since " + (own / c.refused).generic_string() + " is ";
      EXPECT_NE(outcome.find(c.road == Road::speech_server ? "Failed to start TTS server: " + named : "Python bridge " + named),
                std::string::npos)
          << outcome;
      EXPECT_FALSE(fs::exists(root / "own-ran"));
    } else {
      ASSERT_EQ(runs.size(), 1u) << outcome;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (first_line(root / "own-ran").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(first_line(root / "own-ran"), c.road == Road::fallback ? "list-velms" : "start") << outcome;
    }
    ASSERT_TRUE(bridge::testing::wait_for_no_children(std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(planted_mark)) << first_line(planted_mark);
  }
}

}  // namespace
