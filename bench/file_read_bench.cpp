// Peak memory of a page's binary file read ("plugin:fs|read_file"), on the native side: the file
// read, its answer written and handed over as the delivery script (what the web view receives).
// For comparison, the same bytes written as a JSON array of numbers, the form a generic JSON answer
// of bytes would take. Peak resident memory (VmHWM) is reset between the two (clear_refs).
//
//   build/bench/file_read_bench [MiB]     (40 unless given)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/access.hpp"
#include "platform/plugins/plugin_fs.hpp"
#include "platform/serving/pipeline.hpp"

using namespace platform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A /proc/self/status field in bytes.
std::size_t status_bytes(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string head = std::string(field) + ":";
  while (std::getline(f, line)) {
    if (line.rfind(head, 0) == 0) return std::strtoull(line.c_str() + head.size(), nullptr, 10) * 1024;
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void report(const char* what, std::size_t file, std::size_t before, std::size_t peak, std::size_t answer, double s) {
  std::printf("%-34s peak %8.1f MiB (+%7.1f MiB over the start, x%.1f the file)  answer %7.1f MiB  %6.2f s\n", what,
              mib(peak), mib(peak - before), static_cast<double>(peak - before) / static_cast<double>(file),
              mib(answer), s);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 40) << 20;
  const fs::path root = fs::temp_directory_path() / ("velms-file-read-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  const fs::path file = root / "data" / "attachment.bin";
  {
    std::string bytes(size, '\0');
    std::mt19937 random(85);
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  PathVars vars;
  vars.folders = {{"HOME", (root / "home").string()},
                  {"APPDATA", (root / "data").string()},
                  {"APPLOCALDATA", (root / "data").string()}};
  PathScope scope(config::access_table().global_scopes.at("fs"), vars);
  std::size_t answer = 0;
  CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string script) { answer = script.size(); });
  const FsPlugin files(scope, run_inline);
  files.register_commands(pipeline);
  std::printf("file of %.1f MiB\n", mib(size));

  reset_peak();
  std::size_t before = status_bytes("VmRSS");
  auto t = Clock::now();
  pipeline.invoke(PageCall{"main", "app://localhost/", 1, "plugin:fs|read_file", {{"path", file.string()}}});
  report("read_file (base64 text)", size, before, status_bytes("VmHWM"), answer,
         std::chrono::duration<double>(Clock::now() - t).count());

  reset_peak();
  before = status_bytes("VmRSS");
  t = Clock::now();
  {
    auto bytes = files.read_file(file.string());
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.error_text().c_str());
      return 1;
    }
    Resolver resolver([&](Answer a) { answer = a.result_text().size(); });
    resolver.resolve(json(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
  }
  report("the same as a JSON array of numbers", size, before, status_bytes("VmHWM"), answer,
         std::chrono::duration<double>(Clock::now() - t).count());
  fs::remove_all(root);
  return 0;
}
