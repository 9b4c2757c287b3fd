// A stand-in for the companion backend, for tests, benchmarks and development runs.
//
// Persistent mode: `fake_backend server` (any arguments before "server" are ignored, like the
// script path of the Python form). It writes {"ready": true}, then answers request lines.
// One-shot mode: `fake_backend <subcommand> [args...]`: reads one secrets line from standard
// input, writes one JSON value to standard output and exits.
// `fake_backend raw-echo`: echoes every input line as it is (a baseline for benchmarks).
//
// Environment (all optional):
//   FAKE_BACKEND_LOG             file to which every received line is appended (persistent mode),
//                                or "argv: <JSON array>" and "secrets: <line>" (one-shot mode)
//   FAKE_BACKEND_READY           "once" (default), "never", "twice", "die" (exit code 3 instead)
//   FAKE_BACKEND_READY_DELAY_MS  wait this long before the ready line
//   FAKE_BACKEND_ON_SHUTDOWN     "exit" (default: exit 0 on the shutdown line), "ignore"
//   FAKE_BACKEND_STDERR_HEX      bytes (hex) written to standard error at start
//   FAKE_BACKEND_PID_FILE        file that receives the process id
//   FAKE_BACKEND_ONESHOT_STDOUT  one-shot standard output (default: the echo object below, its
//                                secrets redacted)
//   FAKE_BACKEND_ONESHOT_STDERR  one-shot standard error
//   FAKE_BACKEND_ONESHOT_HEX     "1": the two texts above are hex
//   FAKE_BACKEND_ONESHOT_EXIT    one-shot exit code (default 0)
//   FAKE_BACKEND_ONESHOT_SLEEP_MS one-shot: wait this long after reading standard input
//   FAKE_BACKEND_ONESHOT_DEEP    one-shot: write an array nested this deep instead
//   FAKE_BACKEND_ONESHOT_ENDLESS "1": one-shot writes standard output without end
//   FAKE_BACKEND_ONESHOT_STDERR_BYTES one-shot: write this many bytes of log lines to standard
//                                error before anything else (more than a pipe holds)
//   FAKE_BACKEND_ONESHOT_RESULTS JSON file mapping one-shot subcommands to the standard output
//                                text they write (ahead of FAKE_BACKEND_ONESHOT_STDOUT)
//   FAKE_BACKEND_RESULTS         JSON file mapping persistent commands to their results (read per request)
//   FAKE_BACKEND_SEQUENCES       JSON file mapping persistent commands to lists of results answered
//                                in turn, the last one repeated (ahead of the results)
//   FAKE_BACKEND_AFTER           JSON file mapping a persistent command to a results object that
//                                takes over once that command has been asked (ahead of the
//                                results, after the sequences)
//   FAKE_BACKEND_ERRORS          JSON file mapping persistent commands to the error text they answer
//                                (read per request, ahead of the results)
//   FAKE_BACKEND_STREAMS         JSON file mapping persistent commands to the stream lines written
//                                before their reply: a list of {"stream":..,"data":..,"delay_ms":..}
//                                (read per request; other requests are answered meanwhile)
//   FAKE_BACKEND_RAW             JSON file mapping persistent commands to a line written as their
//                                reply exactly as given, every "@ID@" replaced by the request's id
//                                (read per request, ahead of the errors and results)
//   FAKE_BACKEND_HOLD            persistent commands (comma-separated) held as "hold" is; "release"
//                                answers each with its error or result from the files above, if any
//   FAKE_BACKEND_WORLD           JSON file of the demo's world (demo_world.hpp): the velm list,
//                                wallets, mints, imports, backups and restores follow what was
//                                done (after the raw replies and the errors, ahead of the results)
//
// Persistent commands (the request's "command"; args are the request's "args"):
//   echo (and any unknown name)  result {"command":..,"args":[..],"secrets":{..}}, every secret's
//                                value "[redacted]" (the request log has what was sent)
//   warm-up                      result {"warmed":true}
//   error <text>                 error <text>
//   error-json <json>            error <json value>
//   result-json <json>           result <json value>
//   reply-json <json object>     writes the object with "id" added (e.g. "{}" gives neither result
//                                nor error)
//   raw-hex <hex>                writes these bytes as they are (no reply of its own)
//   stream <name> [<json data>] [reply]
//                                writes a stream line (without "data" when no data is given);
//                                replies {"streamed":true} only when "reply" follows
//   delay <ms>                   replies the echo after <ms>, without holding up other requests
//   hold [<n>]                   no reply until "release" (or "release-together", which first
//                                writes <n> stream lines "held-event" for it, data {"id":..,"i":k})
//   release                      answers the held requests, newest first ({"released":<id>} unless
//                                the files above script their command), then itself
//   release-together [blank]     answers the held requests in the order they came ({"released":
//                                <id>}, each after its stream lines), then itself ({"released":<id>,
//                                "count":<n>}), all in one write and then nothing;
//                                with "blank", blank lines ("", spaces, a carriage return) between
//   around <before> <after>      writes <before> stream lines "around-event", its reply
//                                ({"around":<id>}) and <after> more stream lines, all in one
//                                write (data {"id":..,"i":k,"after":false|true})
//   flood <ms> [<stream name>] [<pad>] [<per ms>]  writes stream lines (default name "flood",
//                                data {"i":k}, with <pad>: {"i":k,"pad":"x…"} of that many x)
//                                without pause for <ms> milliseconds (with <per ms>: at most that
//                                many lines a millisecond), on a thread of its own, then replies
//                                {"flooded":<count>}
//   never                        no reply at all
//   once-never <path>            no reply when the file <path> does not exist yet (it is created);
//                                the echo once it exists, so only the first instance never answers
//   die <code>                   exits at once with that code
//   stderr-hex <hex>             writes the bytes to standard error, replies {"ok":true}
//   env                          result {"HF_HOME":..|null,"cwd":..,"argv":[..]}
//   pid                          result {"pid":N}
//   spawn-child                  starts `sleep 60` in its process group, result {"pid":N}
//   deep <n>                     result: an array nested <n> deep
//   endless                      starts a reply line and never ends it (writes until the pipe fails)
// With FAKE_BACKEND_ONESHOT_MARKS=<file> one-shot runs append "oneshot-begin <ns>" and
// "oneshot-end <ns>" (monotonic clock) to that file around their work.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <time.h>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "demo_world.hpp"

