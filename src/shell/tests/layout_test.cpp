// The folder rules of the shell's code, read from the sources: the layers below the features
// include only themselves and the layers below them, so that no feature becomes part of them. The
// dispatch framework (shell/dispatch) runs the rows the features declare; it never includes a
// feature, the shell's own commands or the table the program composes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FolderRule {
  const char* folder;                  // under src/, tests/ folders left out
  std::vector<std::string> may_include;  // include prefixes, "<folder>/"
};

const FolderRule kRules[] = {
    {"platform", {"platform/"}},
    {"model", {"model/", "platform/"}},
    {"bridge", {"bridge/", "platform/"}},
    {"shell/dispatch", {"shell/dispatch/", "platform/", "bridge/", "model/"}},
};

// "<file> -> <include>" for every include of the folder's sources outside its rule.
std::vector<std::string> wrong_includes(const fs::path& src, const FolderRule& rule) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> wrong;
  const fs::path root = src / rule.folder;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "tests") {
      it.disable_recursion_pending();
      continue;
    }
    const auto ext = it->path().extension();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      bool allowed = false;
      for (const auto& prefix : rule.may_include) allowed = allowed || target.starts_with(prefix);
      if (!allowed) wrong.push_back(fs::relative(it->path(), src).generic_string() + " -> " + target);
    }
  }
  return wrong;
}

TEST(Layout, TheLayersBelowTheFeaturesIncludeNoFeature) {
  const fs::path src = fs::path(VELMS_SOURCE_DIR) / "src";
  for (const auto& rule : kRules) {
    ASSERT_TRUE(fs::is_directory(src / rule.folder)) << rule.folder;
    EXPECT_EQ(wrong_includes(src, rule), std::vector<std::string>{}) << rule.folder;
  }
}

}  // namespace
