#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "config/access.hpp"
#include "config/security.hpp"
#include "platform/serving/page_script.hpp"
#include <fmt/format.h>

#include "platform/serving/pipeline.hpp"

namespace platform {
namespace {

// The one JSON array of a delivery script with its count and page's mark taken off its end.
template <typename Json>
Json delivered_items(const std::string& script, std::uint64_t* replies = nullptr) {
  const std::string head = "window.__BRIDGE__._deliver(";
  Json items = Json::parse(script.substr(head.size(), script.size() - head.size() - 1));
  if (!items.empty() && items.back().is_string()) items.erase(items.end() - 1);
  std::uint64_t count = 0;
  if (!items.empty() && items.back().is_number()) {
    count = items.back().template get<std::uint64_t>();
    items.erase(items.end() - 1);
  }
  if (replies) *replies = count;
  return items;
}

// What the web-view adapter would run in each page, parsed back.
struct PageScripts {
  struct Answer { std::string window; std::uint64_t id; bool ok; json value; std::string json_text; };
  struct Event { std::string window; json ids; std::string event; json payload; };
  std::mutex m;
  std::vector<Answer> answers;
  std::vector<Event> events;

  ScriptSink sink() {
    return [this](const std::string& window, std::string script) {
      std::lock_guard lock(m);
      const std::string head = "window.__BRIDGE__._deliver(";
      if (script.rfind(head, 0) != 0 || script.back() != ')') {
        ADD_FAILURE() << "unexpected script " << script;
        return;
      }
      const auto items = delivered_items<nlohmann::ordered_json>(script);
      for (const auto& item : items) {
        if (item[0].is_number()) {
          // [id, ok, value]; a result the command wrote as JSON text arrives as that text
          answers.push_back(Answer{window, item[0].get<std::uint64_t>(), item[1].get<bool>(), json::parse(item[2].dump()),
                                   item[2].dump(-1, ' ', true)});
        } else {
          events.push_back(Event{window, json::parse(item[0].dump()), item[1].get<std::string>(), json::parse(item[2].dump())});
        }
      }
    };
  }
};

constexpr const char* kPage = "app://localhost/index.html";

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() : pipeline_(config::access_table(), page_.sink()) {
    pipeline_.set_command_handler([this](Invocation&& inv) {
      handled_.push_back(inv.command + "@" + inv.window);
      if (inv.command == "echo") {
        inv.resolver.resolve(inv.body);
        return true;
      }
      if (inv.command == "fail") {
        inv.resolver.reject("It broke");
        inv.resolver.resolve("and again");  // a second answer is ignored
        return true;
      }
      if (inv.command == "record") {
        inv.resolver.resolve_json_text(R"({"zeta":1,"alpha":"a\"b\u2028"})");
        return true;
      }
      if (inv.command == "forget") return true;  // takes it and drops the answer path
      if (inv.command == "throws") throw std::runtime_error("bad state");
      return false;
    });
    pipeline_.add_plugin_command("plugin:dialog|open", [this](PluginRequest&& c) {
      handled_.push_back(c.key + "@" + c.window);
      c.resolver.resolve("/picked");
    });
  }
  void call(const char* window, std::uint64_t id, const char* cmd, json args = json::object(),
            const char* page = kPage) {
    pipeline_.invoke(PageCall{window, page, id, cmd, std::move(args)});
  }
  const PageScripts::Answer& only_answer() {
    EXPECT_EQ(page_.answers.size(), 1u);
    return page_.answers.at(0);
  }

  PageScripts page_;
  CommandPipeline pipeline_;
  std::vector<std::string> handled_;
};

TEST_F(PipelineTest, GatesInOrderAsTheTableOfCases) {
  struct Case {
    const char* window;
    const char* page;
    const char* cmd;
    bool ok;
    json value;
    std::vector<std::string> handled;
  };
  const Case cases[] = {
      {"main", kPage, "echo", true, json{{"k", 1}}, {"echo@main"}},
      {"visualizer", kPage, "echo", true, json{{"k", 1}}, {"echo@visualizer"}},
      {"main", kPage, "fail", false, "It broke", {"fail@main"}},
      {"main", kPage, "select_file", false, "Command select_file not found", {"select_file@main"}},
      {"main", kPage, "forget", false, "Command forget ended without an answer", {"forget@main"}},
      {"main", kPage, "throws", false, "Command throws failed: bad state", {"throws@main"}},
      {"main", kPage, "plugin:dialog|open", true, "/picked", {"plugin:dialog|open@main"}},
      {"visualizer", kPage, "plugin:dialog|open", false, "Command plugin:dialog|open not allowed by ACL", {}},
      {"splashscreen", kPage, "plugin:event|listen", false, "Command plugin:event|listen not allowed by ACL", {}},
      {"main", kPage, "plugin:fs|size", false, "Command plugin:fs|size not allowed by ACL", {}},
      {"main", kPage, "plugin:menu|append", false, "Command plugin:menu|append not found", {}},
      {"main", "https://evil.example/", "echo", false, "Command echo not allowed by ACL", {}},
      {"main", "https://evil.example/", "plugin:dialog|open", false,
       "Command plugin:dialog|open not allowed by ACL", {}},
  };
  std::uint64_t id = 10;
  for (const auto& c : cases) {
    page_.answers.clear();
    handled_.clear();
    call(c.window, ++id, c.cmd, json{{"k", 1}}, c.page);
    const auto& a = only_answer();
    EXPECT_EQ(a.window, c.window) << c.cmd;
    EXPECT_EQ(a.id, id) << c.cmd;
    EXPECT_EQ(a.ok, c.ok) << c.cmd;
    EXPECT_EQ(a.value, c.value) << c.cmd;
    EXPECT_EQ(handled_, c.handled) << c.cmd;

    // The same call posted with a reply of its own is answered through it, and only there.
    page_.answers.clear();
    handled_.clear();
    std::vector<std::pair<bool, std::string>> replies;
    PageCall posted{c.window, c.page, ++id, c.cmd, json{{"k", 1}}};
    posted.reply = [&](bool ok, std::string text) { replies.emplace_back(ok, std::move(text)); };
    pipeline_.invoke(std::move(posted));
    EXPECT_TRUE(page_.answers.empty()) << c.cmd;
    ASSERT_EQ(replies.size(), 1u) << c.cmd;
    EXPECT_EQ(replies[0].first, c.ok) << c.cmd;
    EXPECT_EQ(c.ok ? json::parse(replies[0].second) : json(replies[0].second), c.value) << c.cmd;
    EXPECT_EQ(handled_, c.handled) << c.cmd;
  }
}