extern char** environ;

namespace {

using json = nlohmann::json;

std::mutex out_mutex;
std::mutex log_mutex;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

void write_fd(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);  // the shell went away
    }
    done += static_cast<std::size_t>(n);
  }
}

void out_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  write_fd(1, line + "\n");
}

void log_line(const std::string& line) {
  const std::string path = env_or("FAKE_BACKEND_LOG", "");
  if (path.empty()) return;
  std::lock_guard lock(log_mutex);
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << line << '\n';
}

void reply_result(const std::string& id, const json& result) {
  out_line(json{{"id", id}, {"result", result}}.dump());
}

// The secrets of a request as an echo shows them: their names, each value replaced by
// kRedacted, so that no password or key ever comes back in a reply (the request log keeps what was
// sent, for the tests that check it). Secrets that are not an object (a one-shot run's unreadable
// line) are redacted whole; none (null, an empty line) stay as they are.
constexpr const char* kRedacted = "[redacted]";

json redacted(const json& secrets) {
  if (secrets.is_null() || secrets == json("")) return secrets;
  if (!secrets.is_object()) return kRedacted;
  json out = json::object();
  for (const auto& [name, value] : secrets.items()) out[name] = kRedacted;
  return out;
}

json echo_of(const json& request) {
  return json{{"command", request.value("command", "")},
              {"args", request.value("args", json::array())},
              {"secrets", redacted(request.value("secrets", json::object()))}};
}

