#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/access.hpp"
#include "config/embedded.hpp"
#include "config/security.hpp"
#include "config/updater_settings.hpp"
#include "platform/plugins/serving.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Calls each callback before returning, so a dialog command is finished within the message that
// started it. The open dialog answers with whatever a test has put in pick, which is empty at
// first; saving counts as cancelled and a message as confirmed.
class NoDialogs : public DialogBackend {
 public:
  std::vector<std::string> pick;
  void open(const OpenDialogRequest&, std::function<void(std::vector<std::string>)> done) override { done(pick); }
  void save(const SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void message(const MessageDialogRequest&, std::function<void(bool)> done) override { done(true); }
};

// The adapter's view of the platform layer: requests in, responses and scripts out.
class ServingTest : public ::testing::Test {
 protected:
  ServingTest() : root_(fs::temp_directory_path() / ("velms-serving-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "home/.ssh");
    fs::create_directories(root_ / "pictures");
    std::ofstream(root_ / "home/.ssh/id_rsa") << "secret";
    std::ofstream(root_ / "pictures/avatar.png") << "\x89PNG1234";
    ServingConfig config;
    // The local variable shares its name with the namespace, but a name before :: is looked up
    // only among namespaces, types and templates, so both can be used side by side. The first
    // three settings are addresses, not copies, so what they point to must outlive the Serving
    // object.
    config.assets = &config::embedded_assets();
    config.policy = &config::security_policy();
    config.access = &config::access_table();
    config.updater = config::updater_settings();
    config.product_name = "Velms";
    config.current_version = "0.9.5";
    config.names = config::page_names();
    // The data and res folders are named here but not created; the tests only work with their
    // paths.
    config.folders.folders = {{"HOME", (root_ / "home").string()}, {"APPDATA", (root_ / "data").string()},
                              {"APPLOCALDATA", (root_ / "data").string()}, {"RESOURCE", (root_ / "res").string()}};
    ServingSeams seams;
    // The callbacks hold this, and two of them append to members of the fixture. Those members are
    // declared before serving_ and so are destroyed after it.
    seams.scripts = [this](const std::string& w, std::string s) { scripts_.emplace_back(w, std::move(s)); };
    seams.dialogs = dialogs_;
    seams.process = ProcessControl{[](int) {}, {}};
    seams.open = [this](const std::string& t) { opened_.push_back(t); return Status{}; };
    // Work is run in place instead of on another thread, which is why no test waits before it
    // reads scripts_ or opened_.
    seams.spawn = run_inline;
    serving_ = std::make_unique<Serving>(std::move(config), std::move(seams));
    // Returning false tells that the command is not one of the program's own. For a known command
    // the answer goes through the resolver, and true reports it as handled.
    serving_->set_command_handler([](Invocation&& inv) {
      if (inv.command != "get_app_version") return false;
      inv.resolver.resolve("0.9.5");
      return true;
    });
  }
  ~ServingTest() override { fs::remove_all(root_); }
  // The check for an empty list is needed because back() on an empty vector is undefined.
  std::string last_script() const { return scripts_.empty() ? "" : scripts_.back().second; }

  fs::path root_;
  std::shared_ptr<NoDialogs> dialogs_ = std::make_shared<NoDialogs>();
  std::vector<std::pair<std::string, std::string>> scripts_;
  std::vector<std::string> opened_;
  std::unique_ptr<Serving> serving_;
};

TEST_F(ServingTest, PagesCarryThePolicyWithTheBridgeHash) {
  const auto main = serving_->handle_app(ServeRequest{"app://localhost/", "GET", {}});
  ASSERT_EQ(main.status, 200);
  const auto* csp = main.header("Content-Security-Policy");
  ASSERT_NE(csp, nullptr);
  const auto hashes = config::embedded_assets().script_hashes("/index.html");
  ASSERT_FALSE(hashes.empty());
  // The page's first script hash has to follow 'self' directly, so the order of the sources is
  // part of what is checked.
  EXPECT_NE(csp->find("script-src 'self' " + hashes.front()), std::string::npos) << *csp;
  EXPECT_NE(csp->find("connect-src 'self' https: wss:"), std::string::npos);

  const auto splash = serving_->handle_app(ServeRequest{"app://localhost/splashscreen", "GET", {}});
  ASSERT_EQ(splash.status, 200);
  EXPECT_EQ(splash.body.find("__VELMS_STYLE_NONCE__"), std::string::npos);
  // Asking for the same page twice must give two different policies, because the style nonce is
  // made anew for each answer.
  const auto again = serving_->handle_app(ServeRequest{"app://localhost/splashscreen", "GET", {}});
  EXPECT_NE(*splash.header("Content-Security-Policy"), *again.header("Content-Security-Policy"));
}

TEST_F(ServingTest, MessagesCommandsAndEvents) {
  EXPECT_NE(serving_->page_script("main").find(R"(("main",{"bridge":"__VELMS__","channel":"velms"});)"),
            std::string::npos);
  serving_->on_page_message("main", "app://localhost/", R"({"id":1,"cmd":"get_app_version","args":{}})");
  // An answer is a triple of the message id, a success flag, and the value or the error text.
  EXPECT_EQ(last_script(), R"(window.__VELMS__._deliver([[1,true,"0.9.5"]]))");
  // The access table is per window: the visualizer may not open a dialog, and the refusal comes
  // back as an ordinary failed answer under the same id.
  serving_->on_page_message("visualizer", "app://localhost/visualizer", R"({"id":2,"cmd":"plugin:dialog|open"})");
  EXPECT_EQ(last_script(),
            R"(window.__VELMS__._deliver([[2,false,"Command plugin:dialog|open not allowed by ACL"]]))");
  serving_->on_page_message("main", "app://localhost/", R"({"id":3,"cmd":"plugin:shell|open","args":{"path":"https://velms.app"}})");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://velms.app"});

  serving_->on_page_message("main", "app://localhost/",
                            R"({"id":4,"cmd":"plugin:event|listen","args":{"event":"window:close-requested","handler":7}})");
  EXPECT_TRUE(serving_->listens("main", "window:close-requested"));
  // An event is told from an answer by its first element, a list of handler ids instead of one
  // message id. Handler 7 was registered by the listen message above, and the null payload arrives
  // as null.
  ASSERT_TRUE(serving_->events().emit_to("main", "window:close-requested", nullptr).ok());
  EXPECT_EQ(scripts_.back(), (std::pair<std::string, std::string>{
                                 "main", R"(window.__VELMS__._deliver([[[7],"window:close-requested",null]]))"}));
  // A page that is gone takes its listeners with it, so its old handler ids are not called in the
  // page that follows.
  serving_->page_gone("main");
  EXPECT_FALSE(serving_->listens("main", "window:close-requested"));
}

TEST_F(ServingTest, AssetsAndPickedFiles) {
  auto asset = [&](const fs::path& p) {
    std::string enc = "asset://localhost/";
    // Only slashes are encoded, which is enough for paths made of plain characters. Both branches
    // build a string so that the conditional has one type.
    for (char c : p.string()) enc += c == '/' ? std::string("%2F") : std::string(1, c);
    return serving_->handle_asset(ServeRequest{enc, "GET", {}});
  };
  EXPECT_EQ(asset(root_ / "pictures/avatar.png").status, 200);
  EXPECT_EQ(asset(root_ / "home/.ssh/id_rsa").status, 403);
  EXPECT_EQ(asset(root_ / "pictures/none.png").status, 404);

  const std::string pic = (root_ / "pictures/avatar.png").string();
  // Assets and file commands have separate scopes: the same picture that was just served as an
  // asset is forbidden to read_file until the user has picked it.
  serving_->on_page_message("main", "app://localhost/", R"({"id":1,"cmd":"plugin:fs|read_file","args":{"path":")" + pic + "\"}}");
  EXPECT_NE(last_script().find("forbidden path"), std::string::npos);
  // Setting the pick changes nothing by itself; the path joins the scope when the open command
  // below delivers it. The read then succeeds, with the file's 8 bytes as 12 base64 characters.
  dialogs_->pick = {pic};
  serving_->on_page_message("main", "app://localhost/", R"({"id":2,"cmd":"plugin:dialog|open","args":{}})");
  serving_->on_page_message("main", "app://localhost/", R"({"id":3,"cmd":"plugin:fs|read_file","args":{"path":")" + pic + "\"}}");
  EXPECT_EQ(last_script(), R"(window.__VELMS__._deliver([[3,true,"iVBORzEyMzQ="]]))");
}

TEST_F(ServingTest, CoreCommandsWithoutWindows) {
  struct Case { const char* window; const char* message; std::string answer; };
  const std::string data = (root_ / "data").string();
  // The relative path a/../b.txt is resolved by its text to b.txt in the data folder, though
  // neither exists. An absolute path is refused, since it would replace the folder instead of
  // extending it. Commands that need no arguments work without args.
  const Case cases[] = {
      {"main", R"({"id":1,"cmd":"plugin:app|version"})", R"(1,true,"0.9.5")"},
      {"visualizer", R"({"id":2,"cmd":"plugin:app|name"})", R"(2,true,"Velms")"},
      {"main", R"({"id":3,"cmd":"plugin:path|resolve_directory","args":{"directory":"AppLocalData","path":"a/../b.txt"}})",
       "3,true,\"" + data + "/b.txt\""},
      {"main", R"({"id":4,"cmd":"plugin:path|resolve_directory","args":{"directory":"Nowhere"}})",
       R"(4,false,"Unknown folder Nowhere")"},
      {"main", R"({"id":5,"cmd":"plugin:path|resolve_directory","args":{"directory":"Home","path":"/etc"}})",
       R"(5,false,"invalid args `path` for command `resolve_directory`")"},
      {"splashscreen", R"({"id":6,"cmd":"plugin:app|version"})",
       R"(6,false,"Command plugin:app|version not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    serving_->on_page_message(c.window, "app://localhost/", c.message);
    // Each row has its own id, so a script left from the row before cannot pass as this row's
    // answer.
    EXPECT_EQ(last_script(), "window.__VELMS__._deliver([[" + c.answer + "]])") << c.message;
  }
}

// Checks that the object passes on the same verdicts for the main frame as the free function.
TEST_F(ServingTest, Navigation) {
  EXPECT_EQ(serving_->decide_navigation("app://localhost/visualizer", true), NavigationVerdict::allow);
  EXPECT_EQ(serving_->decide_navigation("https://example.com/", true), NavigationVerdict::refuse);
}

}  // namespace
}  // namespace platform