// The running application as the pipeline sees it: tasks for the main thread wait in a queue
// until the test runs them.
struct QueuedApp final : AppHandle {
  std::vector<std::function<void()>> queue;
  bool main = false;  // whether the test's thread stands for the main thread
  bool is_main_thread() const override { return main; }
  bool has_window(std::string_view) const override { return true; }
  void request_exit(int) override {}
  Status emit(std::string_view, const json&) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const json&) override { return {}; }
  Status run_on_main_thread(std::function<void()> task) override {
    queue.push_back(std::move(task));
    return {};
  }
  void run_all() {
    for (std::size_t i = 0; i < queue.size(); ++i) queue[i]();
    queue.clear();
  }
};

TEST(PipelineReplies, AnAnswerWaitsOnTheMainThreadQueueBehindTheDeliveriesBeforeIt) {
  auto app = std::make_shared<QueuedApp>();
  std::vector<std::string> page;  // what reaches the page, in order
  ScriptSink sink = [&](const std::string&, std::string script) { page.push_back(script); };
  LazyScriptSink lazy = [&](const std::string&, ScriptProducer produce, ScriptRan ran, ScriptStalled) {
    app->queue.push_back([&page, produce, ran] {
      if (auto s = produce(); !s.empty()) page.push_back(s);
      ran(std::nullopt);
    });
  };
  CommandPipeline pipeline(config::access_table(), sink, lazy);
  pipeline.set_app(app);
  Resolver held;
  pipeline.set_command_handler([&](Invocation&& inv) {
    held = inv.resolver;
    return true;
  });
  auto reply_to = [&](const char* name) {
    return [&page, name](bool ok, std::string text) { page.push_back(std::string(name) + (ok ? " ok " : " error ") + text); };
  };
  pipeline.on_page_message("main", kPage, R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":7}})",
                           reply_to("listen"));
  app->run_all();
  pipeline.on_page_message("main", kPage, R"({"id":2,"cmd":"slow"})", reply_to("slow"));
  {
    // The call's own backend request writes its events (stamped after the call began).
    const EmitOriginScope from(begin_event_origin());
    ASSERT_TRUE(pipeline.events().emit("tick", 1).ok());
  }
  std::thread([&] { held.resolve(json{{"n", 2}}); }).join();  // the answer from another thread
  ASSERT_TRUE(pipeline.events().emit("tick", 3).ok());
  // Something waits for the window: the reply says at once that the answer comes by delivery.
  EXPECT_EQ(page, (std::vector<std::string>{"listen ok 7", "slow ok "}));
  app->run_all();
  // The answer in its place: after the event handed over before it, before the one after it (the
  // page bridge lets its call go on before it runs that one).
  EXPECT_EQ(page, (std::vector<std::string>{"listen ok 7", "slow ok ",
                                            R"(window.__BRIDGE__._deliver([[[7],"tick",1],[2,true,{"n":2}],[[7],"tick",3],1]))"}));

  // An answer for a page that went away is dropped.
  page.clear();
  pipeline.on_page_message("main", kPage, R"({"id":4,"cmd":"slow"})", reply_to("gone"));
  pipeline.page_gone("main");
  held.resolve("late");
  app->run_all();
  EXPECT_TRUE(page.empty()) << page.at(0);

  // Answered on the main thread: at once while nothing waits for the window; otherwise by
  // delivery, ahead of an event waiting from before the call began (not the call's own), behind
  // what came since (the call's own event).
  page.clear();
  app->main = true;
  pipeline.on_page_message("main", kPage, R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":8}})",
                           reply_to("listen"));
  EXPECT_EQ(page, (std::vector<std::string>{"listen ok 8"}));
  ASSERT_TRUE(pipeline.events().emit("tick", 4).ok());
  pipeline.on_page_message("main", kPage, R"({"id":2,"cmd":"plugin:event|emit","args":{"event":"tock"}})",
                           reply_to("emit"));
  pipeline.on_page_message("main", kPage, R"({"id":3,"cmd":"plugin:event|emit","args":{"event":"tick","payload":5}})",
                           reply_to("own"));
  EXPECT_EQ(page, (std::vector<std::string>{"listen ok 8", "emit ok ", "own ok "}));
  app->run_all();
  EXPECT_EQ(page, (std::vector<std::string>{
                      "listen ok 8", "emit ok ", "own ok ",
                      R"(window.__BRIDGE__._deliver([[2,true,null],[[8],"tick",4],[[8],"tick",5],[3,true,null],1]))"}));
}

