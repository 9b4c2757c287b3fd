// The update check against a loopback server: endpoint fallback and its texts, the manifest's
// fields, and the version comparison.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update_fixtures.hpp"
#include "updates/check.hpp"

namespace updates {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using namespace std::chrono_literals;

// A version is split at its dots, and a piece that is not wholly a number is dropped, not read as
// zero, so later pieces move up: "1.x.3" gives 1, 3 and "-1.2" gives 2. One leading plus is
// accepted, two are not. A piece must also fit 32 bits: 4294967295 stays, 4294967296 is dropped.
TEST(Versions, PartsAndOrder) {
  struct Parts { const char* text; std::vector<std::uint32_t> parts; };
  const Parts parts[] = {
      {"1.2.3", {1, 2, 3}}, {"1..2", {1, 2}}, {"1.x.3", {1, 3}}, {"beta2.1", {1}}, {"1.2.3-beta", {1, 2}},
      {"+4.5", {4, 5}}, {"++4", {}}, {"-1.2", {2}}, {" 1.2", {2}}, {"4294967295.4294967296", {4294967295u}}, {"", {}},
  };
  for (const auto& p : parts) EXPECT_EQ(parse_version_parts(p.text), p.parts) << p.text;
  struct Newer { const char* installed; const char* offered; bool newer; };
  const Newer newer[] = {
      {"1.2.9", "1.10.0", true}, {"1.2", "1.2.0", false}, {"1.2.3", "1.2.3-hotfix", false},
      {"1.2.3", "1.2.3.1", true}, {"2.0.0", "1.9.9", false}, {"0.0.0", "0.0.1", true}, {"", "0.0.0", false},
      {"1.0.0", "1.0.0", false},
  };
  for (const auto& n : newer) EXPECT_EQ(is_newer_version(n.installed, n.offered), n.newer) << n.installed << " vs " << n.offered;
}

TEST(Manifest, FieldsAndTheirFallbacks) {
  // The digest is in capitals on purpose: the expected records hold it unchanged, so reading the
  // manifest must not alter its case.
  const json pkg = {{"url", "https://x/p.tar.gz"}, {"sha256", "ABCDEF"}, {"size", 1234}};
  struct Case {
    const char* name;
    json manifest;
    HeavyUpdateInfo expected;
  };
  // Expected values stand in the record's order: available, current version, new version, url,
  // digest, size, notes. A field of the wrong type falls back alone: the numeric version becomes
  // "0.0.0", which is not newer than 1.0.0, yet the package's fields are still read. Availability
  // rests on the version only, so a package for another platform still gives true, with no url. A
  // size must be a whole number from 0 to the 64-bit maximum, else it is left empty.
  const Case cases[] = {
      {"newer with package and notes",
       {{"notes", "n"}, {"heavy_update", {{"version", "2.0.0"}, {"linux-x86_64", pkg}}}},
       {true, "1.0.0", "2.0.0", "https://x/p.tar.gz", "ABCDEF", 1234, "n"}},
      {"no entry", {{"notes", "n"}, {"version", "9.9.9"}}, {false, "1.0.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "n"}},
      {"version as a number", {{"heavy_update", {{"version", 2}, {"linux-x86_64", pkg}}}},
       {false, "1.0.0", "0.0.0", "https://x/p.tar.gz", "ABCDEF", 1234, std::nullopt}},
      {"package for another platform only", {{"heavy_update", {{"version", "2.0"}, {"windows-x86_64", pkg}}}},
       {true, "1.0.0", "2.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"fractional size", {{"heavy_update", {{"version", "1.0.0"}, {"linux-x86_64", {{"size", 1.5e9}}}}}},
       {false, "1.0.0", "1.0.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"negative size", {{"heavy_update", {{"version", "1.0.0"}, {"linux-x86_64", {{"size", -1}}}}}},
       {false, "1.0.0", "1.0.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"largest size", {{"heavy_update", {{"version", "1"}, {"linux-x86_64", {{"size", 18446744073709551615ull}}}}}},
       {false, "1.0.0", "1", std::nullopt, std::nullopt, 18446744073709551615ull, std::nullopt}},
      {"an array", json::array({1, 2}), {false, "1.0.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_manifest(c.manifest, "1.0.0"), c.expected) << c.name;
  // The reply record as the interface reads it: every key in order, null where empty.
  EXPECT_EQ(model::to_json(cases[1].expected),
            R"({"available":false,"current_version":"1.0.0","new_version":null,"url":null,"sha256":null,"size":null,"notes":"n"})");
}

TEST(Check, TriesTheEndpointsInOrderWithTheirTexts) {
  const std::string good = json{{"heavy_update", {{"version", "2.0.0"}, {"linux-x86_64", {{"url", "https://p"}, {"sha256", "AA"}}}}}}.dump();
  // A path not listed here, such as /missing.json, is answered with 404.
  LoopbackServer srv({{"/good.json", {200, good}},
                      {"/plain.json", {200, json{{"notes", "plain"}}.dump()}},
                      {"/broken.json", {200, "{\"heavy_update\": "}},
                      {"/error.json", {500, "oops"}},
                      {"/odd.json", {599, "odd"}},
                      {"/slow.json", {200, good, true, 0, 0ms, std::string::npos, "", 10000ms}},
                      {"/redirect.json", {302, "", true, 0, 0ms, std::string::npos, "/good.json"}}});
  const std::string closed = "http://127.0.0.1:1/latest.json";
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::optional<bool> available;  // none: the check fails
    std::string error;
    std::vector<std::string> hits;
  };
  // An endpoint that answers with a readable manifest ends the search, even when it has no entry
  // for the backend; a bad status, broken JSON or a failed fetch moves on to the next one.
  const Case cases[] = {
      {"first 404, second answers", {srv.url("/missing.json"), srv.url("/good.json")}, true, "", {"/missing.json", "/good.json"}},
      {"first answers without an entry: second not asked", {srv.url("/plain.json"), srv.url("/good.json")}, false, "", {"/plain.json"}},
      {"redirect followed", {srv.url("/redirect.json")}, true, "", {"/redirect.json", "/good.json"}},
      {"both fail: the last one's text",
       {srv.url("/broken.json"), srv.url("/error.json")}, std::nullopt,
       "All update endpoints failed. Last error: " + srv.url("/error.json") + " returned status: 500 Internal Server Error",
       {"/broken.json", "/error.json"}},
      {"unknown status", {srv.url("/odd.json")}, std::nullopt,
       "All update endpoints failed. Last error: " + srv.url("/odd.json") + " returned status: 599 <unknown status code>",
       {"/odd.json"}},
      {"cut-off JSON", {srv.url("/broken.json")}, std::nullopt,
       "All update endpoints failed. Last error: Failed to parse manifest from " + srv.url("/broken.json") + ": ", {"/broken.json"}},
      {"no connection", {closed}, std::nullopt, "All update endpoints failed. Last error: Failed to fetch " + closed + ": ", {}},
      {"over the time limit", {srv.url("/slow.json")}, std::nullopt,
       "All update endpoints failed. Last error: Failed to fetch " + srv.url("/slow.json") + ": ", {"/slow.json"}},
  };
  // The server's list of hits grows over the whole table, so its length before the check marks
  // where this case's requests begin.
  for (const auto& c : cases) {
    const auto before = srv.hits().size();
    // 3 s stands for the 15 s limit: only the slow endpoint (10 s before its answer) reaches it.
    const auto got = check_heavy_update(UpdateTransport{c.endpoints, true}, "1.0.0", 3000ms);
    std::vector<std::string> hits = srv.hits();
    hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(hits, c.hits) << c.name;
    // This asks whether a value is present, not whether it is true: a case expecting false still
    // belongs to the successful branch.
    if (c.available) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error_text();
      EXPECT_EQ(got->available, *c.available) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      // Only the start of the text is compared, because some expected texts stop at ": ", where
      // the cause's own wording follows.
      EXPECT_EQ(got.error_text().rfind(c.error, 0), 0u) << c.name << ": " << got.error_text();
    }
  }
  // The loop looks at availability alone; here the notes must survive without a backend entry, and
  // the new version must stay empty.
  const auto plain = check_heavy_update(UpdateTransport{{srv.url("/plain.json")}, true}, "1.0.0", 1500ms);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->notes, "plain");
  EXPECT_EQ(plain->new_version, std::nullopt);
}

TEST(Check, PlainHttpIsRefusedWithoutTheTestTransport) {
  // The body "{}" would count as an answer without an entry, so a request that got through would
  // make the check succeed.
  LoopbackServer srv({{"/good.json", {200, "{}"}}});
  const auto got = check_heavy_update(UpdateTransport{{srv.url("/good.json"), "ftp://example.invalid/x"}, false}, "1.0.0", 1500ms);
  ASSERT_FALSE(got.ok());
  // The text names the last endpoint only, so the refusal of the http address has to be shown by
  // the server's empty list of hits.
  EXPECT_EQ(got.error_text(),
            "All update endpoints failed. Last error: Failed to fetch ftp://example.invalid/x: Update addresses must use "
            "https: ftp://example.invalid/x");
  EXPECT_TRUE(srv.hits().empty()) << "nothing was asked of the http server";
}

TEST(Check, ALargeManifestIsRefused) {
  // Brackets around the padding make this valid JSON two bytes over the limit, so its size is the
  // only reason to refuse it.
  LoopbackServer srv({{"/big.json", {200, "[" + std::string(kMaxManifestBytes, ' ') + "]"}}});
  const auto got = check_heavy_update(UpdateTransport{{srv.url("/big.json")}, true}, "1.0.0", 5000ms);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error_text().find("larger than"), std::string::npos) << got.error_text();
}

}  // namespace
}  // namespace updates
