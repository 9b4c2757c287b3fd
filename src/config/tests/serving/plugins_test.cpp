#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <filesystem>
#include <fstream>

#include <sodium.h>

#include "config/access.hpp"
#include "config/updater_settings.hpp"
#include "platform/plugins/plugin_dialog.hpp"
#include "platform/plugins/plugin_fs.hpp"
#include "platform/plugins/plugin_opener.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/core/utf8.hpp"
#include "platform/plugins/plugin_shell.hpp"
#include "platform/runtime/durable_file.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;

TEST(ShellOpen, UrlCheckAsTheTableOfCases) {
  struct Case { const char* target; bool allowed; };
  const Case cases[] = {
      {"https://ab", true},          {"https://example.com/x", true}, {"http://ab", true},
      {"mailto:ab", true},           {"mailto:someone@example.com", true}, {"tel:12", true},
      {"https://a", false},          {"mailto:a", false},             {"https://", false},
      {"file:///etc/passwd", false}, {"/home/u/file.txt", false},     {"ftp://example.com", false},
      {" https://ab", false},        {"HTTPS://ab", false},           {"javascript:alert(1)", false},
      {"https://-x", false},
  };
  std::vector<std::string> opened;
  const ShellPlugin shell([&](const std::string& t) { opened.push_back(t); return Status{}; });
  for (const auto& c : cases) {
    opened.clear();
    const auto st = shell.open(c.target);
    EXPECT_EQ(st.ok(), c.allowed) << c.target;
    EXPECT_EQ(opened.size(), c.allowed ? 1u : 0u) << c.target;
    if (!st.ok()) {
      EXPECT_EQ(st.error_text(),
                R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    }
  }
}

TEST(OpenerOpen, UrlScopeAsTheTableOfCases) {
  struct Case { const char* url; bool allowed; };
  const Case cases[] = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true}, {"mailto:a@b.c", true},
      {"tel:+4912345", true},             {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.com", false},       {"app://localhost/", false},    {"xhttps://x", false},
  };
  std::vector<std::string> opened;
  const OpenerPlugin opener(config::access_table().global_scopes.at("opener"),
                            [&](const std::string& t) { opened.push_back(t); return Status{}; });
  for (const auto& c : cases) {
    const auto st = opener.open_url(c.url);
    EXPECT_EQ(st.ok(), c.allowed) << c.url;
    if (!st.ok()) {
      EXPECT_EQ(st.error_text(), std::string("Not allowed to open url ") + c.url);
    }
  }
  EXPECT_EQ(opened.size(), 4u);
}

// The dialogs as the user answers them.
class FakeDialogs : public DialogBackend {
 public:
  std::vector<std::string> next_pick;
  std::optional<std::string> next_save;
  bool next_accept = true;
  std::vector<MessageDialogRequest> messages;
  std::vector<OpenDialogRequest> opens;
  void open(const OpenDialogRequest& r, std::function<void(std::vector<std::string>)> done) override {
    opens.push_back(r);
    done(next_pick);
  }
  void save(const SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) override {
    done(next_save);
  }
  void message(const MessageDialogRequest& r, std::function<void(bool)> done) override {
    messages.push_back(r);
    done(next_accept);
  }
};

class PluginTest : public ::testing::Test {
 protected:
  PluginTest()
      : root_(fs::temp_directory_path() / ("velms-plugins-" + std::to_string(::getpid()))),
        vars_(make_vars(root_)),
        fs_scope_(config::access_table().global_scopes.at("fs"), vars_),
        asset_scope_(platform::ScopePatterns{{"$APPDATA/**"}, {}}, vars_),
        pipeline_(config::access_table(), [this](const std::string& w, std::string s) { scripts_.emplace_back(w, s); }),
        dialogs_(std::make_shared<FakeDialogs>()),
        dialog_(dialogs_, fs_scope_, asset_scope_),
        files_(fs_scope_, run_inline) {
    dialog_.register_commands(pipeline_);
    files_.register_commands(pipeline_);
  }
  static PathVars make_vars(const fs::path& root) {
    fs::remove_all(root);
    for (const char* d : {"home/.ssh", "data/velms", "docs/sub"}) fs::create_directories(root / d);
    std::ofstream(root / "docs/attachment.txt") << "hello";
    std::ofstream(root / "docs/sub/deep.txt") << "deep";
    std::ofstream(root / "home/.ssh/id_rsa") << "secret";
    PathVars v;
    v.folders = {{"HOME", (root / "home").string()},
                 {"APPDATA", (root / "data/velms").string()},
                 {"APPLOCALDATA", (root / "data/velms").string()}};
    return v;
  }
  ~PluginTest() override { fs::remove_all(root_); }
  std::string p(const char* rel) const { return (root_ / rel).string(); }
  // The last answer script for the call, as "ok:value" or "err:text".
  std::string call(const char* window, const char* cmd, json args) {
    scripts_.clear();
    pipeline_.invoke(PageCall{window, "app://localhost/", 1, cmd, std::move(args)});
    EXPECT_EQ(scripts_.size(), 1u) << cmd;
    if (scripts_.empty()) return "";
    const std::string& s = scripts_.back().second;
    const std::string head = "window.__BRIDGE__._deliver(";
    const json parts = json::parse(s.substr(head.size(), s.size() - head.size() - 1)).at(0);
    return (parts[1].get<bool>() ? "ok:" : "err:") + (parts[2].is_string() ? parts[2].get<std::string>() : parts[2].dump());
  }

