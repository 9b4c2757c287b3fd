/*
 * Talks to a local Ollama server through libcurl and starts it as a detached process. Status
 * checks, pulls and the start-up probe each work on their own copy of the shared endpoint, taken
 * under a mutex, so a later change does not reach a running operation. During a pull, curl calls
 * the header, body and progress callbacks, which share one Pull on the caller's stack; they record
 * why a transfer ended, and pull_ollama_model turns that into an error text once curl returns.
 * Both ways of starting choose the program with server_command, but launch_ollama probes the port
 * first and start_ollama does not.
 */
#include "models/ollama.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "bridge/location.hpp"
#include "dispatch/command_table.hpp"
#include "models/rows.hpp"
#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"
#include "platform/runtime/process.hpp"

namespace models {
namespace {

using nlohmann::json;

// Guards endpoint_slot. Both are function-local statics, so they are built on first use and do not
// depend on the initialisation order of other files.
std::mutex& endpoint_mutex() {
  static std::mutex m;
  return m;
}
// Returns a bare reference: hold endpoint_mutex for as long as it is used, as ollama_endpoint and
// set_ollama_endpoint do.
OllamaEndpoint& endpoint_slot() {
  static OllamaEndpoint e;
  return e;
}

// The once_flag keeps two worker threads that make their first request together from both running
// curl's global set-up.
void global_curl_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one curl handle for one request. The handle is null when curl cannot create it, so callers
// test it before setting options.
struct Easy {
  CURL* handle = nullptr;
  Easy() {
    global_curl_init();
    handle = curl_easy_init();
  }
  ~Easy() {
    if (handle) curl_easy_cleanup(handle);
  }
  // A copy would hold the same handle and clean it up a second time.
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
};

// Options every request to the local server takes: no proxy (the server is on this machine), no
// signals (the requests run on worker threads).
void common_options(CURL* c, const std::string& url, std::chrono::milliseconds connect_limit) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The star matches every host, so proxy variables in the environment have no effect either.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Restricts curl to plain http, the one scheme base_url writes.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
}

std::string base_url(const OllamaEndpoint& e) { return fmt::format("http://{}:{}", e.host, e.port); }

// The standard reason phrase of a status code (the server's own wording is not used).
std::string_view reason_phrase(long code) {
  // Redirect codes can turn up here because curl does not follow redirects unless told to, and no
  // option here tells it to.
  switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    default: return "<unknown status code>";
  }
}

// Both ends count: 200 and 299 pass, 300 does not. The initial status 0 fails too, so a body
// without a status line before it is refused.
bool is_success(long code) { return code >= 200 && code <= 299; }

// Bounds the memory a tags reply can take, since append_limited collects the whole body before it
// is parsed.
constexpr std::size_t kMaxTagsBytes = 16u * 1024u * 1024u;

// Curl write callback for the status request; user is the std::string that collects the body.
// Returning fewer bytes than were handed over makes curl fail the transfer, so check_ollama_status
// then reports the server as not running.
size_t append_limited(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  if (body->size() + n > kMaxTagsBytes) return 0;  // a reply this large is no tags reply
  body->append(data, n);
  return n;
}

// The state of one pull, shared by the three curl callbacks and read by pull_ollama_model after
// the transfer. It must outlive curl_easy_perform, as curl holds plain pointers to it.
struct Pull {
  Pull(std::string model, std::size_t max_line) : lines(std::move(model), max_line) {}
  std::shared_ptr<platform::AppHandle> app;
  PullReader lines;
  long status = 0;  // of the last status line seen
  bool head_seen = false;
  bool refused = false;         // a status outside 2xx
  std::optional<std::string> line_error;  // a line that reported an error
  // Zero until pull_ollama_model sets it, which has to happen before the transfer: with zero, the
  // first progress check would end the pull.
  std::chrono::steady_clock::duration silence_limit{};
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  bool silent_too_long = false;
};

// Ends the transfer when the server has sent nothing for longer than the limit.
int pull_progress_check(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* pull = static_cast<Pull*>(user);
  if (std::chrono::steady_clock::now() - pull->last_data > pull->silence_limit) {
    // Curl reports just an abort by callback; this flag lets the error text name the silence
    // instead.
    pull->silent_too_long = true;
    return 1;
  }
  return 0;
}