// A call answered by its message's own reply, with events handed over before and after the reply
// (as a backend writes them in one write): the events before it reach the page before it, and
// every delivery made after it names the reply among those the page must have had first (the
// engine may run a script before a reply given earlier; the page then waits, see page_bridge.js).
TEST(PipelineReplies, EveryDeliveryAfterAReplyNamesItSoThePageRunsItAfterTheReply) {
  struct Case {
    int before;
    int after;
  };
  for (const Case c : {Case{0, 1}, Case{0, 3}, Case{3, 0}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.before << " before, " << c.after << " after");
    auto app = std::make_shared<QueuedApp>();
    app->main = true;
    std::vector<std::string> page;
    LazyScriptSink lazy = [&](const std::string&, ScriptProducer produce, ScriptRan ran, ScriptStalled) {
      app->queue.push_back([&page, produce, ran] {
        if (auto s = produce(); !s.empty()) page.push_back(s);
        ran(std::nullopt);
      });
    };
    CommandPipeline pipeline(config::access_table(), [](const std::string&, std::string) {}, lazy);
    pipeline.set_app(app);
    Resolver held;
    pipeline.set_command_handler([&](Invocation&& inv) {
      held = inv.resolver;
      return true;
    });
    auto reply_to = [&page](const char* name) {
      return [&page, name](bool ok, std::string text) { page.push_back(std::string(name) + (ok ? " ok " : " error ") + text); };
    };
    pipeline.on_page_message("main", kPage, R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":7}})",
                             reply_to("listen"));
    pipeline.on_page_message("main", kPage, R"({"id":2,"cmd":"slow"})", reply_to("slow"));
    {
      const EmitOriginScope from(begin_event_origin());  // the call's own request
      for (int i = 0; i < c.before; ++i) ASSERT_TRUE(pipeline.events().emit("tick", json{{"before", i}}).ok());
    }
    held.resolve("answer");
    for (int i = 0; i < c.after; ++i) ASSERT_TRUE(pipeline.events().emit("tick", json{{"after", i}}).ok());
    for (int turn = 0; turn < 10 && !app->queue.empty(); ++turn) app->run_all();

    // Where the reply went, and for each event the replies its script names.
    std::size_t reply_at = page.size();
    bool by_delivery = false;
    std::vector<std::pair<json, std::uint64_t>> events;  // payload, replies named
    const std::string head = "window.__BRIDGE__._deliver(";
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (page[i] == R"(slow ok "answer")") reply_at = i;
      if (!page[i].starts_with(head)) continue;
      std::uint64_t named = 0;
      for (const auto& item : delivered_items<json>(page[i], &named)) {
        if (item[0] == 2) {
          reply_at = i;  // by delivery, in its place among the events
          by_delivery = true;
          continue;
        }
        events.emplace_back(item[2], named);
        if (item[2].contains("before")) {
          EXPECT_LT(i, reply_at) << page[i];
        }
      }
    }
    ASSERT_LT(reply_at, page.size()) << "the call was answered";
    ASSERT_EQ(events.size(), static_cast<std::size_t>(c.before + c.after));
    for (std::size_t k = 0; k < events.size(); ++k) {
      const bool before = static_cast<int>(k) < c.before;
      const json want = before ? json{{"before", k}} : json{{"after", k - static_cast<std::size_t>(c.before)}};
      EXPECT_EQ(events[k].first, want);
      // The listen's reply and, after the answer by reply, the answer's too (one by delivery
      // orders the events by its place among them).
      EXPECT_EQ(events[k].second, before || by_delivery ? 1u : 2u) << events[k].first.dump();
    }
  }
}

// A page whose messages may carry the calls of one task as an array; what reaches it, in order.
struct BatchPage {
  std::shared_ptr<QueuedApp> app = std::make_shared<QueuedApp>();
  std::vector<std::string> page;
  CommandPipeline pipeline{config::access_table(),
                           [this](const std::string&, std::string script) { page.push_back(script); },
                           [this](const std::string&, ScriptProducer produce, ScriptRan ran, ScriptStalled) {
                             app->queue.push_back([this, produce, ran] {
                               if (auto s = produce(); !s.empty()) page.push_back(s);
                               ran(std::nullopt);
                             });
                           }};
  std::vector<Resolver> held;
  // Answers of "big" are 600 KiB, on a bound of 1 MiB (the program's own: 128 MiB).
  static constexpr std::size_t kBound = 1u << 20;
  static constexpr std::size_t kBig = 600u << 10;
  BatchPage() {
    app->main = true;
    pipeline.set_max_answer_bytes(kBound);
    pipeline.set_app(app);
    pipeline.set_command_handler([this](Invocation&& inv) {
      if (inv.command == "now") {
        inv.resolver.resolve(inv.body);
      } else if (inv.command == "big") {
        inv.resolver.resolve_json_text("\"" + std::string(kBig, 'x') + "\"");
      } else if (inv.command == "leave") {
        pipeline.page_gone("main");
        inv.resolver.resolve("gone");
      } else {
        held.push_back(inv.resolver);
      }
      return true;
    });
  }
  PageReply reply() {
    return [this](bool ok, std::string text) { page.push_back((ok ? "reply " : "reply error ") + text); };
  }
};

