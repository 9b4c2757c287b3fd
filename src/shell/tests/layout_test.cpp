// The folder rules of the shell's code, read from the sources: the layers below the features
// include only themselves and the layers below them, so that no feature becomes part of them. The
// dispatch framework (dispatch/) runs the rows the features declare; it never includes a
// feature, the shell's own commands or the table the program composes. Inside the platform the
// layers point one way (core below everything, gtk above everything). A feature includes another
// feature only through a listed edge, and none includes the shell that composes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct FolderRule {
  const char* folder;                    // under src/, tests/ folders left out
  std::vector<std::string> may_include;  // include prefixes, "<folder>/"
};

const FolderRule kRules[] = {
    {"platform/core", {"platform/core/"}},
    {"platform/runtime", {"platform/runtime/", "platform/core/"}},
    {"platform/serving", {"platform/serving/", "platform/core/"}},
    {"platform/plugins", {"platform/plugins/", "platform/core/", "platform/runtime/", "platform/serving/"}},
    {"platform/gtk", {"platform/gtk/", "platform/core/", "platform/runtime/", "platform/serving/", "platform/plugins/"}},
    {"model", {"model/", "platform/"}},
    {"bridge", {"bridge/", "platform/"}},
    {"dispatch", {"dispatch/", "platform/", "bridge/", "model/"}},
};

// The features, and the only includes from one feature into another (its tests included).
const std::vector<std::string> kFeatures = {"agents",  "conversations", "memory", "relationships", "voice", "models",
                                            "accounts", "preferences",  "wallet", "games",         "updates"};
const std::vector<std::pair<std::string, std::string>> kFeatureEdges = {{"wallet", "agents"}};

// What a feature's code (its tests left out) may include besides the features: the layers below
// it, never the shell that composes the features.
const std::vector<std::string> kBelowFeatures = {"dispatch/", "bridge/", "model/", "config/", "platform/"};
FolderRule feature_rule(const char* feature) {
  FolderRule rule{feature, kBelowFeatures};
  for (const auto& f : kFeatures) rule.may_include.push_back(f + "/");
  return rule;
}

// Calls `seen(file, include)` for every quoted include of the folder's C++ sources; with
// skip_tests, tests/ folders are left out.
void each_include(const fs::path& src, const std::string& folder, bool skip_tests,
                  const std::function<void(const std::string&, const std::string&)>& seen) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const fs::path root = src / folder;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (skip_tests && it->is_directory() && it->path().filename() == "tests") {
      it.disable_recursion_pending();
      continue;
    }
    const auto ext = it->path().extension();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include)) seen(fs::relative(it->path(), src).generic_string(), m[1]);
    }
  }
}

// "<file> -> <include>" for every include of the folder's sources outside its rule.
std::vector<std::string> wrong_includes(const fs::path& src, const FolderRule& rule) {
  std::vector<std::string> wrong;
  each_include(src, rule.folder, true, [&](const std::string& file, const std::string& target) {
    const bool allowed = std::any_of(rule.may_include.begin(), rule.may_include.end(),
                                     [&](const std::string& prefix) { return target.starts_with(prefix); });
    if (!allowed) wrong.push_back(file + " -> " + target);
  });
  return wrong;
}

// "<file> -> <include>" for every include of one feature's file into another feature outside the
// listed edges.
std::vector<std::string> wrong_feature_includes(const fs::path& src, const std::vector<std::string>& features,
                                                const std::vector<std::pair<std::string, std::string>>& edges) {
  std::vector<std::string> wrong;
  for (const auto& from : features) {
    if (!fs::is_directory(src / from)) continue;
    each_include(src, from, false, [&](const std::string& file, const std::string& target) {
      for (const auto& to : features) {
        if (to == from || !target.starts_with(to + "/")) continue;
        if (std::find(edges.begin(), edges.end(), std::pair(from, to)) == edges.end()) {
          wrong.push_back(file + " -> " + target);
        }
      }
    });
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

TEST(Layout, AFeatureIncludesAnotherOnlyThroughAListedEdge) {
  const fs::path src = fs::path(VELMS_SOURCE_DIR) / "src";
  for (const auto& feature : kFeatures) ASSERT_TRUE(fs::is_directory(src / feature)) << feature;
  EXPECT_EQ(wrong_feature_includes(src, kFeatures, kFeatureEdges), std::vector<std::string>{});
}

TEST(Layout, AFeatureUsesOnlyTheLayersBelowIt) {
  const fs::path src = fs::path(VELMS_SOURCE_DIR) / "src";
  for (const auto& feature : kFeatures) {
    EXPECT_EQ(wrong_includes(src, feature_rule(feature.c_str())), std::vector<std::string>{}) << feature;
  }
}

// The rules against a small tree that breaks each of them once.
TEST(Layout, TheRulesFindAWrongIncludeInATree) {
  const fs::path src = fs::temp_directory_path() / ("velms-layout-" + std::to_string(std::random_device{}()));
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } removed{src};
  auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((src / file).parent_path());
    std::ofstream(src / file) << text;
  };
  write("platform/core/app.cpp", "#include \"platform/core/app.hpp\"\n#include \"platform/gtk/gtk_adapter.hpp\"\n");
  write("platform/gtk/gtk_adapter.cpp", "#include \"platform/core/app.hpp\"\n");
  write("platform/core/tests/app_test.cpp", "#include \"platform/gtk/gtk_adapter.hpp\"\n");
  write("wallet/rows.cpp", "#include \"agents/rows.hpp\"\n#include \"dispatch/rows.hpp\"\n");
  write("agents/rows.cpp", "  #  include \"wallet/rows.hpp\"\n#include <wallet/ignored.hpp>\n");
  write("agents/tests/rows_test.cpp", "#include \"memory/records.hpp\"\n#include \"agents_fixture.hpp\"\n");
  write("games/commands.cpp", "#include \"dispatch/rows.hpp\"\n#include \"shell/commands/table.hpp\"\n");

  EXPECT_EQ(wrong_includes(src, kRules[0]), (std::vector<std::string>{"platform/core/app.cpp -> platform/gtk/gtk_adapter.hpp"}));
  EXPECT_EQ(wrong_includes(src, kRules[4]), std::vector<std::string>{});
  EXPECT_EQ(wrong_includes(src, feature_rule("games")), (std::vector<std::string>{"games/commands.cpp -> shell/commands/table.hpp"}));
  EXPECT_EQ(wrong_includes(src, feature_rule("wallet")), std::vector<std::string>{});
  auto found = wrong_feature_includes(src, kFeatures, kFeatureEdges);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"agents/rows.cpp -> wallet/rows.hpp",
                                             "agents/tests/rows_test.cpp -> memory/records.hpp"}));
}

}  // namespace