// Curl header callback, called once per header line. For "HTTP/1.1 200 OK" the space is at index
// 8, and the three characters after it give 200. An interim reply such as 100 is overwritten by
// the status line that follows it.
size_t pull_header(char* data, size_t size, size_t count, void* user) {
  auto* pull = static_cast<Pull*>(user);
  pull->last_data = std::chrono::steady_clock::now();
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      pull->status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
      pull->head_seen = true;
    }
  }
  return size * count;
}

// Curl body callback: feeds each chunk to the line reader and emits an event per progress line.
// Chunks need not end at line ends, so one call may yield no line or several. Returning 0 for a
// non-empty chunk stops the transfer.
size_t pull_body(char* data, size_t size, size_t count, void* user) {
  auto* pull = static_cast<Pull*>(user);
  pull->last_data = std::chrono::steady_clock::now();
  const std::size_t n = size * count;
  // The body of a refused reply is not parsed; the error is built from the status code alone.
  if (!is_success(pull->status)) {
    pull->refused = true;
    return 0;
  }
  for (PullLine& line : pull->lines.feed(std::string_view(data, n))) {
    if (line.kind == PullLine::Kind::skipped) continue;  // empty, not JSON or nested too deep: passed over
    if (line.kind == PullLine::Kind::failure) {
      pull->line_error = std::move(line.error);
      return 0;  // ends the pull: the server reported a failure
    }
    // The pull goes on without an app, and the result of emit is ignored, so an undelivered event
    // does not stop the download.
    if (pull->app) (void)pull->app->emit("ollama-pull-progress", line.event);
  }
  // Tested after the loop, so lines completed before the overlong one have still been emitted.
  if (pull->lines.too_long()) return 0;  // a line without end ends the pull
  return n;
}

// The folder of the running program, or nothing when its path is unknown. A bare file name has no
// parent and gives ".", where start_ollama returns an error instead.
std::optional<std::filesystem::path> program_dir() {
  const auto host = bridge::current_host();
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe) return std::nullopt;
  return exe->has_parent_path() ? exe->parent_path() : std::filesystem::path(".");
}

// A path that cannot be examined counts as absent, and so does a dangling link, because exists
// follows links. The error_code overloads keep file system errors from throwing.
bool present(const std::filesystem::path& p) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(p, ec);
  return !ec && std::filesystem::exists(p, ec);
}

struct ServerStart {
  platform::proc::ProcessCommand command;
  bool bundled = false;
};

// Prefers the server file in the program's folder and otherwise names plain "ollama". The models
// folder is tested separately, so OLLAMA_MODELS is also set for a server that is not bundled.
ServerStart server_command(const std::filesystem::path& dir) {
  const OllamaPaths paths = ollama_paths(dir);
  ServerStart s;
  s.bundled = present(paths.server_file);
  s.command.program = s.bundled ? paths.server_file.string() : std::string("ollama");
  s.command.args = {"serve"};
  if (present(paths.models_dir)) s.command.env.emplace_back("OLLAMA_MODELS", paths.models_dir.string());
  // The server outlives the program; it is reaped when it ends while the program runs.
  s.command.ends_with_program = false;
  return s;
}

// The host's own launcher takes precedence; the POSIX one is the fallback when none is set.
platform::Status start_server(const ServerStart& start) {
  auto launcher = bridge::current_host().launcher;
  if (!launcher) launcher = platform::proc::posix_launcher();
  return platform::proc::start_detached(*launcher, start.command);
}

// Whether something accepts connections on the server's address within the limit.
bool port_answers(const OllamaEndpoint& e) {
  // Non-blocking, so that connect returns at once and poll can bound the wait by probe_limit.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(e.port);
  bool connected = false;
  // Takes a numeric IPv4 address only; a host name such as "localhost" fails here and the port
  // counts as not answering.
  if (::inet_pton(AF_INET, e.host.c_str(), &addr.sin_addr) == 1) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(e.probe_limit.count())) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection wakes poll as well, so SO_ERROR has to tell success (0) from
        // failure.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