  fs::path root_;
  PathVars vars_;
  PathScope fs_scope_;
  PathScope asset_scope_;
  std::vector<std::pair<std::string, std::string>> scripts_;
  CommandPipeline pipeline_;
  std::shared_ptr<FakeDialogs> dialogs_;
  DialogPlugin dialog_;
  FsPlugin files_;
};

TEST_F(PluginTest, FileSystemScopeGrowsWithDialogPicks) {
  const std::string attachment = p("docs/attachment.txt");
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", attachment}}), "err:forbidden path: " + attachment);
  EXPECT_FALSE(asset_scope_.is_allowed(attachment));

  dialogs_->next_pick = {attachment};
  EXPECT_EQ(call("main", "plugin:dialog|open", {{"options", {{"filters", {{{"name", "Text"}, {"extensions", {"txt"}}}}}}}}),
            "ok:" + attachment);
  EXPECT_EQ(dialogs_->opens.back().filters, (std::vector<FileFilter>{{"Text", {"txt"}}}));
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", attachment}}), "ok:aGVsbG8=");
  EXPECT_TRUE(asset_scope_.is_allowed(attachment));
  // Only that file: its neighbours stay outside.
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", p("docs/sub/deep.txt")}}),
            "err:forbidden path: " + p("docs/sub/deep.txt"));

  dialogs_->next_pick = {p("docs")};
  EXPECT_EQ(call("main", "plugin:dialog|open", {{"directory", true}, {"recursive", true}, {"multiple", true}}),
            "ok:[\"" + p("docs") + "\"]");
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", p("docs/sub/deep.txt")}}), "ok:ZGVlcA==");

  dialogs_->next_pick = {p("home")};
  EXPECT_EQ(call("main", "plugin:dialog|open", {{"directory", true}, {"recursive", true}}), "ok:" + p("home"));
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", p("home/.ssh/id_rsa")}}),
            "err:forbidden path: " + p("home/.ssh/id_rsa"));

  dialogs_->next_pick = {};
  EXPECT_EQ(call("main", "plugin:dialog|open", json::object()), "ok:null");
}

// Revealing a file opens its folder in the file manager: only for files of the file plugin's scope,
// which denies ~/.ssh; a picked file is revealed like any other file of the scope.
TEST_F(PluginTest, RevealItemInDirAppliesTheFileScope) {
  std::vector<std::string> opened;
  const OpenerPlugin opener(config::access_table().global_scopes.at("opener"),
                            [&](const std::string& t) { opened.push_back(t); return Status{}; }, &fs_scope_);
  opener.register_commands(pipeline_);
  std::ofstream(root_ / "data/velms/notes.txt") << "n";
  std::ofstream(root_ / "home/notes.txt") << "n";
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {p("home/.ssh/id_rsa"), "err:forbidden path: " + p("home/.ssh/id_rsa")},
      {p("home/.ssh"), "err:forbidden path: " + p("home/.ssh")},
      {p("home/../home/.ssh/id_rsa"), "err:forbidden path: " + p("home/../home/.ssh/id_rsa")},
      {p("docs/attachment.txt"), "err:forbidden path: " + p("docs/attachment.txt")},  // not picked yet
      {p("home/notes.txt"), "err:forbidden path: " + p("home/notes.txt")},  // the home folder is not in the scope
      {"data/velms/notes.txt", "err:forbidden path: data/velms/notes.txt"},
      {p("data/velms/none.txt"), "err:Cannot reveal " + p("data/velms/none.txt") + ": no such file"},
      {p("data/velms/notes.txt"), "ok:null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir", {{"path", c.path}}), c.answer) << c.path;
  EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir", {{"paths", {p("home/.ssh/id_rsa")}}}),
            "err:forbidden path: " + p("home/.ssh/id_rsa"));
  EXPECT_EQ(opened, (std::vector<std::string>{p("data/velms")}));

  dialogs_->next_pick = {p("docs/attachment.txt")};
  ASSERT_EQ(call("main", "plugin:dialog|open", json::object()), "ok:" + p("docs/attachment.txt"));
  EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir", {{"path", p("docs/attachment.txt")}}), "ok:null");
  EXPECT_EQ(opened.back(), p("docs"));
  dialogs_->next_pick = {p("home")};
  ASSERT_EQ(call("main", "plugin:dialog|open", {{"directory", true}, {"recursive", true}}), "ok:" + p("home"));
  EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir", {{"path", p("home/notes.txt")}}), "ok:null");
  EXPECT_EQ(call("main", "plugin:opener|reveal_item_in_dir", {{"path", p("home/.ssh/id_rsa")}}),
            "err:forbidden path: " + p("home/.ssh/id_rsa"));
  // Without a file scope nothing is revealed.
  EXPECT_EQ(OpenerPlugin(ScopePatterns{}, [](const std::string&) { return Status{}; }).reveal_item_in_dir(p("data/velms/notes.txt")).error_text(),
            "forbidden path: " + p("data/velms/notes.txt"));
}