TEST(PipelineBatches, AnswersGivenWhileTheMessageIsHandledComeInItsReplyTheOthersByDelivery) {
  BatchPage b;
  b.pipeline.on_page_message(
      "main", kPage,
      R"([{"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":9}},{"id":2,"cmd":"now","args":{"a":1}},)"
      R"({"id":3,"cmd":"slow"},{"id":4,"cmd":"slow"},{"id":5,"cmd":"nope_never","args":[]},)"
      R"({"id":6,"cmd":"plugin:event|emit","args":{"event":"tick","payload":"t"}},{"id":7,"cmd":"now"}])",
      b.reply());
  // Once the emit has handed its event over, the answers behind it wait with that delivery.
  ASSERT_EQ(b.page, (std::vector<std::string>{R"(reply [[1,true,9],[2,true,{"a":1}]])"}));
  ASSERT_EQ(b.held.size(), 3u);
  b.held[2].reject("Command nope_never not found");
  std::thread([&] { b.held[1].resolve("from a worker"); }).join();
  b.app->run_all();
  b.held[0].resolve("later");  // later, on the main thread
  b.app->run_all();
  // (7 began after the emit's event: it goes ahead of that event and of the emit's answer, which
  // waits behind it.)
  EXPECT_EQ(b.page, (std::vector<std::string>{
                        R"(reply [[1,true,9],[2,true,{"a":1}]])",
                        R"(window.__BRIDGE__._deliver([[7,true,{}],[[9],"tick","t"],[6,true,null],)"
                        R"([5,false,"Command nope_never not found"],[4,true,"from a worker"],1]))",
                        R"(window.__BRIDGE__._deliver([[3,true,"later"],1]))"}));
}

TEST(PipelineBatches, EveryReadableElementIsAnsweredAndACallAcceptedAloneIsAcceptedInABatch) {
  const std::string deep128 = std::string(126, '[') + std::string(126, ']');  // with the call, 128 levels
  const std::string deep129 = std::string(127, '[') + std::string(127, ']');
  const std::string message = R"([ {"id":1,"cmd":"now"}, 5, [{"id":8,"cmd":"now"}], {"cmd":"now"}, "a,]}\"[",)"
                              R"({"id":2,"cmd":"now","args":{"x":tru}}, {"id":3,"cmd":"now","args":{"d":)" + deep129 +
                              R"(}}, {"id":4,"cmd":"now","args":{"d":)" + deep128 + R"(}}, {"id":5,"cmd":"now"} ])";
  BatchPage b;
  b.pipeline.on_page_message("main", kPage, message, b.reply());
  ASSERT_EQ(b.page.size(), 1u);
  ASSERT_TRUE(b.page[0].starts_with("reply ")) << b.page[0];
  const json items = json::parse(b.page[0].substr(6));
  ASSERT_EQ(items.size(), 5u) << items.dump();
  const std::vector<std::pair<std::uint64_t, bool>> want = {{1, true}, {2, false}, {3, false}, {4, true}, {5, true}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i][0], want[i].first) << i;
    EXPECT_EQ(items[i][1], want[i].second) << i;
  }
  EXPECT_TRUE(items[1][2].get<std::string>().starts_with("invalid message for command `now`: "));
  EXPECT_EQ(items[2][2], "invalid args for command `now`: recursion limit exceeded (nested deeper than 128 levels)");
  EXPECT_EQ(items[3][2], (json{{"d", json::parse(deep128)}}));

  // From another origin every call is refused, each with its own answer; unreadable ones dropped.
  b.page.clear();
  b.pipeline.on_page_message("main", "https://example.com/", R"([{"id":1,"cmd":"now"},{"id":2,"cmd":"plugin:dialog|open"},{"id":3)",
                             b.reply());
  EXPECT_EQ(b.page, (std::vector<std::string>{
                        R"(reply [[1,false,"Command now not allowed by ACL"],[2,false,"Command plugin:dialog|open not allowed by ACL"]])"}));
  // Nothing to answer at all: the reply says so (an empty text, as when every answer comes by
  // delivery).
  b.page.clear();
  b.pipeline.on_page_message("main", kPage, "[]", b.reply());
  b.pipeline.on_page_message("main", kPage, "[1,", b.reply());
  EXPECT_EQ(b.page, (std::vector<std::string>{"reply ", "reply "}));
}

TEST(PipelineBatches, WithoutAReplyOrAPageOrRoomInTheReplyAnswersGoByDeliveryOrNowhere) {
  {  // A channel without replies: every answer is delivered, the ones given at once too.
    BatchPage b;
    b.pipeline.on_page_message("main", kPage, R"([{"id":1,"cmd":"now"},{"id":2,"cmd":"slow"},{"id":3,"cmd":"now","args":{"k":3}}])");
    b.held.at(0).resolve(2);
    b.app->run_all();
    EXPECT_EQ(b.page, (std::vector<std::string>{R"(window.__BRIDGE__._deliver([[1,true,{}],[3,true,{"k":3}],[2,true,2]]))"}));
  }
  {  // The page goes away while its message is handled: no reply, and no answer to any of its
     // calls reaches the next page, not even those answered after it went.
    BatchPage b;
    b.pipeline.on_page_message("main", kPage, R"([{"id":1,"cmd":"now"},{"id":2,"cmd":"leave"},{"id":3,"cmd":"now"},{"id":4,"cmd":"slow"}])",
                               b.reply());
    b.held.at(0).resolve("late");
    b.app->run_all();
    EXPECT_TRUE(b.page.empty()) << b.page.at(0);
  }
  {  // Two big answers: the second would take the reply past its bound, so it is delivered.
    BatchPage b;
    b.pipeline.on_page_message("main", kPage, R"([{"id":1,"cmd":"big"},{"id":2,"cmd":"big"},{"id":3,"cmd":"now"}])", b.reply());
    b.app->run_all();
    // (The delivered answer is larger than a delivery script grows to: it goes alone, the next
    // answer follows in the next script.)
    static_assert(BatchPage::kBig > PageDelivery::kMaxScriptBytes);
    ASSERT_EQ(b.page.size(), 3u);
    const std::string x(BatchPage::kBig, 'x');
    EXPECT_TRUE(b.page[0] == "reply [[1,true,\"" + x + "\"]]");
    EXPECT_TRUE(b.page[1] == "window.__BRIDGE__._deliver([[2,true,\"" + x + "\"],1])");
    EXPECT_EQ(b.page[2], "window.__BRIDGE__._deliver([[3,true,{}],1])");
  }
  {  // An answer above the bound is refused in the reply, with the bound it went past.
    BatchPage b;
    b.pipeline.on_page_message("main", kPage, R"([{"id":1,"cmd":"now","args":{"big":")" + std::string(BatchPage::kBound, 'y') + R"("}}])",
                               b.reply());
    ASSERT_EQ(b.page.size(), 1u);
    EXPECT_EQ(b.page[0], "reply [[1,false,\"The answer is too large for the page (1048586 bytes; at most 1 MiB)\"]]");
  }
}

