// The native dialogs in a real web view: the page's alert and confirm and the dialog plugin's
// message, ask, open and save commands each show a GTK dialog over the calling window, a dialog
// closed by the window manager answers the page as a dismissal, and a file picked by typing its
// path into the open dialog can then be read through the fs plugin (and only that file).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "display_support.hpp"
#include "page_run.hpp"
#include "platform/gtk/gtk_dialogs.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const settle = (p) => p.then((v) => ({ok: true, v}), (e) => ({ok: false, e: String(e)}));
async function run() {
  const out = {};
  alert('First notice');
  out.alert = 'returned';
  out.confirm = confirm('Second question?');
  out.message = await settle(V.invoke('plugin:dialog|message', {message: 'Third', title: 'Velms message'}));
  out.ask = await settle(V.invoke('plugin:dialog|ask', {message: 'Fourth?', title: 'Velms ask'}));
  out.open = await settle(V.invoke('plugin:dialog|open', {options: {title: 'Open a file'}}));
  out.save = await settle(V.invoke('plugin:dialog|save', {options: {title: 'Save a file'}}));
  const text = (base64) => atob(base64);
  out.before = await settle(V.invoke('plugin:fs|read_file', {path: 'PICKED'}));
  out.pick = await settle(V.invoke('plugin:dialog|open', {options: {title: 'Pick a file'}}));
  out.after = await settle(V.invoke('plugin:fs|read_file', {path: 'PICKED'}).then(text));
  out.other = await settle(V.invoke('plugin:fs|read_file', {path: 'OTHER'}));
  await V.invoke('report', out);
}
setTimeout(() => run().catch((e) => V.invoke('report', {failed: String(e)})), 200);
</script></head><body>dialog test</body></html>)";

bool is_dialog(const XWindowInfo& w) { return w.role != "main"; }

TEST(DialogDisplay, NativeDialogsAppearOverTheWindowAnswerAsDismissedWhenClosedAndAdmitWhatIsPicked) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-dialogs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const auto picked = home / "picked.txt";
  const auto other = home / "other.txt";
  std::ofstream(picked) << "chosen";
  std::ofstream(other) << "not chosen";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("GTK_USE_PORTAL", "0", 1);  // the dialogs of this process, not a desktop portal's

  auto x = XSession::open();
  ASSERT_TRUE(x) << "no display";

  // Closes each dialog of this process as it appears, as a user closing it with the window
  // manager's button would, and notes its role and title.
  std::atomic<bool> done{false};
  std::mutex seen_m;
  std::vector<std::pair<std::string, std::string>> seen;
  std::thread closer([&] {
    auto xs = XSession::open();
    while (!done) {
      for (const auto& w : xs->windows_of(::getpid())) {
        if (!w.viewable || !is_dialog(w)) continue;
        {
          std::lock_guard lock(seen_m);
          seen.emplace_back(w.role, w.title);
        }
        const auto gone = [&] {
          auto now = xs->windows_of(::getpid());
          return std::none_of(now.begin(), now.end(), [&](const XWindowInfo& o) { return o.id == w.id && o.viewable; });
        };
        if (w.title == "Pick a file") {
          // As a user would: focus the dialog, open its location field, put the path over
          // whatever it holds, confirm; again if a busy machine swallowed the keys. Control+L
          // toggles the field, so it is pressed only once: pressed again while the field holds
          // the focus it closes the field and the focus falls to another widget (the file list,
          // or a button such as Cancel), where the typed path is lost and Return may dismiss.
          // Keys reach only a field the toolkit has already drawn (one that is still being made
          // drops them), so each step waits, as a user's eye would, until the dialog shows what
          // the keys before it did.
          const auto drawn_anew = [&](std::optional<std::uint64_t> before) {
            return wait_until([&] { return xs->fingerprint(w.id) != before; }, std::chrono::seconds(10),
                              std::chrono::milliseconds(20));
          };
          for (int attempt = 0; attempt < 5 && !gone(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            xs->focus(w.id);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (attempt == 0) {
              const auto closed_field = xs->fingerprint(w.id);
              xs->press("Control_L+l");
              drawn_anew(closed_field);
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            // The path is pasted, not typed: the field's list of completions appears while a path
            // is typed, and the keys handed to it while it is being made are dropped (the field
            // held "/tmp/velms-di" and "/tmp/v" at Return on loaded machines).
            xs->press("Control_L+a");
            const auto before_typing = xs->fingerprint(w.id);
            xs->paste(picked.string());
            drawn_anew(before_typing);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            xs->press("Return");
            wait_until(gone, std::chrono::seconds(3), std::chrono::milliseconds(20));
          }
        } else {
          xs->send_close(w.id);
        }
        // Wait for it to go before looking for the next one.
        wait_until(gone, std::chrono::seconds(10), std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  PageRun run;
  run.page = kPage;
  replace_all(run.page, "PICKED", picked.string());
  replace_all(run.page, "OTHER", other.string());
  run.windows = {"main"};
  run.seams.dialogs = platform::make_gtk_dialog_backend();
  run.limit = std::chrono::seconds(60);
  PageRunOutcome out = run_pages(std::move(run));
  done = true;
  closer.join();
  remove_tree(home);
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << "timed out; dialogs seen: " << seen.size();

  const json& main = out.reports["main"];
  ASSERT_FALSE(main.contains("failed")) << main.dump();
  EXPECT_EQ(main["alert"], "returned");
  EXPECT_EQ(main["confirm"], false);
  EXPECT_EQ(main["message"], (json{{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(main["ask"], (json{{"ok", true}, {"v", false}}));
  EXPECT_EQ(main["open"], (json{{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(main["save"], (json{{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(main["before"]["ok"], false) << "a file is out of the scope until it is picked";
  EXPECT_EQ(main["pick"], (json{{"ok", true}, {"v", picked.string()}}));
  EXPECT_EQ(main["after"], (json{{"ok", true}, {"v", "chosen"}}));
  EXPECT_EQ(main["other"]["ok"], false) << "picking one file admits only that file";

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"message-dialog", ""},
      {"message-dialog", ""},
      {"message-dialog", "Velms message"},
      {"message-dialog", "Velms ask"},
      {"GtkFileChooserDialog", "Open a file"},
      {"GtkFileChooserDialog", "Save a file"},
      {"GtkFileChooserDialog", "Pick a file"},
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