TEST_F(PluginTest, WriteTextFileInTheDataFolder) {
  const std::string target = p("data/velms/settings.json");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", target}, {"contents", "{\"a\":1}"}}), "ok:null");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", target}, {"contents", "{\"a\":2}"}}), "ok:null");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file",
                 {{"path", target}, {"contents", "\n"}, {"options", {{"append", true}}}}),
            "ok:null");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"a\":2}\n");
  for (const auto& e : fs::directory_iterator(p("data/velms"))) EXPECT_EQ(e.path().filename(), "settings.json");

  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", p("docs/x.txt")}, {"contents", "x"}}),
            "err:forbidden path: " + p("docs/x.txt"));
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", p("data/velms/../../docs/x.txt")}, {"contents", "x"}}),
            "err:forbidden path: " + p("data/velms/../../docs/x.txt"));
  EXPECT_EQ(call("main", "plugin:fs|write_text_file",
                 {{"path", p("data/velms/new.txt")}, {"contents", "x"}, {"options", {{"create", false}}}}),
            "err:failed to write file " + p("data/velms/new.txt") + ": No such file or directory");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", "relative.txt"}, {"contents", "x"}}),
            "err:forbidden path: relative.txt");
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", target}}),
            "err:invalid args `contents` for command `write_text_file`");
}

// What the file plugin reads: a regular file only, at once and bounded, each refusal with its
// reason; text is answered as a string.
TEST_F(PluginTest, ReadsOnlyARegularFileAtOnceAndBounded) {
  const std::string dir = p("data/velms");
  std::ofstream(dir + "/records.json") << "[{\"txid\":\"\xC3\xA9\"}]";
  EXPECT_EQ(call("main", "plugin:fs|read_text_file", {{"path", dir + "/records.json"}}), "ok:[{\"txid\":\"\xC3\xA9\"}]");
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", dir + "/records.json"}}).substr(0, 11), "ok:W3sidHhp");
  std::ofstream(dir + "/latin1.txt") << "caf\xE9";
  EXPECT_EQ(call("main", "plugin:fs|read_text_file", {{"path", dir + "/latin1.txt"}}),
            "err:failed to read file " + dir + "/latin1.txt: it is not UTF-8 text");

  ASSERT_EQ(::mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string at = dir + "/sock.json";
    ASSERT_LT(at.size(), sizeof address.sun_path);
    std::copy(at.begin(), at.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  fs::create_directories(dir + "/folder.json");
  {
    std::ofstream huge(dir + "/huge.json");
  }
  fs::resize_file(dir + "/huge.json", FsPlugin::kMaxReadBytes + 1);  // sparse: no bytes written
  struct Case {
    const char* name;
    std::string why;
  };
  const Case cases[] = {
      {"fifo.json", "it is a FIFO, not a regular file"},
      {"sock.json", "it is a socket, not a regular file"},
      {"folder.json", "it is a folder, not a file"},
      {"huge.json", "it is 67108865 bytes, larger than 64 MiB"},
      {"none.json", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_text_file"}) {
      // A read that waits is ended by a writer opening the FIFO, and then fails the case.
      auto answer = std::async(std::launch::async, [&] { return call("main", command, {{"path", path}}); });
      if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << command << " " << c.name << " waited";
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      EXPECT_EQ(answer.get(), "err:failed to read file " + path + ": " + c.why) << command;
    }
  }
  ::close(sock);
}

// A file's bytes reach the page as base64 text, whatever they are: every byte value, none at all,
// and each length that ends in padding.
TEST_F(PluginTest, FileBytesReachThePageAsBase64) {
  const std::string dir = p("data/velms");
  std::string every(256, '\0');
  for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<char>(i);
  std::ofstream(dir + "/every.bin", std::ios::binary) << every;
  EXPECT_EQ(call("main", "plugin:fs|read_file", {{"path", dir + "/every.bin"}}),
            "ok:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==");

  unsigned seed = 85;
  for (const std::size_t length : {0u, 1u, 2u, 3u, 4u, 1000u, 65537u}) {
    std::string bytes(length, '\0');
    for (auto& b : bytes) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
    const std::string path = dir + "/random-" + std::to_string(length) + ".bin";
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string answer = call("main", "plugin:fs|read_file", {{"path", path}});
    ASSERT_EQ(answer.rfind("ok:", 0), 0u) << answer;
    const std::string text = answer.substr(3);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4) << length;
    std::string decoded(length + 3, '\0');
    std::size_t got = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
                                nullptr, &got, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0)
        << length;
    decoded.resize(got);
    EXPECT_EQ(decoded, bytes) << length;
  }
}