TEST_F(PipelineTest, AResultWrittenAsJsonTextReachesThePageInItsOwnMemberOrder) {
  call("main", 3, "record");
  const auto& a = only_answer();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json_text, R"({"zeta":1,"alpha":"a\"b\u2028"})");
  EXPECT_EQ(a.value, (json{{"zeta", 1}, {"alpha", "a\"b\u2028"}}));
}

TEST_F(PipelineTest, AnAnswerForAPageThatIsGoneNeverReachesTheNextPage) {
  Resolver held;
  pipeline_.set_command_handler([&](Invocation&& inv) {
    held = inv.resolver;
    return true;
  });
  call("main", 1, "slow");
  pipeline_.page_gone("main");  // the page reloads; its ids start at 1 again
  held.resolve("for the old page");
  EXPECT_TRUE(page_.answers.empty());

  call("main", 1, "slow");
  held.resolve("for the new page");
  const auto& a = only_answer();
  EXPECT_EQ(a.value, "for the new page");
}

TEST_F(PipelineTest, PageMessagesAreParsedAndMalformedOnesDropped) {
  pipeline_.on_page_message("main", kPage, R"({"id":7,"cmd":"echo","args":{"userId":"u"}})");
  pipeline_.on_page_message("main", kPage, R"({"id":8,"cmd":"echo"})");
  pipeline_.on_page_message("main", kPage, R"(not json)");
  pipeline_.on_page_message("main", kPage, R"({"cmd":"echo"})");
  pipeline_.on_page_message("main", kPage, R"({"id":9})");
  ASSERT_EQ(page_.answers.size(), 3u);
  EXPECT_EQ(page_.answers[0].value, (json{{"userId", "u"}}));
  EXPECT_EQ(page_.answers[1].value, json::object());
  EXPECT_EQ(page_.answers[2].value, "Command  not found");
}

// Hostile messages: every message whose id can be read is answered, and none brings the
// program down.
TEST_F(PipelineTest, HostileMessagesAreAnsweredWheneverTheirIdCanBeRead) {
  // A lone surrogate (an emoji cut in half) reads as U+FFFD; a complete pair stays itself.
  pipeline_.on_page_message("main", kPage, R"({"id":1,"cmd":"echo","args":{"t":"a\ud83d","p":"\ud83d\ude00","l":"\ude00b"}})");
  // 100,000 levels of arguments: an argument error, not a crash of the main thread.
  const std::size_t n = 100000;
  pipeline_.on_page_message("main", kPage,
                            R"({"id":2,"cmd":"echo","args":{"deep":)" + std::string(n, '[') + std::string(n, ']') + "}}");
  // Deep and unterminated, and plain broken after a readable id.
  pipeline_.on_page_message("main", kPage, R"({"id":3,"cmd":"echo","args":{"a":)" + std::string(n, '['));
  pipeline_.on_page_message("main", kPage, R"({"id":4,"cmd":"echo","args":{"x":tru})");
  // 128 levels (the message, its arguments and 126 arrays) are still fine.
  std::string deep128 = std::string(126, '[') + std::string(126, ']');
  pipeline_.on_page_message("main", kPage, R"({"id":5,"cmd":"echo","args":{"d":)" + deep128 + "}}");
  // No id, or an id from another origin's page: nothing to answer.
  pipeline_.on_page_message("main", kPage, std::string(n, '['));
  pipeline_.on_page_message("main", "https://example.com/", R"({"id":6,"cmd":"echo","args":)" + std::string(n, '['));

  ASSERT_EQ(page_.answers.size(), 5u);
  EXPECT_TRUE(page_.answers[0].ok);
  EXPECT_EQ(page_.answers[0].value, (json{{"t", "a\xEF\xBF\xBD"}, {"p", "\xF0\x9F\x98\x80"}, {"l", "\xEF\xBF\xBD" "b"}}));
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(page_.answers[i].id, i + 1);
    EXPECT_FALSE(page_.answers[i].ok);
    EXPECT_EQ(page_.answers[i].value,
              "invalid args for command `echo`: recursion limit exceeded (nested deeper than 128 levels)");
  }
  EXPECT_EQ(page_.answers[3].id, 4u);
  EXPECT_FALSE(page_.answers[3].ok);
  EXPECT_TRUE(page_.answers[3].value.get<std::string>().starts_with("invalid message for command `echo`: "));
  EXPECT_EQ(page_.answers[4].id, 5u);
  EXPECT_TRUE(page_.answers[4].ok);
}

