// Peak memory of a page's binary file read ("plugin:fs|read_file"), on the native side: the file
// read, its answer written and handed over as the delivery script (what the web view receives).
// For comparison, the same bytes written as a JSON array of numbers, the form a generic JSON answer
// of bytes would take. Peak resident memory (VmHWM) is reset between the two (clear_refs).
//
// Then the text read ("plugin:fs|read_text_file") of 21 MiB of ASCII, of "é", and of quotes and
// line feeds, each the median of seven reads through the command's whole native road (the file
// read, the text checked and escaped, its delivery script), beside its floor: the same file's
// bytes read and copied once into a string of the answer's size, the least any answer costs.
// Only the page command is used, so the same source builds at an earlier commit and the two
// programs' figures compare in one run.
//
//   build/bench/file_read_bench [MiB] [text MiB]     (40 and 21 unless given)

#include <unistd.h>

#include <algorithm>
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

  // The text reads, each beside its floor.
  const std::size_t text_size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 21) << 20;
  struct Text {
    const char* name;
    std::string unit;
  };
  const Text texts[] = {{"ASCII", "ab"}, {"e-acute", "\xC3\xA9"}, {"quotes and line feeds", "\"\n"}};
  const fs::path text_file = root / "data" / "text.txt";
  std::printf("\ntext reads of %.1f MiB (median of 7; the floor: the bytes read and copied once)\n", mib(text_size));
  for (const Text& t : texts) {
    {
      std::string text;
      text.reserve(text_size);
      while (text.size() + t.unit.size() <= text_size) text += t.unit;
      std::ofstream(text_file, std::ios::binary | std::ios::trunc) << text;
    }
    std::vector<double> road;
    std::vector<double> floor;
    std::size_t answer_size = 0;
    for (int round = 0; round < 7; ++round) {
      auto t0 = Clock::now();
      pipeline.invoke(PageCall{"main", "app://localhost/", 2, "plugin:fs|read_text_file", {{"path", text_file.string()}}});
      road.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      answer_size = answer;
      t0 = Clock::now();
      {
        auto bytes = files.read_file(text_file.string());
        std::string copy;
        copy.reserve(answer_size);
        copy.append(bytes->data(), bytes->size());
        if (copy.size() != bytes->size()) return 1;
      }
      floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(road.begin(), road.end());
    std::sort(floor.begin(), floor.end());
    std::printf("%-24s read_text_file %7.1f ms   floor %6.1f ms   x%.2f the floor   (%.0f MB/s; script %.1f MiB)\n", t.name,
                road[3], floor[3], road[3] / floor[3], mib(text_size) * 1.048576 / (road[3] / 1000), mib(answer_size));
  }
  fs::remove_all(root);
  return 0;
}