OllamaEndpoint ollama_endpoint() {
  std::lock_guard lock(endpoint_mutex());
  return endpoint_slot();
}

// Swaps under the lock, so the returned value is exactly the one replaced and can be put back
// later.
OllamaEndpoint set_ollama_endpoint(OllamaEndpoint endpoint) {
  std::lock_guard lock(endpoint_mutex());
  return std::exchange(endpoint_slot(), std::move(endpoint));
}

// Only joins paths and does not look at the disk; server_command checks what is there.
OllamaPaths ollama_paths(const std::filesystem::path& program_dir) {
  return {program_dir / "ollama" / "ollama", program_dir / "models" / "ollama"};
}

std::vector<std::string> collect_model_names(const json& entries) {
  std::vector<std::string> out;
  if (!entries.is_array()) return out;
  for (const auto& entry : entries) {
    // From [{"name":"a"},{"name":3},7] only "a" is kept.
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string()) out.push_back(entry["name"]);
  }
  return out;
}

// Each failure, from a missing handle to a body that is not JSON, gives the same default record:
// not running, no models. A 2xx JSON reply without "models" still counts as running, with an empty
// list.
OllamaStatusResponse check_ollama_status() {
  const OllamaEndpoint e = ollama_endpoint();
  Easy easy;
  OllamaStatusResponse down;
  if (!easy.handle) return down;
  std::string body;
  const std::string url = base_url(e) + "/api/tags";
  common_options(easy.handle, url, e.status_connect_limit);
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(e.status_limit.count()));
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, append_limited);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(easy.handle) != CURLE_OK) return down;
  long code = 0;
  curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &code);
  if (!is_success(code)) return down;
  const std::optional<json> reply = platform::read_json(body);  // nesting bounded like every outside reply
  if (!reply) return down;
  OllamaStatusResponse up;
  up.running = true;
  if (reply->is_object() && reply->contains("models")) up.models = collect_model_names(reply->at("models"));
  return up;
}

// Blocks until the pull ends and returns true or an error text. There is no limit on the total
// time, since a download may be long; only connecting and silence are bounded.
platform::Result<json> pull_ollama_model(const std::shared_ptr<platform::AppHandle>& app, const std::string& model_name) {
  const OllamaEndpoint e = ollama_endpoint();
  Easy easy;
  if (!easy.handle) return platform::make_error("Failed to connect to Ollama: the HTTP client could not be created");
  Pull pull(model_name, e.max_pull_line);
  pull.app = app;
  const std::string url = base_url(e) + "/api/pull";
  // Invalid UTF-8 in the model name is replaced, where the default handler of dump would throw.
  const std::string request = json{{"name", model_name}, {"stream", true}}.dump(-1, ' ', false, json::error_handler_t::replace);
  common_options(easy.handle, url, e.pull_connect_limit);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy.handle, CURLOPT_POST, 1L);
  // Curl does not copy this body, so request must stay alive and unchanged until the transfer is
  // over.
  curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDS, request.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
  curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, pull_header);
  curl_easy_setopt(easy.handle, CURLOPT_HEADERDATA, &pull);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, pull_body);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &pull);
  // A server that stays silent this long, before its reply or between two chunks, has failed.
  pull.silence_limit = e.pull_silence_limit;
  curl_easy_setopt(easy.handle, CURLOPT_XFERINFOFUNCTION, pull_progress_check);
  curl_easy_setopt(easy.handle, CURLOPT_XFERINFODATA, &pull);
  // Curl calls the progress function only with NOPROGRESS off; without this line the silence limit
  // would have no effect.
  curl_easy_setopt(easy.handle, CURLOPT_NOPROGRESS, 0L);
  // Restarts the silence clock, so the time spent on set-up does not count.
  pull.last_data = std::chrono::steady_clock::now();
  const CURLcode res = curl_easy_perform(easy.handle);
  curl_slist_free_all(headers);
  // The specific causes come before the curl result: a callback that stops the transfer makes curl
  // report a mere write error, which would hide the server's message, the status or the overlong
  // line.
  if (pull.line_error) return platform::make_error(*pull.line_error);
  if (pull.head_seen && !is_success(pull.status)) {
    return platform::make_error(
        fmt::format("Ollama pull failed with status: {} {}", pull.status, reason_phrase(pull.status)));
  }
  if (pull.lines.too_long()) {
    return platform::make_error(
        fmt::format("Stream error: a line of more than {} MiB from the server", e.max_pull_line / (1024 * 1024)));
  }
  if (res != CURLE_OK) {
    const std::string why = pull.silent_too_long
                                ? fmt::format("no data from the server for {} ms", e.pull_silence_limit.count())
                                : std::string(curl_easy_strerror(res));
    // Without a reply head the failure is worded as a connection failure, even if the server
    // accepted the connection and then stayed silent.
    if (!pull.head_seen) return platform::make_error(fmt::format("Failed to connect to Ollama: {}", why));
    return platform::make_error(fmt::format("Stream error: {}", why));
  }
  // A pull is done only when the server says "success"; a reply that ends before (or is no pull
  // reply at all, such as a web page) has failed.
  if (!pull.lines.succeeded()) {
    if (const auto& last = pull.lines.last_status()) {
      return platform::make_error(fmt::format("Ollama pull did not finish: the server's last status was \"{}\"",
                                              *last));
    }
    return platform::make_error(
        fmt::format("Ollama pull did not finish: the server sent no status (HTTP {})", pull.status));
  }
  // Sent after all checks have passed, so a failed pull returns its error without a "done" event.
  if (app) (void)app->emit("ollama-pull-progress", json{{"model", model_name}, {"status", "done"},
                                                         {"completed", nullptr}, {"total", nullptr}});
  return json(true);
}

