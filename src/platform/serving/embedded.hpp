#pragma once
// Lookup in a table of embedded files: files compiled into a program Brotli-compressed and keyed by
// path ("/index.html", "/assets/index-abc.js"), with the content-security hashes of the scripts
// the pages may run: global hashes for every page and each page's own (its inline scripts).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EmbeddedFile {
  std::string_view key;        // begins with "/"
  std::string_view compressed; // Brotli stream
  std::size_t size = 0;        // unpacked size
};

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> script_hashes;
  std::span<const std::string_view> style_hashes;
};

struct EmbeddedTables {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> global_script_hashes;
  std::span<const std::string_view> global_style_hashes;
  std::span<const PageHashes> pages;
};

// A file found for a request of the application origin.
struct FoundPage {
  std::string key;    // the table key of the file served
  std::string bytes;  // unpacked
};

class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(EmbeddedTables tables) : tables_(tables) {}

  // The file's unpacked bytes, or nothing when the key is not in the table (or, which the build
  // rules out, its stream does not unpack to the recorded size).
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;

  // The global hashes followed by the page's own.
  std::vector<std::string> script_hashes(std::string_view key) const;
  std::vector<std::string> style_hashes(std::string_view key) const;

  // Finds the file for a request path of the application origin: one trailing "/" removed,
  // percent-decoded, one leading "/" removed ("" becomes "index.html"); then the path itself,
  // the path + ".html", the path + "/index.html" and finally "index.html".
  std::optional<FoundPage> find(std::string_view request_path) const;

  std::vector<std::string> keys() const;

  // The keys of the HTML pages that can run no script: no script element, no event-handler
  // attribute, no "javascript:" address.
  std::vector<std::string> script_free_pages() const;

 private:
  const EmbeddedFile* entry(std::string_view key) const;
  EmbeddedTables tables_;
};

// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace platform