TEST_F(PipelineTest, EventsBetweenWindowsInOrder) {
  call("main", 1, "plugin:event|listen", {{"event", "visualizer-state"}, {"handler", 5}});
  call("visualizer", 2, "plugin:event|listen", {{"event", "visualizer-state"}, {"handler", 1}});
  call("visualizer", 3, "plugin:event|listen", {{"event", "visualizer-state"}, {"handler", 2}});
  ASSERT_EQ(page_.answers.size(), 3u);
  EXPECT_EQ(page_.answers[1].value, 1);

  for (int i = 0; i < 5; ++i) call("main", 10 + i, "plugin:event|emit", {{"event", "visualizer-state"}, {"payload", i}});
  call("main", 20, "plugin:event|emit_to", {{"target", "visualizer"}, {"event", "visualizer-state"}, {"payload", "only"}});
  ASSERT_EQ(page_.events.size(), 11u);
  std::vector<json> to_vis;
  for (const auto& e : page_.events) {
    if (e.window == "visualizer") {
      EXPECT_EQ(e.ids, json::array({1, 2}));
      to_vis.push_back(e.payload);
    } else {
      EXPECT_EQ(e.ids, json::array({5}));
    }
  }
  EXPECT_EQ(to_vis, (std::vector<json>{0, 1, 2, 3, 4, "only"}));

  page_.events.clear();
  call("visualizer", 21, "plugin:event|unlisten", {{"event", "visualizer-state"}, {"id", 1}});
  EXPECT_TRUE(pipeline_.events().emit("visualizer-state", nullptr).ok());
  ASSERT_EQ(page_.events.size(), 2u);
  EXPECT_EQ(page_.events[1].ids, json::array({2}));

  page_.events.clear();
  pipeline_.events().forget_window("visualizer");
  EXPECT_TRUE(pipeline_.events().emit_to("visualizer", "visualizer-state", 1).ok());
  EXPECT_TRUE(page_.events.empty());
}

TEST_F(PipelineTest, EventNamesAreChecked) {
  call("main", 1, "plugin:event|listen", {{"event", "has space"}, {"handler", 1}});
  call("main", 2, "plugin:event|emit", {{"event", "dot.name"}});
  call("main", 3, "plugin:event|listen", {{"event", "ok"}});
  ASSERT_EQ(page_.answers.size(), 3u);
  EXPECT_EQ(page_.answers[0].value, "Event name \"has space\" may hold only letters, digits, '-', '/', ':' and '_'");
  EXPECT_FALSE(page_.answers[1].ok);
  EXPECT_EQ(page_.answers[2].value, "invalid args `handler` for command `listen`");
  EXPECT_FALSE(pipeline_.events().emit("", nullptr).ok());
}

