// The diagnostics report against fixture program folders.

#include <gtest/gtest.h>

#include "bridge/diagnostics.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The launcher can start nothing, so what a report says must come from the folders alone. The
// program path need not exist: the tests pass one without creating it.
Host fixture_host(const fs::path& program, std::optional<fs::path> cwd) {
  return testing::make_host(program, std::move(cwd), std::make_shared<testing::FakeLauncher>(std::vector<std::string>{}));
}

// Keeps the order in which the object iterates and does not sort, since a caller checks that
// order.
std::vector<std::string> keys_of(const json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(BackendDiagnostics, PackagedBackendInItsFolder) {
  TempDir dir;
  // The size comes back as file_size, and it must stay large enough not to count as a placeholder,
  // as 1024 bytes do in a later test.
  const auto exe = dir.write_file("velms-backend/velms-backend", 4096);
  const auto report = backend_diagnostics(fixture_host(dir.path() / "velms", dir.path() / "elsewhere"));
  const std::string d = display_path(dir.path());
  // The whole object is compared, so an added key fails the test as surely as a missing one. The
  // one entry in paths_checked shows that the search ends at its first hit.
  const json expected = {
      {"arch", "x86_64"},
      {"backend_found", true},
      {"backend_path", display_path(exe)},
      {"current_dir", d + "/elsewhere"},
      {"exe_dir", d},
      {"exe_path", d + "/velms"},
      {"file_size", 4096},
      {"is_dev_mode", false},
      {"is_file", true},
      {"os", "linux"},
      {"paths_checked", {display_path(exe) + " (exists: true)"}},
      {"project_path", d},  // the program's folder when the packaged backend exists
      {"sidecar_name", "velms-backend"},
  };
  EXPECT_EQ(report, expected);
  // Written in ascending byte order of the keys.
  EXPECT_EQ(report.dump().substr(0, 27), R"({"arch":"x86_64","backend_f)");
  // The prefix above reaches only into the second key; this covers the rest.
  auto keys = keys_of(report);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(BackendDiagnostics, NothingFoundBesideTheProgram) {
  TempDir dir;
  // The file matters only for the folders made with it: the walk up starts in work and ends at its
  // parent.
  dir.write_file("src/Velms/work/notes.txt", 1);
  const auto report = backend_diagnostics(fixture_host(dir.path() / "bin" / "velms", dir.path() / "src/Velms/work"));
  const std::string bin = display_path(dir.path() / "bin");
  EXPECT_EQ(report.at("backend_found"), false);
  // The path stays in the report as null, while the keys describing the file are left out.
  EXPECT_TRUE(report.at("backend_path").is_null());
  EXPECT_FALSE(report.contains("file_size"));
  EXPECT_FALSE(report.contains("is_file"));
  // The folder form is tried before the bare file. The outer parentheses keep the macro from
  // splitting its arguments at the comma within the braces.
  EXPECT_EQ(report.at("paths_checked"), (json{bin + "/velms-backend/velms-backend (exists: false)",
                                               bin + "/velms-backend (exists: false)"}));
  EXPECT_EQ(report.at("project_path"), display_path(dir.path() / "src/Velms"));  // found by the walk up
}

TEST(BackendDiagnostics, APlaceholderBesideTheProgramIsSkipped) {
  TempDir dir;
  dir.write_file("velms-backend", 1024);
  const auto report = backend_diagnostics(fixture_host(dir.path() / "velms", dir.path()));
  const std::string d = display_path(dir.path());
  EXPECT_EQ(report.at("backend_found"), false);
  // Two candidates give three entries: the small file is listed as existing, then again with the
  // reason it was passed over.
  EXPECT_EQ(report.at("paths_checked"), (json{d + "/velms-backend/velms-backend (exists: false)",
                                               d + "/velms-backend (exists: true)",
                                               d + "/velms-backend (skipped: file too small, likely placeholder)"}));
  EXPECT_FALSE(report.contains("file_size"));
}

TEST(BackendDiagnostics, UnknownProgramAndWorkingFolder) {
  Host h = testing::make_host(std::nullopt, std::nullopt, std::make_shared<testing::FakeLauncher>(std::vector<std::string>{}));
  const auto report = backend_diagnostics(h);
  // An unknown program gives empty strings, whereas an unknown working folder drops its key.
  EXPECT_EQ(report.at("exe_path"), "");
  EXPECT_EQ(report.at("exe_dir"), "");
  // With no program folder there is nowhere to look, and the list is empty rather than absent.
  EXPECT_EQ(report.at("paths_checked"), json::array());
  EXPECT_FALSE(report.contains("current_dir"));
  EXPECT_EQ(report.at("backend_found"), false);
}

}  // namespace
}  // namespace bridge