// One bound, checked on the file's size before the read: a file of the bound is read, one byte
// more is refused with the file's name and size (the program's own bound: the case "huge.json"
// above); the answer of a read at the bound is one the page takes.
TEST_F(PluginTest, AReadTakesUpToItsBoundAndNamesAFilePastItWithItsSize) {
  const std::string dir = p("data/velms");
  const auto sparse = [&](const std::string& name, std::uintmax_t size) {
    const std::string path = dir + "/" + name;
    { std::ofstream make(path); }
    fs::resize_file(path, size);  // no bytes written
    return path;
  };
  constexpr std::size_t kBound = std::size_t{1} << 20;
  const FsPlugin bounded(fs_scope_, run_inline, kBound);
  struct Case {
    std::uintmax_t size;
    std::string why;  // empty: read
  };
  const Case cases[] = {
      {kBound - 1, ""},
      {kBound, ""},
      {kBound + 1, "it is 1048577 bytes, larger than 1 MiB"},
      {kBound * 5, "it is 5242880 bytes, larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    const std::string path = sparse("sized.bin", c.size);
    const auto read = bounded.read_file(path);
    const auto text = bounded.read_text_file(path);
    if (c.why.empty()) {
      ASSERT_TRUE(read.ok()) << c.size << ": " << read.error_text();
      EXPECT_EQ(read->size(), c.size);
      EXPECT_TRUE(text.ok()) << c.size;
    } else {
      ASSERT_FALSE(read.ok()) << c.size;
      EXPECT_EQ(read.error_text(), "failed to read file " + path + ": " + c.why);
      ASSERT_FALSE(text.ok()) << c.size;
      EXPECT_EQ(text.error_text(), "failed to read file " + path + ": " + c.why);
    }
  }

  // At the bound the answer reaches the page whole (no "too large for the page"), with the
  // program's proportion of the two bounds (64 MiB read, 128 MiB answer; checked where they are
  // declared) at a 64th of their size.
  static_assert(FsPlugin::kMaxReadBytes * 2 == kMaxPageAnswerBytes);
  std::vector<std::string> delivered;
  CommandPipeline small(config::access_table(), [&](const std::string&, std::string s) { delivered.push_back(std::move(s)); });
  small.set_max_answer_bytes(2 * kBound);
  bounded.register_commands(small);
  const std::string at = sparse("at-bound.bin", kBound);
  small.invoke(PageCall{"main", "app://localhost/", 9, "plugin:fs|read_file", {{"path", at}}});
  ASSERT_EQ(delivered.size(), 1u);
  const std::string head = "window.__BRIDGE__._deliver([[9,true,\"";
  EXPECT_EQ(delivered.back().substr(0, head.size() + 8), head + "AAAAAAAA");
  EXPECT_EQ(delivered.back().size(), head.size() + (kBound + 2) / 3 * 4 + std::string("\"]])").size());
}

// Writes `unit` repeated (and cut) to `size` bytes to `path`; returns the text written.
std::string write_repeated(const std::string& path, const std::string& unit, std::size_t size) {
  std::string text = unit;
  while (text.size() * 2 <= size) text += text;
  text += text.substr(0, size - text.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return text;
}

// Text reaches the page as it is: a file within the read bound is answered whole, whatever its
// characters ("é" took three times its size escaped, and a 50 MiB file was read and then refused
// by the page's bound); one past the bound is refused before it is read, with its name and size.
TEST_F(PluginTest, ATextFileWithinTheReadBoundReachesThePageWholeWhateverItsCharacters) {
  const std::string dir = p("data/velms");
  constexpr std::size_t kBound = std::size_t{50} << 20;
  const FsPlugin bounded(fs_scope_, run_inline, kBound);
  std::vector<std::string> delivered;
  CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string s) { delivered.push_back(std::move(s)); });
  bounded.register_commands(pipeline);
  struct Case {
    const char* name;
    std::string unit;
    std::size_t size;
    bool read;
  };
  const Case cases[] = {
      {"e-acute, at the bound", "\xC3\xA9", kBound, true},
      {"e-acute, just under the bound", "\xC3\xA9", kBound - 2, true},
      {"e-acute, just over the bound", "\xC3\xA9", kBound + 2, false},
      {"ASCII, at the bound", "a", kBound, true},
      {"ASCII, just over the bound", "a", kBound + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/text.txt";
    const std::string text = write_repeated(path, c.unit, c.size);
    delivered.clear();
    pipeline.invoke(PageCall{"main", "app://localhost/", 4, "plugin:fs|read_text_file", {{"path", path}}});
    ASSERT_EQ(delivered.size(), 1u);
    const std::string head = "window.__BRIDGE__._deliver(";
    const std::string& script = delivered.back();
    if (c.read) {
      // The text as it is (neither "é" nor these letters need escaping): the answer is the
      // file's size and the call's few bytes.
      EXPECT_TRUE(script == head + "[[4,true,\"" + text + "\"]])") << script.substr(0, 200);
    } else {
      EXPECT_EQ(script, head + "[[4,false," +
                            json("failed to read file " + path + ": it is " + std::to_string(c.size) +
                                 " bytes, larger than 50 MiB")
                                .dump() +
                            "]])");
    }
  }
}

// The peak of a process's resident set since `reset_peak()` (VmHWM), in bytes.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// A size /proc/self/status gives in kB under `key` ("VmHWM:", "VmRSS:"), in bytes.
std::size_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}
std::size_t peak_resident_bytes() { return status_bytes("VmHWM:"); }
std::size_t resident_now() { return status_bytes("VmRSS:"); }
// The line a measuring child wrote to `fd`, once it has ended with code 0 (null, and a failure,
// when it ended otherwise).
json child_report(int fd, pid_t child) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the measuring child ended with status " << status;
    return nullptr;
  }
  return json::parse(got);
}

