/*
 * Serves canned HTTP answers to update checks and builds the packages, folders and checksums that
 * the tests compare. Each connection goes through the listener's callback into answer, which notes
 * the path, copies its route and sends the reply; the routes and the list of hits are shared with
 * the test's thread under one mutex. Archives are assembled in memory from a list of entries, and
 * a folder is reduced to a map that can be compared before and after an installation.
 */
#include "update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace updates::testing {

LoopbackServer::LoopbackServer(std::map<std::string, Route> routes)
    : routes_(std::move(routes)),
      listener_("the loopback server", [this](int c, const std::atomic<bool>& stopping) { answer(c, stopping); }) {}

std::vector<std::string> LoopbackServer::hits() const {
  std::lock_guard lock(m_);
  return hits_;
}

void LoopbackServer::set_route(const std::string& path, Route route) {
  std::lock_guard lock(m_);
  routes_[path] = std::move(route);
}

void LoopbackServer::answer(int c, const std::atomic<bool>& stopping) {
  // A connection that closes before its head is recorded with no path.
  const std::string path = velms::testing::read_request(c).value_or(velms::testing::HttpRequest{}).path;
  // The route is copied under the lock and served after its release, so a slow reply does not hold
  // up set_route or hits.
  Route r;
  {
    std::lock_guard lock(m_);
    hits_.push_back(path);
    const auto it = routes_.find(path);
    r = it == routes_.end() ? Route{404, "missing"} : it->second;
  }
  // Sleeping in slices lets a stopping server leave early. The delay is rounded up to 20 ms: one
  // of 50 ms takes three slices, 60 ms.
  for (auto waited = std::chrono::milliseconds(0); waited < r.delay_head && !stopping; waited += std::chrono::milliseconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
  if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
  // The length is that of the whole body even when cut_after ends it sooner, so the client can
  // tell that the transfer broke off.
  if (r.announce_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
  const std::size_t end = std::min(r.body.size(), r.cut_after);
  // With no piece size the body goes out in one send. A body of 10 bytes with cut_after 4 and
  // piece 3 is sent as 3 bytes, then 1.
  const std::size_t step = r.piece ? r.piece : std::max<std::size_t>(end, 1);
  for (std::size_t at = 0; at < end && !stopping; at += step) {
    const std::size_t n = std::min(step, end - at);
    // MSG_NOSIGNAL turns a client that hung up into an error here; a SIGPIPE would end the whole
    // test process.
    if (::send(c, r.body.data() + at, n, MSG_NOSIGNAL) < 0) break;
    if (r.pause.count() > 0) std::this_thread::sleep_for(r.pause);
  }
}

std::string tar_gz(const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // Written into a growing text (a fixed buffer large enough for any test would be zeroed anew
  // for every archive).
  std::string out;
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the compressed stream
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Entry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case Entry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
      case Entry::Kind::chardev:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, 0x0103);
        break;
    }
    archive_write_header(a, entry);
    // For links, data holds the target and was already put in the header; only regular files have
    // content to write.
    if (e.kind == Entry::Kind::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Maps each path below root to its type, octal permissions and content or link target. Links are
// recorded, not followed, and times are left out, so a file rewritten with the same bytes and mode
// compares equal. A missing root gives an empty tree.
Tree snapshot(const fs::path& root) {
  Tree tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto st = it->symlink_status();
    const std::string rel = it->path().lexically_relative(root).string();
    std::ostringstream v;
    v << static_cast<int>(st.type()) << ' ' << std::oct << static_cast<unsigned>(st.permissions()) << ' ';
    if (fs::is_symlink(st)) {
      v << fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      v << read_text(it->path());
    }
    tree[rel] = v.str();
  }
  return tree;
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty text, the same as an empty file.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ScratchDir::ScratchDir(const std::string& prefix) {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string templ = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so templ holds the real name only after this call.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two digits a byte and the closing NUL: 32 bytes need 65 characters.
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

}  // namespace updates::testing