TEST_F(PipelineTest, ShellEventsFromManyThreadsKeepEachThreadsOrder) {
  call("main", 1, "plugin:event|listen", {{"event", "tick"}, {"handler", 1}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) ASSERT_TRUE(pipeline_.events().emit("tick", json{{"t", t}, {"i", i}}).ok());
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(page_.events.size(), 800u);
  int last[4] = {-1, -1, -1, -1};
  for (const auto& e : page_.events) {
    const int t = e.payload["t"], i = e.payload["i"];
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

TEST(PageScript, CarriesTheLabelAndThePageNames) {
  const auto s = page_bridge_script("visualizer", config::page_names());
  EXPECT_EQ(s.rfind(std::string(page_bridge_source()).substr(0, 20), 0), 0u);
  EXPECT_NE(s.find(R"(("visualizer",{"bridge":"__VELMS__","channel":"velms"});)"), std::string::npos);
  EXPECT_NE(page_bridge_source().find("messageHandlers[names.channel]"), std::string::npos);
  // Without names of the application's own, the framework's neutral ones.
  EXPECT_NE(page_bridge_script("main").find(R"(("main",{"bridge":"__BRIDGE__","channel":"bridge"});)"),
            std::string::npos);
  EXPECT_NE(page_bridge_script("a\"b</script>").find(R"(("a\"b</script>",)"), std::string::npos);
}

// A page that runs each script until the test lets it finish, and what reaches it, in order:
// "e<i>" for an event, "answer <id>" for an answer, by the message's reply or by script alike.
struct HeldPage {
  std::shared_ptr<QueuedApp> app = std::make_shared<QueuedApp>();
  std::vector<std::string> seen;
  std::vector<ScriptRan> running;
  std::vector<Resolver> held;
  CommandPipeline pipeline{config::access_table(), [](const std::string&, std::string) { ADD_FAILURE(); },
                           [this](const std::string&, ScriptProducer produce, ScriptRan ran, ScriptStalled) {
                             app->queue.push_back([this, produce, ran] {
                               std::string s = produce();
                               if (s.empty()) return ran(std::nullopt);
                               read(s);
                               running.push_back(ran);
                             });
                           }};
  HeldPage() {
    pipeline.set_app(app);
    pipeline.set_command_handler([this](Invocation&& inv) {
      held.push_back(inv.resolver);
      return true;
    });
  }
  void read(const std::string& script) {
    const std::string head = "window.__BRIDGE__._deliver(";
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    for (const auto& item : delivered_items<json>(script)) {
      if (item[0].is_number()) {
        seen.push_back("answer " + item[0].dump());
      } else {
        seen.push_back("e" + item[2].dump());
      }
    }
  }
  // An empty reply says the answer comes by delivery.
  PageReply reply(std::uint64_t id) {
    return [this, id](bool ok, std::string text) {
      EXPECT_TRUE(ok) << text;
      if (!text.empty()) seen.push_back("answer " + std::to_string(id));
    };
  }
  // The main thread and the page run until nothing is left.
  void settle() {
    while (!app->queue.empty() || !running.empty()) {
      app->run_all();
      for (auto& ran : std::exchange(running, {})) ran(std::nullopt);
    }
  }
};

// Events a call streams and then its answer, while the page still runs the script before them:
// every event reaches the page before the answer, in order, however the call came (alone, with
// its own reply, or with others in one message) and wherever it is answered.
TEST(PipelineReplies, EveryEventHandedOverBeforeAnAnswerReachesThePageBeforeIt) {
  struct Case {
    const char* name;
    int events;
    bool together;     // the calls of one page task, in one message
    bool from_worker;  // the events and the answer come from another thread
  };
  const Case cases[] = {
      {"lone call, 300 events", 300, false, false},
      {"lone call, 3,000 events", 3000, false, false},
      {"lone call, 3,000 events from a worker", 3000, false, true},
      {"calls together, 300 events", 300, true, false},
      {"calls together, 3,000 events from a worker", 3000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldPage p;
    p.app->main = true;
    p.pipeline.on_page_message("main", kPage, R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"s","handler":5}})",
                               p.reply(1));
    p.settle();
    ASSERT_TRUE(p.pipeline.events().emit("s", 0).ok());
    p.app->run_all();  // the page runs the first event's script, and is not done with it yet
    ASSERT_EQ(p.running.size(), 1u);
    if (c.together) {
      p.pipeline.on_page_message("main", kPage, R"([{"id":2,"cmd":"stream"},{"id":3,"cmd":"stream"}])",
                                 [&p](bool, std::string text) { p.seen.push_back("reply " + text); });
      ASSERT_EQ(p.seen.back(), "reply ") << "it answers none of them: their answers come by delivery";
      p.seen.pop_back();
    } else {
      p.pipeline.on_page_message("main", kPage, R"({"id":2,"cmd":"stream"})", p.reply(2));
    }
    auto stream = [&] {
      const EmitOriginScope from(begin_event_origin());  // the calls' own requests
      for (int i = 1; i <= c.events; ++i) ASSERT_TRUE(p.pipeline.events().emit("s", i).ok());
      for (auto& r : p.held) r.resolve(nullptr);
    };
    if (c.from_worker) {
      std::thread(stream).join();
    } else {
      stream();
    }
    p.settle();
    std::vector<std::string> want = {"answer 1"};
    for (int i = 0; i <= c.events; ++i) want.push_back("e" + std::to_string(i));
    want.push_back("answer 2");
    if (c.together) want.push_back("answer 3");
    EXPECT_EQ(p.seen, want);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The resident set of this process in bytes.
std::size_t resident_set_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The answers' ids and texts as the page would get them, without keeping their values.
struct RefusalLog {
  std::mutex m;
  std::map<std::uint64_t, std::string> refused;
  std::size_t resolved = 0;
  ScriptSink sink() {
    return [this](const std::string&, std::string script) {
      std::lock_guard lock(m);
      const auto items = delivered_items<json>(script);
      for (const auto& item : items) {
        if (!item[0].is_number()) continue;
        if (item[1].get<bool>()) {
          ++resolved;
        } else {
          refused[item[0].get<std::uint64_t>()] = item[2].get<std::string>();
        }
      }
    };
  }
};

std::string call_text(std::uint64_t id, const char* command, std::size_t key_bytes) {
  return fmt::format(R"({{"id":{},"cmd":"{}","args":{{"key":"{}"}}}})", id, command, std::string(key_bytes, 'k'));
}

// The bytes of the calls in flight, every window's together, stay within their bound: a flood of
// 1,000 calls of 1 MiB that the program holds keeps it within the bound and a few MiB, the calls
// past it refused at once with the bound named, as is one call past its own bound, read only for
// its id and name; once the held ones are answered the room is there again.
TEST(PipelineCallBytes, CallsInFlightAndOneCallAreBoundedAndThoseBeyondRefusedAtOnce) {
  RefusalLog log;
  CommandPipeline pipeline(config::access_table(), log.sink());
  std::mutex m;
  std::vector<Resolver> held;  // the calls the program is still working on
  std::size_t handled = 0;
  pipeline.set_command_handler([&](Invocation&& inv) {
    std::lock_guard lock(m);
    ++handled;
    if (inv.command == "hold") {
      held.push_back(inv.resolver);
    } else {
      inv.resolver.resolve(inv.body.at("key").get<std::string>().size());
    }
    return true;
  });
  const std::size_t start = resident_set_bytes();
  std::size_t most_held = 0;
  std::size_t most_resident = start;
  const std::size_t n = 1000;
  for (std::uint64_t id = 1; id <= n; ++id) {
    pipeline.on_page_message("main", kPage, call_text(id, "hold", 1u << 20));
    most_held = std::max(most_held, pipeline.call_bytes_held());
    most_resident = std::max(most_resident, resident_set_bytes());
  }
  EXPECT_LE(most_held, kMaxPageCallsInFlightBytes);
  EXPECT_LE(most_resident, start + kMaxPageCallsInFlightBytes + (16u << 20)) << "resident bytes over the start";
  const std::size_t taken = held.size();
  // Each holds what it is once read: its text and a few hundred bytes more.
  EXPECT_LE(taken, kMaxPageCallsInFlightBytes / call_text(n, "hold", 1u << 20).size());
  EXPECT_GE(taken, kMaxPageCallsInFlightBytes / (call_text(n, "hold", 1u << 20).size() + 4096));
  EXPECT_EQ(handled, taken);
  ASSERT_EQ(log.refused.size(), n - taken);
  const std::string full = calls_in_flight_text("hold", kMaxPageCallsInFlightBytes);
  EXPECT_EQ(full, "Command hold refused: this window's calls in flight already hold close to 64 MiB, the most one "
                  "window's calls may hold at once; try again once they are answered");
  for (const auto& [id, text] : log.refused) EXPECT_EQ(text, full) << id;

  // Another window has its own share: its call is taken while the first window's are held.
  pipeline.on_page_message("visualizer", kPage, call_text(n + 100, "greet", 1u << 20));
  EXPECT_EQ(handled, taken + 1);
  EXPECT_EQ(log.refused.count(n + 100), 0u);
  --handled;

  // One call past its own bound: refused before it is read, whatever the room.
  const std::string large = call_text(n + 1, "greet", kMaxPageCallBytes);
  pipeline.on_page_message("main", kPage, large);
  EXPECT_EQ(log.refused.at(n + 1), call_too_large_text("greet", large.size(), kMaxPageCallBytes));
  EXPECT_EQ(log.refused.at(n + 1), fmt::format("Command greet refused: its message is {} bytes, more than the 64 MiB "
                                               "one call may carry",
                                               large.size()));
  EXPECT_EQ(handled, taken);

  // Answered (or let go unanswered), the held calls give their bytes back.
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i % 2) held[i].resolve(true);
  }
  held.clear();
  EXPECT_EQ(pipeline.call_bytes_held(), 0u);
  pipeline.on_page_message("main", kPage, call_text(n + 2, "greet", 1u << 20));
  EXPECT_EQ(handled, taken + 1);
  EXPECT_EQ(log.refused.count(n + 2), 0u);

  // Calls of one task travel in one message: each counts on its own, and the calls answered while
  // the message is handled give their room back at once.
  std::string batch = "[";
  for (std::uint64_t id = n + 3; id < n + 23; ++id) batch += (id == n + 3 ? "" : ",") + call_text(id, "greet", 1u << 20);
  batch += "]";
  const std::size_t resolved = log.resolved;
  pipeline.on_page_message("main", kPage, batch);
  EXPECT_EQ(log.resolved, resolved + 20);
  EXPECT_EQ(pipeline.call_bytes_held(), 0u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What a call holds once read counts, not its text: a call whose text is within the bounds but
// would grow many times its size is refused while it is read, without the program growing past a
// few times the bound; a message of many calls counts as all of them, checked as a whole.
TEST(PipelineCallBytes, ACallCountsWhatItHoldsOnceReadAndAMessageOfManyCallsAsAll) {
  constexpr std::size_t kMiB = 1u << 20;
  struct Case {
    const char* name;
    std::string message;
    std::size_t handled;  // calls that reached the handler
    std::string refusal;  // the text of the first refusal ("" none)
  };
  const auto zeros = [](std::uint64_t id, std::size_t n) {
    std::string text = fmt::format(R"({{"id":{},"cmd":"hold","args":{{"z":[)", id);
    text.reserve(text.size() + 2 * n + 8);
    for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
    return text + "]}}";
  };
  const auto many = [](std::uint64_t first, std::size_t n, std::size_t bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + call_text(first + i, "hold", bytes);
    return text + "]";
  };
  std::vector<Case> cases;
  cases.push_back({"3 MiB of zeros: 1.5 million values, far past 4 MiB once read", zeros(1, 3 * kMiB / 2), 0,
                   call_holds_too_much_text("hold", 4 * kMiB)});
  cases.push_back({"a few zeros", zeros(2, 1000), 1, ""});
  cases.push_back({"a message of 6 calls of 1 MiB: more than one message may carry", many(3, 6, kMiB), 0,
                   call_too_large_text("hold", many(3, 6, kMiB).size(), 4 * kMiB)});
  cases.push_back({"a message of 3 calls of 1 MiB", many(20, 3, kMiB), 3, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusalLog log;
    CommandPipeline pipeline(config::access_table(), log.sink());
    pipeline.set_call_bounds(4 * kMiB, 4 * kMiB);
    std::vector<Resolver> held;
    pipeline.set_command_handler([&](Invocation&& inv) {
      held.push_back(inv.resolver);
      return true;
    });
    const std::size_t start = resident_set_bytes();
    pipeline.on_page_message("main", kPage, c.message);
    EXPECT_LE(resident_set_bytes(), start + c.message.size() + 16 * kMiB) << "resident bytes over the start";
    EXPECT_EQ(held.size(), c.handled);
    EXPECT_LE(pipeline.call_bytes_held("main"), 4 * kMiB);
    if (c.refusal.empty()) {
      EXPECT_TRUE(log.refused.empty());
    } else {
      ASSERT_FALSE(log.refused.empty());
      EXPECT_EQ(log.refused.begin()->second, c.refusal);
    }
    held.clear();
    EXPECT_EQ(pipeline.call_bytes_held(), 0u);
  }
  // A window whose calls fill its share leaves the others theirs; a message that does not fit
  // the window's room is refused whole.
  RefusalLog log;
  CommandPipeline pipeline(config::access_table(), log.sink());
  pipeline.set_call_bounds(4 * kMiB, 4 * kMiB);
  std::vector<Resolver> held;
  pipeline.set_command_handler([&](Invocation&& inv) {
    held.push_back(inv.resolver);
    return true;
  });
  pipeline.on_page_message("main", kPage, many(100, 3, kMiB));
  ASSERT_EQ(held.size(), 3u);
  pipeline.on_page_message("main", kPage, many(110, 2, kMiB));
  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(log.refused.size(), 2u);
  EXPECT_EQ(log.refused.at(110), calls_in_flight_text("hold", 4 * kMiB));
  pipeline.on_page_message("visualizer", kPage, many(120, 3, kMiB));
  EXPECT_EQ(held.size(), 6u);
  EXPECT_EQ(log.refused.size(), 2u);
}

}  // namespace
}  // namespace platform