// A text read as the page's command makes its answer, in a child process of its own (so that
// nothing else the tests do counts): its memory peaks within four times the file whatever the
// text's bytes, or it is refused with the file named. Text that mostly needs six-byte escapes is
// refused before its answer is built; "é" and ASCII come whole.
TEST_F(PluginTest, ATextReadPeaksWithinFourTimesTheFileOrIsRefusedNamingIt) {
  const std::string dir = p("data/velms");
  const FsPlugin files(fs_scope_, run_inline);
  struct Case {
    const char* name;
    std::string unit;
    std::size_t size;
    bool read;  // false: refused
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const Case cases[] = {
      {"21 MiB of control characters", std::string("\x01\x1f", 2), 21 * kMiB, false},
      {"64 MiB of control characters", std::string("\x01\x1f", 2), 64 * kMiB, false},
      {"21 MiB of e-acute", "\xC3\xA9", 21 * kMiB, true},
      {"64 MiB of e-acute", "\xC3\xA9", 64 * kMiB, true},
      {"21 MiB of ASCII", "ab", 21 * kMiB, true},
      {"64 MiB of ASCII", "ab", 64 * kMiB, true},
      // Only two-byte escapes (quotes, line feeds): at most twice the file, still read.
      {"21 MiB of quotes and line feeds", "\"\n", 21 * kMiB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/text.txt";
    write_repeated(path, c.unit, c.size);  // the text itself is not kept
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      const std::size_t before = resident_now();
      reset_peak();
      const auto answer = files.read_text_answer(path);
      const std::size_t peak = peak_resident_bytes();
      const std::string line = json{{"grew", peak > before ? peak - before : 0},
                                    {"answer", answer.ok() ? answer->size() : 0},
                                    {"ok", answer.ok()},
                                    {"error", answer.ok() ? "" : answer.error_text()}}
                                   .dump();
      (void)!::write(report[1], line.data(), line.size());
      ::_exit(0);
    }
    ::close(report[1]);
    const json r = child_report(report[0], child);
    ASSERT_FALSE(r.is_null());
    EXPECT_LE(r["grew"].get<std::size_t>(), 4 * c.size) << r.dump();
    EXPECT_EQ(r["ok"].get<bool>(), c.read) << r.dump();
    if (c.read) {
      EXPECT_EQ(r["answer"].get<std::size_t>(), c.unit == "\"\n" ? 2 * c.size + 2 : c.size + 2) << r.dump();
    } else {
      const std::size_t answer = 6 * c.size + 2;  // six bytes ("\u0001") for each
      EXPECT_EQ(r["error"].get<std::string>(), "failed to read file " + path + ": its " + std::to_string(c.size) +
                                                   " bytes of text take " + std::to_string(answer) +
                                                   " bytes as an answer (control characters take six bytes each), "
                                                   "more than 2 times the file");
      // Refused before the answer is built: the read alone.
      EXPECT_LE(r["grew"].get<std::size_t>(), c.size + 8 * kMiB) << r.dump();
    }
  }
}

// The same reads through the whole road to the page, in a child process each: the answer as a
// delivery script (taken as the main thread takes it, and handed over at once without a queue),
// as a message's reply and inside an array message's reply. The answer travels in its own string
// (the item, the reply and the script are made around it), so the memory still peaks within four
// times the file however much of it needs escaping; text refused by the read is refused on every
// road, with the file named.
TEST_F(PluginTest, ATextReadPeaksWithinFourTimesTheFileThroughTheWholeRoadToThePage) {
  const std::string dir = p("data/velms");
  const FsPlugin files(fs_scope_, run_inline);
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kSize = 21 * kMiB;
  struct Kind {
    const char* name;
    std::string unit;
    std::size_t answer;  // 0: refused
  };
  const Kind kinds[] = {
      {"ASCII", "ab", kSize + 2},
      {"e-acute", "\xC3\xA9", kSize + 2},
      {"quotes and line feeds", "\"\n", 2 * kSize + 2},
      {"control characters", std::string("\x01\x1f", 2), 0},
  };
  enum class Road { queued_script, script, reply, array_reply };
  const std::pair<Road, const char*> roads[] = {{Road::queued_script, "queued script"},
                                                {Road::script, "script"},
                                                {Road::reply, "message reply"},
                                                {Road::array_reply, "array message reply"}};
  const std::string script_head = "window.__BRIDGE__._deliver([[4,";
  for (const auto& k : kinds) {
    const std::string path = dir + "/text.txt";
    {
      std::string text = k.unit;
      while (text.size() * 2 <= kSize) text += text;
      text += text.substr(0, kSize - text.size());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    for (const auto& [road, road_name] : roads) {
      SCOPED_TRACE(std::string(k.name) + ", " + road_name);
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(report[0]);
        std::vector<ScriptProducer> produce;
        std::string got;  // what the page is handed
        bool ok = true;
        CommandPipeline pipeline(
            config::access_table(), [&](const std::string&, std::string s) { got = std::move(s); },
            road == Road::queued_script
                ? LazyScriptSink([&](const std::string&, ScriptProducer p, ScriptRan, ScriptStalled) {
                    produce.push_back(std::move(p));
                  })
                : LazyScriptSink());
        files.register_commands(pipeline);
        const std::string call =
            json{{"id", 4}, {"cmd", "plugin:fs|read_text_file"}, {"args", {{"path", path}}}}.dump();
        PageReply reply = [&](bool answered, std::string text) {
          ok = answered;
          got = std::move(text);
        };
        const std::size_t before = resident_now();
        reset_peak();
        switch (road) {
          case Road::queued_script:
          case Road::script:
            pipeline.invoke(PageCall{"main", "app://localhost/", 4, "plugin:fs|read_text_file", {{"path", path}}});
            if (!produce.empty()) got = produce.front()();
            break;
          case Road::reply:
            pipeline.on_page_message("main", "app://localhost/", call, std::move(reply));
            break;
          case Road::array_reply:
            pipeline.on_page_message("main", "app://localhost/", "[" + call + "]", std::move(reply));
            break;
        }
        const std::size_t peak = peak_resident_bytes();
        const std::string line = json{{"grew", peak > before ? peak - before : 0},
                                      {"size", got.size()},
                                      {"ok", ok},
                                      {"head", got.substr(0, 400)},
                                      {"tail", got.substr(got.size() - std::min<std::size_t>(got.size(), 4))}}
                                     .dump(-1, ' ', false, json::error_handler_t::replace);  // a cut "é"
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(0);
      }
      ::close(report[1]);
      const json r = child_report(report[0], child);
      ASSERT_FALSE(r.is_null());
      const std::string head = r["head"].get<std::string>();
      const std::string tail = r["tail"].get<std::string>();
      EXPECT_LE(r["grew"].get<std::size_t>(), 4 * kSize) << r["grew"];
      const std::string refused = "failed to read file " + path + ": its " + std::to_string(kSize) + " bytes of text";
      const std::string quoted_refusal = "\"" + refused;
      const bool script = road == Road::queued_script || road == Road::script;
      if (k.answer != 0) {
        const std::string wrap = script ? script_head + "true," : road == Road::array_reply ? "[[4,true," : "";
        const std::string end = script ? "\"]])" : road == Road::array_reply ? "\"]]" : "\"";
        EXPECT_TRUE(r["ok"].get<bool>());
        EXPECT_EQ(r["size"].get<std::size_t>(), wrap.size() + k.answer + end.size() - 1);
        const std::string first = text_json_string(k.unit);
        const std::string start = wrap + first.substr(0, first.size() - 1);
        EXPECT_EQ(head.substr(0, start.size()), start) << head.substr(0, 60);
        EXPECT_EQ(tail.substr(tail.size() - std::min(tail.size(), end.size())), end);
      } else if (script) {
        EXPECT_EQ(head.substr(0, script_head.size() + 6 + quoted_refusal.size()),
                  script_head + "false," + quoted_refusal);
      } else if (road == Road::reply) {
        EXPECT_FALSE(r["ok"].get<bool>());
        EXPECT_EQ(head.substr(0, refused.size()), refused);
      } else {
        EXPECT_EQ(head.substr(0, 10 + quoted_refusal.size()), "[[4,false," + quoted_refusal);
      }
    }
  }
}

// The text's JSON string: only what JSON and a script need escaped, read back to the same text.
TEST(TextJsonString, EscapesOnlyWhatItMustAndReadsBackTheSame) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\ttab", R"("line\nnext\r\ttab")"},
      {std::string("nul\0one\x01\x1f", 9), R"("nul\u0000one\u0001\u001f")"},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
      {"\xE2\x80\xA6", "\"\xE2\x80\xA6\""},  // another character of the same lead bytes stays
  };
  for (const auto& c : cases) {
    const std::string written = text_json_string(c.text);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(text_json_size(c.text), std::optional<std::size_t>(c.written.size())) << c.written;  // counted before it is built
    EXPECT_EQ(json::parse(written).get<std::string>(), c.text) << c.written;
  }
}