// FAKE_BACKEND_RESULTS and FAKE_BACKEND_ERRORS name JSON files whose objects map commands to the
// result or the error text they answer (read at every request, so a test may change them while the
// backend runs).
std::optional<json> scripted(const char* variable, const std::string& command) {
  const std::string path = env_or(variable, "");
  if (path.empty()) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  const json table = json::parse(f, nullptr, false);
  if (!table.is_object() || !table.contains(command)) return std::nullopt;
  return table.at(command);
}

// The commands asked so far, for FAKE_BACKEND_AFTER.
std::mutex asked_mutex;
std::set<std::string> asked_commands;

void note_asked(const std::string& command) {
  std::lock_guard lock(asked_mutex);
  asked_commands.insert(command);
}

// FAKE_BACKEND_AFTER maps a command to results that take over once it has been asked (the velm a
// finalized mint adds to the list, the entry a recorded withdrawal adds to the history). With
// several such commands asked, the one whose name sorts last wins.
std::optional<json> after_result(const std::string& command) {
  const std::string path = env_or("FAKE_BACKEND_AFTER", "");
  if (path.empty()) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  const json table = json::parse(f, nullptr, false);
  if (!table.is_object()) return std::nullopt;
  std::optional<json> found;
  std::lock_guard lock(asked_mutex);
  for (const auto& [trigger, results] : table.items()) {
    if (asked_commands.count(trigger) && results.is_object() && results.contains(command)) found = results.at(command);
  }
  return found;
}

// FAKE_BACKEND_SEQUENCES maps commands to lists of results answered in turn, the last one for
// every later request (a conversation's successive turns); it comes before FAKE_BACKEND_RESULTS.
std::optional<json> scripted_result(const std::string& command) {
  if (auto list = scripted("FAKE_BACKEND_SEQUENCES", command); list && list->is_array() && !list->empty()) {
    static std::mutex mutex;
    static std::map<std::string, std::size_t> served;
    std::lock_guard lock(mutex);
    const std::size_t n = served[command]++;
    return list->at(std::min(n, list->size() - 1));
  }
  if (auto later = after_result(command)) return later;
  return scripted("FAKE_BACKEND_RESULTS", command);
}

std::optional<std::string> scripted_error(const std::string& command) {
  auto error = scripted("FAKE_BACKEND_ERRORS", command);
  if (!error || !error->is_string()) return std::nullopt;
  return error->get<std::string>();
}

// FAKE_BACKEND_RAW: the reply line of this command as text, with the request's id put in.
std::optional<std::string> scripted_raw(const std::string& command, const std::string& id) {
  auto raw = scripted("FAKE_BACKEND_RAW", command);
  if (!raw || !raw->is_string()) return std::nullopt;
  std::string text = raw->get<std::string>();
  static constexpr std::string_view kId = "@ID@";
  for (std::size_t at = 0; (at = text.find(kId, at)) != std::string::npos; at += id.size()) text.replace(at, kId.size(), id);
  return text;
}

