#pragma once
// Helpers of the update tests: a loopback HTTP server with scripted routes, package archives
// written with libarchive (hostile entries included), and snapshots of folder trees that compare
// byte for byte.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "loopback_http.hpp"

namespace updates::testing {

namespace fs = std::filesystem;

class LoopbackServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    bool announce_length = true;        // a Content-Length header
    std::size_t piece = 0;              // body written in pieces of this size (0: at once)
    std::chrono::milliseconds pause{0};  // between pieces
    std::size_t cut_after = std::string::npos;  // the connection closes after this many body bytes
    std::string location;               // a redirect's target
    std::chrono::milliseconds delay_head{0};  // before the answer's head
  };
  explicit LoopbackServer(std::map<std::string, Route> routes);
  std::string url(const std::string& path) const { return listener_.url(path); }
  std::vector<std::string> hits() const;
  void set_route(const std::string& path, Route route);

 private:
  void answer(int client, const std::atomic<bool>& stopping);
  std::map<std::string, Route> routes_;
  mutable std::mutex m_;
  std::vector<std::string> hits_;
  // Last: it goes first, waiting for every connection's handler, while the routes still live.
  velms::testing::LoopbackListener listener_;
};

// One archive entry: a file (with contents), a folder, a symbolic or hard link, or a FIFO.
struct Entry {
  enum class Kind { file, folder, symlink, hardlink, fifo, chardev } kind = Kind::file;
  std::string path;
  std::string data;  // file contents, or a link's target
  int mode = 0644;
};
inline Entry file(std::string path, std::string data, int mode = 0644) { return {Entry::Kind::file, std::move(path), std::move(data), mode}; }
inline Entry folder(std::string path) { return {Entry::Kind::folder, std::move(path), {}, 0755}; }
inline Entry symlink(std::string path, std::string to) { return {Entry::Kind::symlink, std::move(path), std::move(to), 0777}; }
inline Entry hardlink(std::string path, std::string to) { return {Entry::Kind::hardlink, std::move(path), std::move(to), 0644}; }

// A gzip-compressed tar archive of the entries, as bytes.
std::string tar_gz(const std::vector<Entry>& entries);

// Everything under a folder: relative path -> kind, permission bits and contents (a link's target).
using Tree = std::map<std::string, std::string>;
Tree snapshot(const fs::path& root);

// A fresh folder named "<prefix>-XXXXXX", removed with all it holds at the end. In memory where
// there is one (a kill loses nothing a disk would keep, and the many flushes of the kill tests
// cost nothing there), else in the temporary folder.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_text(const fs::path& p, const std::string& text);
std::string read_text(const fs::path& p);
std::string sha256_hex(const std::string& bytes);

// A rename that reports the two paths on different volumes (for set_rename_for_moves).
inline void report_cross_volume(const fs::path&, const fs::path&, std::error_code& ec) {
  ec = std::make_error_code(std::errc::cross_device_link);
}

}  // namespace updates::testing
