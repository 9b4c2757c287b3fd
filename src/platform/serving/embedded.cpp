/*
 * Serves files from a table of Brotli streams. A request path is decoded and turned into a short
 * list of candidate keys; the first one present in the table decides, and its stream is unpacked
 * into a fresh string on each call, with no cache. The hash lookups read the same table without
 * unpacking anything. The object holds only spans and views, so the arrays behind them must
 * outlive it.
 */
#include "platform/serving/embedded.hpp"

#include <brotli/decode.h>

#include <cctype>

#include "platform/core/log.hpp"

namespace platform {

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the "%": "a%4" has i = 1 and size 3, so 3 >= 3 refuses it, while
    // "%20" passes and gives 2 * 16 + 0 = 32, a space.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]);
    const int lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// A linear scan in which the first of two equal keys wins; the pointer goes into the table and is
// not the caller's to free.
const EmbeddedFile* EmbeddedAssets::entry(std::string_view key) const {
  for (const auto& f : tables_.files) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

bool EmbeddedAssets::contains(std::string_view key) const { return entry(key) != nullptr; }

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const auto* f = entry(key);
  if (!f) return std::nullopt;
  std::string out(f->size, '\0');
  // On entry the room in the output, on return the bytes written. A stream that is too long fails
  // in the decoder; one that is too short succeeds but leaves decoded below size, hence both
  // tests.
  std::size_t decoded = out.size();
  const auto rc = BrotliDecoderDecompress(f->compressed.size(),
                                          reinterpret_cast<const std::uint8_t*>(f->compressed.data()),
                                          &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != f->size) {
    log::linef("[ASSETS] {} does not unpack to its {} bytes", key, f->size);
    return std::nullopt;
  }
  return out;
}

namespace {
std::vector<std::string> join(std::span<const std::string_view> global, std::span<const std::string_view> own) {
  std::vector<std::string> out(global.begin(), global.end());
  out.insert(out.end(), own.begin(), own.end());
  return out;
}
}  // namespace

std::vector<std::string> EmbeddedAssets::script_hashes(std::string_view key) const {
  for (const auto& p : tables_.pages) {
    if (p.key == key) return join(tables_.global_script_hashes, p.script_hashes);
  }
  // A key without an entry of its own still gets the global hashes.
  return join(tables_.global_script_hashes, {});
}

std::vector<std::string> EmbeddedAssets::style_hashes(std::string_view key) const {
  for (const auto& p : tables_.pages) {
    if (p.key == key) return join(tables_.global_style_hashes, p.style_hashes);
  }
  return join(tables_.global_style_hashes, {});
}

std::optional<FoundPage> EmbeddedAssets::find(std::string_view request_path) const {
  std::string_view raw = request_path;
  // Cut before decoding, so an escaped "%2F" at the end stays part of the path.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw).value_or(std::string(raw));
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html", so an unknown
  // path gets the start page when the table has one.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (!contains(candidates[i])) continue;
    auto bytes = get(candidates[i]);
    // A key that is present but does not unpack ends the search; later candidates do not stand in
    // for it.
    if (!bytes) return std::nullopt;
    return FoundPage{candidates[i], std::move(*bytes)};
  }
  return std::nullopt;
}

static bool runs_no_script(std::string_view html) {
  std::string text(html);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text.find("<script") != std::string::npos || text.find("javascript:") != std::string::npos) return false;
  // An attribute "on<name>=" after white space.
  for (std::size_t at = text.find("on"); at != std::string::npos; at = text.find("on", at + 2)) {
    if (at == 0 || !std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
    std::size_t i = at + 2;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    if (i == at + 2) continue;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '=') return false;
  }
  return true;
}

std::vector<std::string> EmbeddedAssets::script_free_pages() const {
  std::vector<std::string> out;
  for (const auto& f : tables_.files) {
    if (!f.key.ends_with(".html")) continue;
    const auto bytes = get(f.key);
    if (bytes && runs_no_script(*bytes)) out.emplace_back(f.key);
  }
  return out;
}

std::vector<std::string> EmbeddedAssets::keys() const {
  std::vector<std::string> out;
  for (const auto& f : tables_.files) out.emplace_back(f.key);
  return out;
}

}  // namespace platform