// True means the process was launched; the port is not probed, so the server may not answer yet.
platform::Result<json> start_ollama() {
  const auto host = bridge::current_host();
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe) return platform::make_error("Failed to get exe path: the program's own path cannot be read");
  if (!exe->has_parent_path()) return platform::make_error("Failed to get exe directory");
  const ServerStart start = server_command(exe->parent_path());
  if (auto st = start_server(start); !st.ok()) {
    return platform::make_error(
        fmt::format("{}: {}", start.bundled ? "Failed to start bundled Ollama" : "Failed to start Ollama", st.error_text()));
  }
  return json(true);
}

void launch_ollama() {
  const OllamaEndpoint e = ollama_endpoint();
  // An answering port ends the start-up here, so no second server is launched beside the first.
  if (port_answers(e)) {
    platform::log::linef("[OLLAMA] Already running on port {}", e.port);
    return;
  }
  platform::log::line("[OLLAMA] Not running, attempting to start...");
  const auto dir = program_dir();
  if (!dir) return;
  const ServerStart start = server_command(*dir);
  if (start.bundled) {
    platform::log::linef("[OLLAMA] Using bundled Ollama at {}", start.command.program);
  } else {
    platform::log::line("[OLLAMA] Using system Ollama");
  }
  if (auto st = start_server(start); !st.ok()) {
    platform::log::linef("[OLLAMA] Failed to start: {} (Ollama features will require manual start)", st.error_text());
    return;
  }
  platform::log::line("[OLLAMA] Started successfully");
}

// Registers the three commands under the names callers use. The pull passes on the app of its call
// context, which is where its progress events go.
void install_commands(dispatch::CommandTable& table) {
  dispatch::install_handler(table, "check_ollama_status", [](dispatch::CallContext&) -> dispatch::CommandResult {
    return dispatch::WrittenJson{model::to_json(check_ollama_status())};
  });
  dispatch::install_handler(table, "start_ollama", [](dispatch::CallContext&) -> dispatch::CommandResult { return start_ollama(); });
  dispatch::install_handler(table, "pull_ollama_model", {"modelName"},
                            [](dispatch::CallContext& ctx, const std::string& model_name) -> dispatch::CommandResult {
                              return pull_ollama_model(ctx.app, model_name);
                            });
}

}  // namespace models