// A file that grows, shrinks or is replaced while it is read (the hook stands between the read and
// the check after it, where a writer would race the read) is refused by both reads with its name,
// never answered in part; read again as it now is, it comes whole.
TEST_F(PluginTest, AFileThatChangesWhileItIsReadIsRefusedNamingIt) {
  const std::string path = p("data/velms") + "/records.json";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"grown", [&] { std::ofstream(path, std::ios::app) << ",4,5]"; }},
      {"shrunk", [&] { fs::resize_file(path, 3); }},
      {"replaced", [&] {
         std::ofstream(path + ".new") << "[9,9,9]";
         fs::rename(path + ".new", path);
       }},
  };
  for (const auto& c : cases) {
    for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_text_file"}) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      std::ofstream(path, std::ios::trunc) << "[1,2,3]";
      const auto previous = durable::set_reread_hook_for_reads([&](const fs::path&) { c.change(); });
      EXPECT_EQ(call("main", command, {{"path", path}}),
                "err:failed to read file " + path + ": it changed while it was read: try again");
      durable::set_reread_hook_for_reads(previous);
      const std::string now = call("main", command, {{"path", path}});
      EXPECT_EQ(now.substr(0, 3), "ok:") << now;
    }
  }
}

// Small text is read whatever its characters, control characters escaped; only a larger text
// whose answer would take more than twice the file is refused, with the file named.
TEST_F(PluginTest, SmallTextWithControlCharactersIsReadEscaped) {
  const std::string path = p("data/velms") + "/text.txt";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"six bytes with a NUL", std::string("ab\0cde", 6), true},
      {"33 control bytes", std::string(33, '\x01'), true},
      {"a line of text with a bell", "ding\x07 dong\n", true},
      {"all control characters", [] {
         std::string all;
         for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
         return all;
       }(), true},
      // An answer of 1 MiB is the most that may pass twice the file.
      {"174,762 control bytes (an answer of 1 MiB)", std::string(174762, '\x02'), true},
      {"174,763 control bytes", std::string(174763, '\x02'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::trunc | std::ios::binary) << c.text;
    const std::string got = call("main", "plugin:fs|read_text_file", {{"path", path}});
    if (c.read) {
      EXPECT_TRUE(got == "ok:" + c.text) << got.substr(0, 80);
    } else {
      EXPECT_EQ(got, "err:failed to read file " + path + ": its " + std::to_string(c.text.size()) +
                         " bytes of text take " + std::to_string(6 * c.text.size() + 2) +
                         " bytes as an answer (control characters take six bytes each), more than 2 times the file");
    }
  }
}