// FAKE_BACKEND_HOLD: whether requests of this command wait for a "release".
// (Walked item by item: gcc 12's -O3 warns of an overlap in the concatenated form.)
bool held_command(const std::string& command) {
  if (command.empty()) return false;
  const std::string list = env_or("FAKE_BACKEND_HOLD", "");
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    if (list.compare(start, end - start, command) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The answer of a held request when it is released.
void answer_released(const std::string& id, const std::string& command) {
  if (auto error = scripted_error(command)) {
    out_line(json{{"id", id}, {"error", *error}}.dump());
  } else if (auto scripted = scripted_result(command)) {
    reply_result(id, *scripted);
  } else {
    reply_result(id, json{{"released", id}});
  }
}

pid_t spawn_sleeper() {
  const char* argv[] = {"sleep", "60", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  return pid;
}

int run_server(int argc, char** argv) {
  const std::string ready = env_or("FAKE_BACKEND_READY", "once");
  const int ready_delay = std::atoi(env_or("FAKE_BACKEND_READY_DELAY_MS", "0").c_str());
  const bool ignore_shutdown = env_or("FAKE_BACKEND_ON_SHUTDOWN", "exit") == "ignore";
  if (auto e = env_or("FAKE_BACKEND_STDERR_HEX", ""); !e.empty()) write_fd(2, unhex(e));
  if (auto p = env_or("FAKE_BACKEND_PID_FILE", ""); !p.empty()) std::ofstream(p) << ::getpid() << '\n';
  if (ready_delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ready_delay));
  if (ready == "die") std::_Exit(3);
  if (ready == "once" || ready == "twice") out_line(R"({"ready": true})");
  if (ready == "twice") out_line(R"({"ready":true})");

  std::vector<std::pair<std::string, std::string>> held;  // id, command
  std::map<std::string, int> held_events;                   // id: stream lines before its reply
  std::vector<std::thread> delayed;
  std::string text;
  while (std::getline(std::cin, text)) {
    log_line(text);
    json request;
    try {
      request = json::parse(text);
    } catch (const json::exception&) {
      continue;
    }
    const std::string id = request.value("id", "");
    const std::string command = request.value("command", "");
    note_asked(command);
    const json args = request.value("args", json::array());
    auto arg = [&](std::size_t i) { return i < args.size() && args[i].is_string() ? args[i].get<std::string>() : ""; };

    if (command == "shutdown") {
      if (ignore_shutdown) continue;
      std::_Exit(0);
    } else if (auto streams = scripted("FAKE_BACKEND_STREAMS", command); streams && streams->is_array()) {
      // The stream lines in order, then the command's scripted reply, on a thread of their own.
      delayed.emplace_back([id, command, args, secrets = request.value("secrets", json::object()), lines = *streams,
                            echo = echo_of(request)] {
        for (const auto& line : lines) {
          if (const int ms = line.value("delay_ms", 0); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          json out{{"id", id}, {"stream", line.value("stream", "")}};
          if (line.contains("data")) out["data"] = line["data"];
          out_line(out.dump());
        }
        if (auto error = scripted_error(command)) {
          out_line(json{{"id", id}, {"error", *error}}.dump());
        } else if (auto world = demo_world::answer(command, args, secrets, scripted("FAKE_BACKEND_RESULTS", command))) {
          // A streamed chat turn joins the velm's session in the world, as an answered one does.
          if (world->contains("error")) {
            out_line(json{{"id", id}, {"error", (*world)["error"]}}.dump());
          } else {
            reply_result(id, (*world)["result"]);
          }
        } else {
          reply_result(id, scripted_result(command).value_or(echo));
        }
      });
    } else if (held_command(command)) {
      held.emplace_back(id, command);
    } else if (auto raw = scripted_raw(command, id)) {
      out_line(*raw);
    } else if (auto error = scripted_error(command)) {
      out_line(json{{"id", id}, {"error", *error}}.dump());
    } else if (auto world = demo_world::answer(command, args, request.value("secrets", json::object()),
                                                scripted("FAKE_BACKEND_RESULTS", command))) {
      if (world->contains("error")) {
        out_line(json{{"id", id}, {"error", (*world)["error"]}}.dump());
      } else {
        reply_result(id, (*world)["result"]);
      }
    } else if (auto scripted = scripted_result(command)) {
      reply_result(id, demo_world::numbered_turns(command, args, *scripted));
    } else if (command == "warm-up") {
      reply_result(id, json{{"warmed", true}});
    } else if (command == "error") {
      out_line(json{{"id", id}, {"error", arg(0)}}.dump());
    } else if (command == "error-json") {
      out_line(json{{"id", id}, {"error", json::parse(arg(0))}}.dump());
    } else if (command == "result-json") {
      reply_result(id, json::parse(arg(0)));
    } else if (command == "reply-json") {
      json obj = json::parse(arg(0));
      obj["id"] = id;
      out_line(obj.dump());
    } else if (command == "raw-hex") {
      std::lock_guard lock(out_mutex);
      write_fd(1, unhex(arg(0)));
    } else if (command == "stream") {
      json line{{"id", id}, {"stream", arg(0)}};
      if (args.size() > 1 && arg(1) != "reply") line["data"] = json::parse(arg(1));
      out_line(line.dump());
      if (!args.empty() && arg(args.size() - 1) == "reply") reply_result(id, json{{"streamed", true}});
    } else if (command == "delay") {
      const int ms = std::atoi(arg(0).c_str());
      delayed.emplace_back([id, ms, echo = echo_of(request)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        reply_result(id, echo);
      });
    } else if (command == "hold") {
      held.emplace_back(id, command);
      if (const int n = std::atoi(arg(0).c_str()); n > 0) held_events[id] = n;
    } else if (command == "release-together") {
      const bool blank = arg(0) == "blank";
      static const char* const kBlank[] = {"", "   ", "\r"};
      std::string burst;
      std::size_t lines = 0;
      auto add = [&](const std::string& line) {
        if (blank) burst += std::string(kBlank[lines % 3]) + "\n";
        burst += line + "\n";
        ++lines;
      };
      for (const auto& [held_id, held_command] : held) {
        const int n = held_events.count(held_id) ? held_events[held_id] : 0;
        for (int k = 0; k < n; ++k) {
          add(json{{"id", held_id}, {"stream", "held-event"}, {"data", {{"id", held_id}, {"i", k}}}}.dump());
        }
        add(json{{"id", held_id}, {"result", {{"released", held_id}}}}.dump());
      }
      add(json{{"id", id}, {"result", {{"released", id}, {"count", held.size()}}}}.dump());
      held.clear();
      held_events.clear();
      std::lock_guard lock(out_mutex);
      write_fd(1, burst);
    } else if (command == "around") {
      const int before = std::atoi(arg(0).c_str());
      const int after = std::atoi(arg(1).c_str());
      std::string burst;
      auto event = [&](int k, bool late) {
        burst += json{{"id", id}, {"stream", "around-event"}, {"data", {{"id", id}, {"i", k}, {"after", late}}}}.dump() + "\n";
      };
      for (int k = 0; k < before; ++k) event(k, false);
      burst += json{{"id", id}, {"result", {{"around", id}}}}.dump() + "\n";
      for (int k = 0; k < after; ++k) event(k, true);
      std::lock_guard lock(out_mutex);
      write_fd(1, burst);
    } else if (command == "flood") {
      const int ms = std::atoi(arg(0).c_str());
      const std::string name = arg(1).empty() ? std::string("flood") : arg(1);
      const std::string pad(static_cast<std::size_t>(std::max(0, std::atoi(arg(2).c_str()))), 'x');
      const int per_ms = std::max(0, std::atoi(arg(3).c_str()));
      delayed.emplace_back([id, ms, name, pad, per_ms] {
        const auto begun = std::chrono::steady_clock::now();
        const auto until = begun + std::chrono::milliseconds(ms);
        std::uint64_t count = 0;
        while (std::chrono::steady_clock::now() < until) {
          if (per_ms > 0) {
            // Not ahead of the rate: the next chunk waits for its moment.
            const auto due = begun + std::chrono::microseconds(count * 1000 / static_cast<std::uint64_t>(per_ms));
            std::this_thread::sleep_until(due);
          }
          std::string chunk;
          for (int k = 0; k < 64; ++k) {
            json data = {{"i", count++}};
            if (!pad.empty()) data["pad"] = pad;
            chunk += json{{"id", id}, {"stream", name}, {"data", data}}.dump() + "\n";
          }
          std::lock_guard lock(out_mutex);
          write_fd(1, chunk);
        }
        reply_result(id, json{{"flooded", count}});
      });
    } else if (command == "release") {
      for (auto it = held.rbegin(); it != held.rend(); ++it) answer_released(it->first, it->second);
      held.clear();
      reply_result(id, json{{"released", id}});
    } else if (command == "once-never") {
      if (std::ifstream(arg(0)).good()) {
        reply_result(id, echo_of(request));
      } else {
        std::ofstream(arg(0)) << id << '\n';
      }
    } else if (command == "never") {
    } else if (command == "die") {
      std::_Exit(std::atoi(arg(0).c_str()));
    } else if (command == "stderr-hex") {
      write_fd(2, unhex(arg(0)));
      reply_result(id, json{{"ok", true}});
    } else if (command == "env") {
      char cwd[4096] = {0};
      const char* hf = std::getenv("HF_HOME");
      json av = json::array();
      for (int i = 0; i < argc; ++i) av.push_back(argv[i]);
      reply_result(id, json{{"HF_HOME", hf ? json(hf) : json(nullptr)},
                            {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
                            {"argv", av}});
    } else if (command == "pid") {
      reply_result(id, json{{"pid", ::getpid()}});
    } else if (command == "deep") {
      const std::size_t n = static_cast<std::size_t>(std::atol(arg(0).c_str()));
      out_line(R"({"id":")" + id + R"(","result":)" + std::string(n, '[') + std::string(n, ']') + "}");
    } else if (command == "endless") {
      std::lock_guard lock(out_mutex);
      write_fd(1, R"({"id":")" + id + R"(","result":")");
      const std::string chunk(64 * 1024, 'x');
      for (;;) write_fd(1, chunk);  // ends the process once the shell stops reading
    } else if (command == "spawn-child") {
      reply_result(id, json{{"pid", spawn_sleeper()}});
    } else {
      reply_result(id, echo_of(request));
    }
  }
  for (auto& t : delayed) t.join();
  return 0;
}

int run_raw_echo() {
  std::string text;
  while (std::getline(std::cin, text)) out_line(text);
  return 0;
}

// "save-recorded-audio <user>": the sample arrives alone on standard input (no secrets line).
// FAKE_BACKEND_SAMPLE_STDERR_BYTES bytes go to standard error before the sample is read (a shell
// that wrote the whole sample before draining would wait for ever); the sample's size and FNV-1a
// hash are logged as "sample: <n> <hash>", and it is kept under FAKE_BACKEND_SAMPLE_DIR when set.
// Standard output: FAKE_BACKEND_SAMPLE_STDOUT, else {"success":true,"audio_path":..,"bytes":n}
// (FAKE_BACKEND_ONESHOT_STDOUT stays the first-run check's); standard error, the exit code, the
// hex form and the sleep as for the other one-shot runs.
int run_save_sample(const json& av) {
  if (const long noise = std::atol(env_or("FAKE_BACKEND_SAMPLE_STDERR_BYTES", "0").c_str()); noise > 0) {
    const std::string line(1023, 'e');
    for (long written = 0; written < noise; written += 1024) write_fd(2, line + "\n");
  }
  std::string sample;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sample.append(buffer, static_cast<std::size_t>(n));
  }
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : sample) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  log_line("sample: " + std::to_string(sample.size()) + " " + hex);
  char cwd[4096] = ".";
  if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, ".");
  std::string path = std::string(cwd) + "/recordings/sample-" + std::string(hex) + ".webm";
  if (const std::string dir = env_or("FAKE_BACKEND_SAMPLE_DIR", ""); !dir.empty()) {
    path = dir + "/sample-" + std::string(hex) + ".webm";
    std::ofstream(path, std::ios::binary) << sample;
  }
  if (const int sleep_ms = std::atoi(env_or("FAKE_BACKEND_ONESHOT_SLEEP_MS", "0").c_str()); sleep_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
  const bool hex_texts = env_or("FAKE_BACKEND_ONESHOT_HEX", "") == "1";
  if (const char* err = std::getenv("FAKE_BACKEND_ONESHOT_STDERR")) write_fd(2, hex_texts ? unhex(err) : std::string(err));
  if (const char* out = std::getenv("FAKE_BACKEND_SAMPLE_STDOUT")) {
    write_fd(1, hex_texts ? unhex(out) : std::string(out));
  } else {
    write_fd(1, json{{"success", true}, {"audio_path", path}, {"bytes", sample.size()}, {"args", av}}.dump() + "\n");
  }
  return std::atoi(env_or("FAKE_BACKEND_ONESHOT_EXIT", "0").c_str());
}

int run_oneshot(int argc, char** argv, int first) {
  json av = json::array();
  for (int i = first; i < argc; ++i) av.push_back(argv[i]);
  log_line("argv: " + av.dump());
  if (!av.empty() && av[0] == "save-recorded-audio") return run_save_sample(av);
  std::string secrets_line;
  const bool got = static_cast<bool>(std::getline(std::cin, secrets_line));
  log_line("secrets: " + secrets_line);
  std::string rest;
  std::getline(std::cin, rest, '\0');
  if (!rest.empty()) log_line("extra stdin: " + rest);

  const auto now_ns = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::to_string(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  };
  // Appends one line to the marks file (O_APPEND: concurrent runs never mix their lines).
  const std::string marks = env_or("FAKE_BACKEND_ONESHOT_MARKS", "");
  const auto mark = [marks](const std::string& line) {
    if (marks.empty()) return;
    const int fd = ::open(marks.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  };
  mark("oneshot-begin " + now_ns());
  struct EndMark {
    std::function<void()> at_end;
    ~EndMark() { at_end(); }
  } end_mark{[&] { mark("oneshot-end " + now_ns()); }};
  if (const long deep = std::atol(env_or("FAKE_BACKEND_ONESHOT_DEEP", "0").c_str()); deep > 0) {
    write_fd(1, std::string(static_cast<std::size_t>(deep), '[') + std::string(static_cast<std::size_t>(deep), ']'));
    return 0;
  }
  if (env_or("FAKE_BACKEND_ONESHOT_ENDLESS", "") == "1") {
    const std::string chunk(64 * 1024, 'x');
    for (;;) write_fd(1, chunk);
  }
  if (const int sleep_ms = std::atoi(env_or("FAKE_BACKEND_ONESHOT_SLEEP_MS", "0").c_str()); sleep_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
  if (const long chatty = std::atol(env_or("FAKE_BACKEND_ONESHOT_STDERR_BYTES", "0").c_str()); chatty > 0) {
    std::string lines;
    while (lines.size() < static_cast<std::size_t>(chatty)) lines += "[backend] scanning output 0123456789\n";
    lines.resize(static_cast<std::size_t>(chatty));
    write_fd(2, lines);
  }
  if (auto text = demo_world::oneshot_answer(av)) {
    write_fd(1, *text);
    return std::atoi(env_or("FAKE_BACKEND_ONESHOT_EXIT", "0").c_str());
  }
  if (!av.empty()) {
    if (auto text = scripted("FAKE_BACKEND_ONESHOT_RESULTS", av[0].get<std::string>()); text && text->is_string()) {
      write_fd(1, text->get<std::string>());
      return std::atoi(env_or("FAKE_BACKEND_ONESHOT_EXIT", "0").c_str());
    }
  }
  const bool hex = env_or("FAKE_BACKEND_ONESHOT_HEX", "") == "1";
  const char* out = std::getenv("FAKE_BACKEND_ONESHOT_STDOUT");
  const char* err = std::getenv("FAKE_BACKEND_ONESHOT_STDERR");
  if (err) write_fd(2, hex ? unhex(err) : std::string(err));
  if (out) {
    write_fd(1, hex ? unhex(out) : std::string(out));
  } else {
    json secrets = json::object();
    try {
      if (got) secrets = json::parse(secrets_line);
    } catch (const json::exception&) {
      secrets = secrets_line;
    }
    write_fd(1, json{{"command", av.empty() ? json("") : av[0]}, {"args", av}, {"secrets", redacted(secrets)}}.dump() + "\n");
  }
  return std::atoi(env_or("FAKE_BACKEND_ONESHOT_EXIT", "0").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "server") == 0) return run_server(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "raw-echo") == 0) return run_raw_echo();
  // Started as an interpreter (a test puts it on PATH as "python"), it answers the version probe.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("Python 3.11.2");
    return 0;
  }
  // One-shot: in the Python form the subcommand follows the script path.
  const bool script_first = argc > 2 && std::string_view(argv[1]).ends_with(".py");
  return run_oneshot(argc, argv, script_first ? 2 : 1);
}
