#pragma once
// Where the companion backend is and how to start it. Every call looks at the file system again;
// only an interpreter's answer to its "--version" probe is kept (InterpreterProbes).
//
// The backend is either the packaged executable "velms-backend", in a folder "velms-backend" beside
// the program or directly beside it, or the script "gui_bridge.py" run by a Python interpreter.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/path_search.hpp"
#include "platform/runtime/process.hpp"
#include "platform/core/result.hpp"

namespace bridge {

// Who owns an entry of the file system, and its mode bits (st_uid, st_mode).
using EntryOwner = platform::proc::EntryOwner;

// The verdicts of interpreters' "--version" probes (nothing: it answered; else why not), kept by
// the PATH they were found on and the program: each is probed once per PATH for as long as the
// verdicts are kept, so one that hangs costs its time once.
class InterpreterProbes {
 public:
  std::optional<std::optional<std::string>> verdict(const std::optional<std::string>& path_variable,
                                                    const std::filesystem::path& program) const;
  void keep(const std::optional<std::string>& path_variable, const std::filesystem::path& program,
            std::optional<std::string> verdict);

 private:
  mutable std::mutex m_;
  std::map<std::pair<std::optional<std::string>, std::string>, std::optional<std::string>> verdicts_;
};

// What the location functions see of the machine. The real one reads /proc/self/exe, the current
// folder and PATH and starts processes with posix_spawn; tests replace any part of it.
struct Host {
  // The running program's file; nothing when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> program_path;
  // The current working folder; nothing when it cannot be read.
  std::function<std::optional<std::filesystem::path>()> current_dir;
  // The PATH the program was started with; nothing when it is not set.
  std::function<std::optional<std::string>()> path_variable;
  std::shared_ptr<platform::proc::ProcessLauncher> launcher;
  // The owner and mode of an entry, not following a link (lstat); nothing when it cannot be read.
  std::function<std::optional<EntryOwner>(const std::filesystem::path&)> entry_owner;
  // The user the program runs as (its effective user id).
  std::function<std::uint32_t()> user_id;
  // Where find_python keeps its probes' verdicts; none: every search probes again. The installed
  // host keeps them for the session (set_host gives one left empty a store of its own).
  std::shared_ptr<InterpreterProbes> probes;
  // The folder the interpreter keeps its compiled files in (see interpreter_environment); the real
  // one is "velms/python-bytecode" in the user's cache folder (XDG_CACHE_HOME, else ~/.cache).
  std::function<std::filesystem::path()> bytecode_folder;
};

// The machine as it is.
Host real_host();
// The host the bridge uses now (the real one unless a test installed another).
Host current_host();
// Installs a host (parts left empty are taken from the real one); returns the previous one.
Host set_host(Host host);

// The name of the packaged backend executable: "velms-backend".
std::string sidecar_name();

struct BackendLocation {
  std::optional<std::filesystem::path> found_path;
  std::string exe_path;                      // the program's own path; empty when unknown
  std::string exe_dir;                       // its folder; empty when unknown
  std::string sidecar_name = "velms-backend";
  std::vector<std::string> paths_checked;    // one entry per probe, in probe order
  std::optional<std::string> backend_path;   // found_path as text
  bool is_dev_mode = false;                  // always false; only reported
};

// Probes <dir>/velms-backend/velms-backend, then <dir>/velms-backend (more than 1024 bytes).
BackendLocation locate_backend(const Host& host = current_host());
std::optional<std::filesystem::path> find_backend_exe(const Host& host = current_host());

// The search for the Python form's script "gui_bridge.py", walking up from the current folder: a
// folder holding a script that may be run, a folder named "Velms", or the parent of one named
// "velms-gui" (whose script is then looked at too) ends it; the current folder when none matches.
// A script may be run only when run_refusal() has nothing against it (where it was found and where
// it leads, nothing that someone else may change); any other is skipped, and the walk goes on above
// it. The backend then runs in the folder of the script itself, links resolved.
struct ScriptSearch {
  std::filesystem::path folder;                 // where the backend runs in its Python form: the
                                                // script's own folder, links resolved, when found
  std::optional<std::filesystem::path> script;  // the script to run (links resolved); none found
  // Every place looked at, in order: "<path>" where there was none, "<path> (skipped: <reason>)"
  // for one that may not be run.
  std::vector<std::string> looked_at;
};
ScriptSearch find_bridge_script(const Host& host = current_host());

// What an entry whose code is run must be.
using EntryKind = platform::proc::EntryKind;

// The owners the host sees (its entry_owner and user_id).
platform::proc::Owners host_owners(const Host& host);

// Why the code at `entry` may not be run ("/tmp is writable by others"); nothing when it may:
// platform::proc::run_refusal over the host's owners (judged where it was found and where it
// leads, each up to the root; every entry owned by the user or by root and writable by no one
// else, a sticky folder such as /tmp included). `resolved` receives its path with links resolved.
std::optional<std::string> run_refusal(const Host& host, const std::filesystem::path& entry, EntryKind kind,
                                       std::filesystem::path* resolved = nullptr);

// run_refusal() of the script "gui_bridge.py", a regular file.
std::optional<std::string> script_refusal(const Host& host, const std::filesystem::path& script,
                                          std::filesystem::path* resolved = nullptr);

// Why something the interpreter may import from `folder` (a folder already judged) when it is the
// first place it imports from may not be run; nothing when all may. Every entry it may import is
// judged by run_refusal(): each file "<name>.py", "<name>.pyc" or extension module
// "<name>[.<tag>].so" (the name without a dot), and each folder of a name without a dot, a possible
// package or a part of a namespace package, whose entries are judged in turn; "__pycache__" is
// never read (interpreter_environment) and left out. The first refused in name order is named. A
// walk that lists more than kMostImportEntries entries, or would enter a folder more than
// kDeepestImportFolder folders below `folder`, is refused as too large or too deep to check.
inline constexpr std::size_t kMostImportEntries = 10000;
inline constexpr int kDeepestImportFolder = 16;
std::optional<std::string> import_tree_refusal(const Host& host, const std::filesystem::path& folder);

// Why the Python module `module` ("audio.tts_server") may not be run with "-m" from the working
// folder `folder`, where the interpreter imports from first; nothing when it may. The folder and
// everything the import may load on the module's road must pass run_refusal(): in the folder and
// in each package folder on the road, the part's package folder and every "<part>.*" file, the
// package's "__init__.*" (and "__main__.*" of the module run) and the "__pycache__" folder; an
// entry that is not there cannot be put there by anyone else. (The compiled files are read from the
// interpreter's own folder all the same: interpreter_environment.) Then everything else the module
// may import from the folder: import_tree_refusal().
std::optional<std::string> module_refusal(const Host& host, const std::filesystem::path& folder,
                                          std::string_view module);

// What every run of the interpreter for the program is started with: PYTHONPYCACHEPREFIX naming
// the host's bytecode folder, so that the interpreter reads and writes compiled files only there,
// never a "__pycache__" of the user's tree (where a file another user forged would run before the
// source it stands for). The folder is made when missing (0700) and must pass run_refusal();
// else "the interpreter's cache folder <folder> may not be used: <reason>", and nothing is to be
// started.
platform::Result<std::vector<std::pair<std::string, std::string>>> interpreter_environment(const Host& host);

// The folder the backend runs in: the program's folder when the packaged backend exists; otherwise
// find_bridge_script()'s folder (the script's own folder, links resolved, when one was found).
std::filesystem::path backend_dir(const Host& host = current_host());

// Where the backend was looked for, when neither form is there (no packaged executable, no script
// that may be run): the two places of the executable, then every place the script was looked for,
// skipped ones with their reason; nothing when either form is present.
std::optional<std::vector<std::string>> missing_backend_places(const Host& host = current_host());

// The interpreter, by the absolute path it leads to (links resolved, every one judged): the first of "python", "py" and "python3"
// that the host's PATH holds in an entry that may be searched (platform::proc::search_path over the
// host's owners: no empty or relative entry, no folder someone else may change) and that, started
// with "--version" in the root folder, ends with status 0 within 5 s having printed its version
// ("Python 3.11.2"), a verdict kept in the host's probes. Else "Python not found", followed by the PATH entries skipped and the
// interpreters that did not answer, each with why.
platform::Result<std::string> find_python(const Host& host = current_host());

struct BackendCommand {
  platform::proc::ProcessCommand command;  // no arguments, no working folder, inherited environment
  bool packaged = false;         // the executable form (true) or the Python form (false)
};
BackendCommand backend_command(const Host& host = current_host());

// What a run of the backend is started with beyond its command line. The bridge's own runs (the
// persistent backend, its one-shot runs) add it; a command's own run of the backend does not.
struct BackendRunSetup {
  // HF_HOME set to huggingface_home() for the packaged form, when that folder exists.
  bool model_home = true;
};
inline constexpr BackendRunSetup kOwnRunSetup{false};

// Why the Python form cannot run, after a search that found no script that may be run:
// "Python bridge not found at: {place}. Looked for: {every place looked at, '; ' between}", where
// the place is the search folder's script (with the reason it was skipped, when it was).
std::string missing_script_text(const ScriptSearch& search);

// The command that runs the backend with these arguments (the subcommand first): the packaged
// executable, in the program's folder; or the Python interpreter with the script
// find_bridge_script() found and judged (links resolved) before them, in the script's own folder.
// The environment is inherited, with the setup's additions. Every run of the Python form, whatever
// the setup, takes its script from that search: when it found none that may be run, the command
// fails with missing_script_text() and nothing is to be started; when something the script may
// import from its folder may not be run (import_tree_refusal), with "Python bridge not run from
// {folder}, since {reason}"; when no interpreter is found, with find_python()'s text.
platform::Result<platform::proc::ProcessCommand> backend_run_command(const Host& host, std::vector<std::string> args,
                                                                     BackendRunSetup setup = {});

// <program folder>/models/huggingface when the program's folder is known and that path exists.
std::optional<std::filesystem::path> huggingface_home(const Host& host = current_host());

// A path as shown in texts and logs ("/" separators).
std::string display_path(const std::filesystem::path& path);

}  // namespace bridge