// Each character that needs an escape, at every place of a text read eight bytes at a time, and
// text that is not well-formed UTF-8 anywhere in it: the answer reads back to the text, of the
// size counted first; malformed text has no answer.
TEST(TextJsonString, EscapesAtEveryPlaceAndKnowsMalformedText) {
  const std::string special[] = {"\"", "\\", "\n", "\t", std::string(1, '\0'), "\x1f", "\xE2\x80\xA8", "\xC3\xA9",
                                 "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7f"};
  for (const std::string& unit : special) {
    for (std::size_t at = 0; at < 18; ++at) {
      const std::string text = std::string(at, 'a') + unit + std::string(17 - at, 'b') + unit;
      const std::string written = text_json_string(text);
      EXPECT_EQ(text_json_size(text), std::optional<std::size_t>(written.size())) << at;
      EXPECT_EQ(json::parse(written).get<std::string>(), text) << at;
      for (const char ch : written) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << at;
    }
  }
  const std::string malformed[] = {"\xC3", "\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xE2\x80",
                                   "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC3\x28"};
  for (const std::string& bad : malformed) {
    for (const std::string& text : {bad, "0123456789" + bad, bad + "0123456789", "\xC3\xA9\xC3\xA9" + bad + "x"}) {
      EXPECT_EQ(text_json_size(text), std::nullopt) << json(to_valid_utf8(text)).dump();
      EXPECT_FALSE(is_valid_utf8(text));
    }
  }
}

// A write's temporary file left beside by a write that was cut off goes at the next write of that
// file; another file's stays.
TEST_F(PluginTest, AWriteRemovesWhatACutWriteOfTheFileLeft) {
  const std::string dir = p("data/velms");
  std::ofstream(dir + "/records.json.0badf00d.tmp") << "[half";
  std::ofstream(dir + "/other.json.0badf00d.tmp") << "[half";
  EXPECT_EQ(call("main", "plugin:fs|write_text_file", {{"path", dir + "/records.json"}, {"contents", "[]"}}), "ok:null");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"records.json", "other.json.0badf00d.tmp"}));
}

TEST_F(PluginTest, VisualizerIsRefusedTheDialog) {
  EXPECT_EQ(call("visualizer", "plugin:dialog|open", json::object()),
            "err:Command plugin:dialog|open not allowed by ACL");
  EXPECT_TRUE(dialogs_->opens.empty());
}

TEST_F(PluginTest, MessageDialogsAnswer) {
  dialogs_->next_accept = false;
  EXPECT_EQ(call("main", "plugin:dialog|ask", {{"message", "Delete?"}, {"title", "Velms"}, {"kind", "warning"}}),
            "ok:false");
  EXPECT_EQ(dialogs_->messages.back().buttons, MessageButtons::yes_no);
  EXPECT_EQ(dialogs_->messages.back().kind, "warning");
  dialogs_->next_accept = true;
  EXPECT_EQ(call("main", "plugin:dialog|confirm", {{"message", "Sure?"}}), "ok:true");
  EXPECT_EQ(call("main", "plugin:dialog|message", {{"message", "Done"}}), "ok:null");
  EXPECT_EQ(call("main", "plugin:dialog|message", json::object()),
            "err:invalid args `message` for command `message`");
  EXPECT_EQ(call("main", "plugin:dialog|open", {{"filters", "txt"}}), "err:invalid args `filters` for command `open`");

  dialogs_->next_save = p("docs/backup.velm-backup");
  EXPECT_EQ(call("main", "plugin:dialog|save", {{"defaultPath", "backup.velm-backup"}}),
            "ok:" + p("docs/backup.velm-backup"));
  EXPECT_TRUE(fs_scope_.is_allowed(p("docs/backup.velm-backup")));

  bool confirmed = false;
  dialog_.page_confirm("main", "Leave?", [&](bool ok) { confirmed = ok; });
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(dialogs_->messages.back().buttons, MessageButtons::ok_cancel);
}

// The restart starts the program file the configuration names where the backend package the
// configuration names lies beside it (a packaged installation, whose file an update replaced);
// elsewhere, or without names, the running file.
TEST(ProcessPlugin, TheRestartStartsTheConfiguredProgramFileOfAPackagedInstallation) {
  const fs::path root = fs::temp_directory_path() / ("velms-restart-" + std::to_string(::getpid()));
  const fs::path packaged = root / "packaged";
  const fs::path plain = root / "plain";
  fs::create_directories(packaged / "velms-backend");
  fs::create_directories(plain);
  for (const fs::path& p : {packaged / "velms", packaged / "velms-backend" / "velms-backend", plain / "velms"}) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  const ProgramFiles& files = config::program_files();
  EXPECT_EQ(files.program_file, "velms");
  EXPECT_EQ(files.backend_executable, "velms-backend/velms-backend");
  struct Case {
    fs::path running;
    ProgramFiles files;
    std::string started;
  };
  const Case cases[] = {
      {packaged / "velms.old", files, (packaged / "velms").string()},
      {plain / "velms", files, "/proc/self/exe"},
      {packaged / "velms.old", ProgramFiles{}, "/proc/self/exe"},
      {packaged / "velms.old", ProgramFiles{"other", "velms-backend/velms-backend"}, "/proc/self/exe"},
      {fs::path(), files, "/proc/self/exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(program_to_start(c.files, c.running), c.started) << c.running;
  fs::remove_all(root);
}

// The restart is the program's own road: the page hears what it answers, and the plugin ends
// nothing by itself; without one the page has no restart.
TEST(ProcessPlugin, ExitAndRestart) {
  std::vector<std::string> scripts;
  CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string s) { scripts.push_back(s); });
  std::vector<int> exits;
  int restarts = 0;
  bool restart_ok = false;
  ProcessPlugin plugin(ProcessControl{[&](int code) { exits.push_back(code); },
                                      [&](const std::shared_ptr<AppHandle>&, std::function<void(Status)> answer) {
                                        ++restarts;
                                        answer(restart_ok ? Status{} : make_error("The program could not be started again: denied"));
                                      }});
  plugin.register_commands(pipeline);

  pipeline.invoke(PageCall{"main", "app://localhost/", 1, "plugin:process|restart", json::object()});
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("false,\"The program could not be started again: denied\""), std::string::npos);

  restart_ok = true;
  pipeline.invoke(PageCall{"main", "app://localhost/", 2, "plugin:process|restart", json::object()});
  EXPECT_NE(scripts.back().find("[[2,true,null]]"), std::string::npos);
  EXPECT_EQ(restarts, 2);
  EXPECT_TRUE(exits.empty()) << "the restart's own road ends the program";

  // exit is granted to no window.
  pipeline.invoke(PageCall{"main", "app://localhost/", 3, "plugin:process|exit", {{"code", 3}}});
  EXPECT_NE(scripts.back().find("Command plugin:process|exit not allowed by ACL"), std::string::npos);
  EXPECT_TRUE(exits.empty());

  CommandPipeline bare(config::access_table(), [&](const std::string&, std::string s) { scripts.push_back(s); });
  ProcessPlugin(ProcessControl{[&](int code) { exits.push_back(code); }, {}}).register_commands(bare);
  bare.invoke(PageCall{"main", "app://localhost/", 4, "plugin:process|restart", json::object()});
  EXPECT_NE(scripts.back().find("[[4,false,"), std::string::npos) << scripts.back();
  EXPECT_EQ(restarts, 2);
}

}  // namespace
}  // namespace platform
