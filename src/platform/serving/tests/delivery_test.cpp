#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serving/delivery.hpp"

namespace platform {
namespace {

// A main thread whose turns the test runs by hand, and its pages: each runs a script at once,
// unless the test holds them (then `finish` lets them run what they were given).
struct FakeMain {
  struct Queued {
    std::string window;
    ScriptProducer produce;
    ScriptRan done;
  };
  std::deque<Queued> queued;
  std::vector<std::pair<std::string, std::string>> ran;
  bool pages_hold = false;
  std::vector<ScriptRan> running;  // scripts the held pages have not finished
  std::vector<ScriptStalled> stalls;  // what each delivery's stall bound calls, in their order
  std::set<std::string> stuck;        // pages that hold on to their scripts (an alert() open)
  std::vector<ScriptRan> stuck_running;
  LazyScriptSink sink() {
    return [this](const std::string& w, ScriptProducer p, ScriptRan done, ScriptStalled stalled) {
      queued.push_back(Queued{w, std::move(p), std::move(done)});
      stalls.push_back(std::move(stalled));
    };
  }
  void turn() {
    while (!queued.empty()) {
      Queued q = std::move(queued.front());
      queued.pop_front();
      std::string s = q.produce();
      const bool given = !s.empty();
      if (given) ran.emplace_back(q.window, std::move(s));
      if (!given || !(pages_hold || stuck.count(q.window) != 0)) {
        q.done();
      } else if (stuck.count(q.window) != 0) {
        stuck_running.push_back(std::move(q.done));
      } else {
        running.push_back(std::move(q.done));
      }
    }
  }
  void finish() {
    for (auto& done : std::exchange(running, {})) done();
  }
};

// The items of a delivery script.
json items_of(const std::string& script) {
  const std::string head = "window.__BRIDGE__._deliver(";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  json items = json::parse(script.substr(head.size(), script.size() - head.size() - 1));
  if (!items.empty() && items.back().is_number()) items.erase(items.end() - 1);  // the reply count
  return items;
}

// An answer larger than the bound never reaches the page: the call is rejected with its size, by
// reply and by delivery script alike; one at the bound goes through. On a bound of 1 MiB: the
// program's own is 128 MiB, and strings of that size take seconds to build and compare.
TEST(PageAnswer, AResultAboveTheBoundIsRejected) {
  const std::size_t bound = 1u << 20;
  const Answer at_bound{true, json(std::string(bound - 2, 'a')), {}, std::nullopt};  // with its quotes
  const Answer above{true, json(std::string(bound - 1, 'a')), {}, std::nullopt};
  // append, not a literal + a string: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  const Answer written_above{true, nullptr, {}, std::string("[").append(bound, '1').append("]")};
  const std::string text =
      std::string("The answer is too large for the page (").append(std::to_string(bound + 1)).append(" bytes; at most 1 MiB)");
  const ReplyText fits = reply_text(at_bound, bound);
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.text.size(), bound);
  const ReplyText refused = reply_text(above, bound);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, text);
  EXPECT_EQ(reply_text(written_above, bound).text,
            "The answer is too large for the page (" + std::to_string(bound + 2) + " bytes; at most 1 MiB)");
  EXPECT_EQ(answer_item(7, above, bound), "[7,false," + json(text).dump() + "]");
  EXPECT_EQ(answer_item(7, at_bound, bound).size(), bound + 9);
  EXPECT_EQ(answer_item(8, written_above, bound).rfind("[8,false,\"The answer is too large for the page (", 0), 0u);
}

TEST(PageAnswer, TheProgramsBoundIs128MiB) {
  EXPECT_EQ(kMaxPageAnswerBytes, std::size_t{128} << 20);
  EXPECT_EQ(too_large_answer_text(134217729), "The answer is too large for the page (134217729 bytes; at most 128 MiB)");
  // Small answers pass the default bound untouched.
  EXPECT_EQ(reply_text(Answer{true, json("a"), {}, std::nullopt}).text, "\"a\"");
  EXPECT_EQ(answer_item(3, Answer{true, json(1), {}, std::nullopt}), "[3,true,1]");
}

// A delivery script is the bridge's call with exactly one argument, a JSON array: the items, then
// the reply count when there is one (with no items, no comma before it).
json one_array_of(const std::string& script) {
  const std::string head = "window.__BRIDGE__._deliver(";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_EQ(script.back(), ')') << script;
  const std::string argument = script.substr(head.size(), script.size() - head.size() - 1);
  EXPECT_TRUE(json::accept(argument)) << "not one JSON value: " << script;
  return json::accept(argument) ? json::parse(argument) : json();
}

TEST(DeliveryScript, IsOneCallWithOneJsonArrayThatEndsWithTheCount) {
  struct Case {
    std::string items;
    std::uint64_t replies;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"", 0, "[]"},
      {"", 2, "[2]"},
      {R"([1,true,"a"])", 0, R"([[1,true,"a"]])"},
      {R"([1,true,"a"],[[2],"e",{}],[null,"missed-events",{"count":4}])", 0,
       R"([[1,true,"a"],[[2],"e",{}],[null,"missed-events",{"count":4}]])"},
      {R"([1,true,7])", 3, R"([[1,true,7],3])"},
      {R"([[2],"e",5],[1,true,null])", 12, R"([[[2],"e",5],[1,true,null],12])"},
  };
  for (const Case& c : cases) {
    for (const std::string& script : {delivery_script(c.items, "__BRIDGE__", c.replies),
                                      delivery_script_around(c.items, "__BRIDGE__", c.replies)}) {
      EXPECT_EQ(one_array_of(script), json::parse(c.expected)) << script;
    }
  }

  // And so are the scripts the queue makes, a lone item's and several items' joined.
  FakeMain main;
  PageDelivery d(nullptr, main.sink());
  d.replied("main");
  d.replied("main");
  d.push_event("main", event_item({1}, "tick", 1));
  main.turn();
  d.push_event("main", event_item({1}, "tick", 2));
  d.push("main", answer_item(4, Answer{true, json(8), {}, std::nullopt}));
  d.push_event("main", event_item({1}, "tick", 3));
  main.turn();
  ASSERT_EQ(main.ran.size(), 2u);
  EXPECT_EQ(one_array_of(main.ran[0].second), json::parse(R"([[[1],"tick",1],2])"));
  EXPECT_EQ(one_array_of(main.ran[1].second), json::parse(R"([[[1],"tick",2],[4,true,8],[[1],"tick",3],2])"));
}

TEST(PageDelivery, ItemsWaitingForTheMainThreadGoInOneScriptInTheirOrder) {
  FakeMain main;
  PageDelivery d([](const std::string&, std::string) { ADD_FAILURE() << "the plain sink is not used"; }, main.sink());
  for (int i = 0; i < 10000; ++i) d.push("main", event_item({1}, "tick", i));
  d.push("main", answer_item(7, Answer{true, json{{"a", 1}}, {}, std::nullopt}));
  d.push("visualizer", event_item({2, 3}, "tick", "v"));
  EXPECT_EQ(main.queued.size(), 2u);  // one delivery per window, however many items
  main.turn();
  ASSERT_EQ(main.ran.size(), 2u);
  const json items = items_of(main.ran[0].second);
  ASSERT_EQ(items.size(), 10001u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(items[i], json::parse(R"([[1],"tick",)" + std::to_string(i) + "]"));
  EXPECT_EQ(items[10000], json::parse(R"([7,true,{"a":1}])"));
  EXPECT_EQ(main.ran[1], (std::pair<std::string, std::string>{"visualizer",
                                                               R"(window.__BRIDGE__._deliver([[[2,3],"tick","v"]]))"}));

  // A lone item after that is not held back: it gets a delivery of its own at once.
  d.push("main", event_item({1}, "tick", "alone"));
  ASSERT_EQ(main.queued.size(), 1u);
  main.turn();
  EXPECT_EQ(main.ran.back().second, R"(window.__BRIDGE__._deliver([[[1],"tick","alone"]]))");
}

TEST(PageDelivery, AGoneWindowLosesWhatWaitedAndALaterItemStillArrives) {
  FakeMain main;
  PageDelivery d(nullptr, main.sink());
  d.push("main", event_item({1}, "old-page", 1));
  d.forget("main");
  d.push("main", event_item({1}, "new-page", 2));
  main.turn();
  ASSERT_EQ(main.ran.size(), 1u);
  EXPECT_EQ(items_of(main.ran[0].second), json::parse(R"([[[1],"new-page",2]])"));
}

TEST(PageDelivery, ABurstLargerThanOneScriptIsCutBetweenItemsAndKeepsItsOrder) {
  FakeMain main;
  PageDelivery d(nullptr, main.sink());
  // Payloads with commas, brackets and quotes inside strings: the cut must not fall inside them.
  const std::string filler(100000, 'x');
  const int n = static_cast<int>(3 * PageDelivery::kMaxScriptBytes / filler.size());
  for (int i = 0; i < n; ++i) d.push("main", event_item({1}, "big", json{{"i", i}, {"s", "],[\"," + filler}}));
  main.turn();
  ASSERT_GE(main.ran.size(), 3u);
  int next = 0;
  for (const auto& [w, script] : main.ran) {
    EXPECT_LE(script.size(), PageDelivery::kMaxScriptBytes + 200000);
    for (const auto& item : items_of(script)) ASSERT_EQ(item[2]["i"].get<int>(), next++);
  }
  EXPECT_EQ(next, n);
}

// A page is handed one script at a time: what comes while it runs one waits and goes in the next,
// in order; a page that never finishes (its page went away) holds nothing back.
TEST(PageDelivery, APageRunningAScriptGetsTheNextOnlyWhenItHasRunIt) {
  FakeMain main;
  main.pages_hold = true;
  PageDelivery d(nullptr, main.sink());
  d.push("main", event_item({1}, "tick", 0));
  main.turn();
  ASSERT_EQ(main.ran.size(), 1u);
  for (int i = 1; i <= 3; ++i) d.push("main", event_item({1}, "tick", i));
  d.push("visualizer", event_item({2}, "tick", "v"));  // another page is not held by this one
  main.turn();
  ASSERT_EQ(main.ran.size(), 2u);
  EXPECT_EQ(main.ran[1].first, "visualizer");
  EXPECT_TRUE(d.waiting("main"));
  main.finish();
  main.turn();
  ASSERT_EQ(main.ran.size(), 3u);
  EXPECT_EQ(items_of(main.ran[2].second), json::parse(R"([[[1],"tick",1],[[1],"tick",2],[[1],"tick",3]])"));
  EXPECT_FALSE(d.waiting("main"));

  // The page goes away while it runs a script: the next page's items go at once, and the old
  // page's late "done" changes nothing.
  d.forget("main");
  d.push("main", event_item({1}, "tick", "next page"));
  main.turn();
  ASSERT_EQ(main.ran.size(), 4u);
  EXPECT_EQ(items_of(main.ran[3].second), json::parse(R"([[[1],"tick","next page"]])"));
  d.push("main", event_item({1}, "tick", "after"));
  main.finish();  // both "done"s: the old page's and the new one's
  main.turn();
  ASSERT_EQ(main.ran.size(), 5u);
  EXPECT_EQ(items_of(main.ran[4].second), json::parse(R"([[[1],"tick","after"]])"));
}

TEST(PageDelivery, WithoutTheMainThreadSeamEveryItemIsItsOwnScript) {
  std::vector<std::string> scripts;
  PageDelivery d([&](const std::string&, std::string s) { scripts.push_back(std::move(s)); });
  d.push("main", answer_item(1, Answer{false, nullptr, "It broke", std::nullopt}));
  d.push("main", answer_item(2, Answer{true, nullptr, {}, std::string(R"({"zeta":1,"alpha":2})")}));
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         R"(window.__BRIDGE__._deliver([[1,false,"It broke"]]))",
                         R"(window.__BRIDGE__._deliver([[2,true,{"zeta":1,"alpha":2}]]))",
                     }));
}

// Pacing is per window. A page busy with its script, or stuck in it (an alert() open, past its
// stall bound), holds up nobody: the other windows go on at once, its own events wait for it in
// order up to its bound, those past it are left out, and when the page runs again it gets what was
// kept and, in their place, the count of what was left out. It is never handed a second script
// meanwhile, and its answers are always kept.
TEST(PageDelivery, ABusyOrStuckPageHoldsUpOnlyItselfKeepsItsBoundAndIsToldWhatItMissed) {
  for (const bool stalls : {false, true}) {
    SCOPED_TRACE(stalls ? "stuck past its stall bound" : "busy within it");
    FakeMain main;
    main.stuck = {"second"};
    PageDelivery d(nullptr, main.sink());
    d.push_event("second", event_item({4}, "flood", 0));
    main.turn();  // the page takes its first script and does not finish it
    ASSERT_EQ(main.ran.size(), 1u);
    ASSERT_EQ(main.stalls.size(), 1u);
    if (stalls) main.stalls[0]();
    const std::string payload(1000, 'p');
    int pushed = 1;
    // Its events keep coming; what fits its bound is kept, the rest is left out and counted.
    for (int i = 0; i < 8000; ++i) {
      d.push_event("second", event_item({4}, "flood", json{{"i", pushed++}, {"p", payload}}));
      if (i == 100) {
        // Another window goes on meanwhile, at once.
        d.push_event("main", event_item({1}, "tick", "m"));
        d.push("main", answer_item(9, Answer{true, json("ok"), {}, std::nullopt}));
        main.turn();
        ASSERT_EQ(main.ran.size(), 2u);
        EXPECT_EQ(main.ran[1].first, "main");
        EXPECT_EQ(items_of(main.ran[1].second), json::parse(R"([[[1],"tick","m"],[9,true,"ok"]])"));
      }
    }
    // An answer is always kept, however large, and pushes no event out.
    const std::string large(PageDelivery::kMaxWaitingBytes, 'a');
    d.push("second", answer_item(11, Answer{true, json(large), {}, std::nullopt}));
    const std::uint64_t missed = d.missed("second");
    EXPECT_GT(missed, 0u);
    EXPECT_LT(missed, 8000u);
    main.turn();
    EXPECT_EQ(main.ran.size(), 2u) << "no second script for a page that has not run the first";

    // It runs again: what was kept, in order, the notice in the place of what was left out, then
    // the answer; and the events after it as usual.
    for (auto& done : std::exchange(main.stuck_running, {})) done();
    main.stuck.clear();
    d.push_event("second", event_item({4}, "flood", json{{"i", "after"}}));
    main.turn();
    std::vector<json> got;
    for (std::size_t i = 2; i < main.ran.size(); ++i) {
      EXPECT_EQ(main.ran[i].first, "second");
      EXPECT_LE(main.ran[i].second.size(), PageDelivery::kMaxScriptBytes + large.size() + 2000);
      for (auto& item : items_of(main.ran[i].second)) got.push_back(item);
    }
    std::size_t bytes = 0;
    int next = 1;
    std::size_t at = 0;
    for (; at < got.size() && got[at][0].is_array(); ++at) {
      ASSERT_EQ(got[at][2]["i"], next++);
      bytes += got[at].dump().size();
    }
    EXPECT_LE(bytes, PageDelivery::kMaxWaitingBytes);
    EXPECT_GE(bytes, PageDelivery::kMaxWaitingBytes - 4 * payload.size());
    ASSERT_EQ(got.size(), at + 3);
    EXPECT_EQ(got[at], json::parse(R"([null,"missed-events",{"count":)" + std::to_string(missed) + "}]"));
    EXPECT_EQ(static_cast<std::uint64_t>(next - 1) + missed, static_cast<std::uint64_t>(pushed - 1));
    EXPECT_EQ(got[at + 1], (json{11, true, large}));
    EXPECT_EQ(got[at + 2], json::parse(R"([[4],"flood",{"i":"after"}])"));
    EXPECT_EQ(d.missed("second"), 0u);
    EXPECT_FALSE(d.waiting("second"));
  }
}

// Only events count toward a window's bound, and each window has its own: a large answer waiting
// for a page leaves no event out, and a window's bound is not lessened by what waits for another.
TEST(PageDelivery, EachWindowsBoundCountsOnlyItsOwnEvents) {
  FakeMain main;
  main.stuck = {"busy", "stalled"};
  PageDelivery d(nullptr, main.sink());
  d.push_event("busy", event_item({1}, "e", 0));
  d.push_event("stalled", event_item({1}, "e", 0));
  main.turn();
  ASSERT_EQ(main.stalls.size(), 2u);
  main.stalls[1]();
  const std::string mib(1u << 20, 'm');
  for (int i = 1; i <= 3; ++i) d.push_event("busy", event_item({1}, "e", json{{"i", i}, {"m", mib}}));
  d.push("stalled", answer_item(3, Answer{true, json(std::string(PageDelivery::kMaxWaitingBytes, 'a')), {}, std::nullopt}));
  for (int i = 1; i <= 5; ++i) d.push_event("stalled", event_item({1}, "e", json{{"i", i}}));
  EXPECT_EQ(d.missed("busy"), 0u);
  EXPECT_EQ(d.missed("stalled"), 0u);
  d.push_event("busy", event_item({1}, "e", json{{"i", 4}, {"m", mib}}));  // past the bound
  EXPECT_EQ(d.missed("busy"), 1u);
  for (auto& done : std::exchange(main.stuck_running, {})) done();
  main.stuck.clear();
  main.turn();
  std::map<std::string, std::vector<json>> got;
  for (std::size_t i = 2; i < main.ran.size(); ++i) {
    for (auto& item : items_of(main.ran[i].second)) got[main.ran[i].first].push_back(item);
  }
  ASSERT_EQ(got["busy"].size(), 4u);
  ASSERT_EQ(got["stalled"].size(), 6u);
  EXPECT_EQ(got["stalled"][0][0], 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(got["busy"][static_cast<std::size_t>(i - 1)][2]["i"], i);
  EXPECT_EQ(got["busy"][3], json::parse(R"([null,"missed-events",{"count":1}])"));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(got["stalled"][static_cast<std::size_t>(i)][2]["i"], i);
}

// A step (a message's own reply) runs in its turn: after the page has run every item before it,
// before any after it; a page that goes away drops the steps still waiting.
TEST(PageDelivery, AStepRunsOnceThePageHasRunWhatCameBeforeIt) {
  FakeMain main;
  main.pages_hold = true;
  PageDelivery d(nullptr, main.sink());
  std::vector<std::string> order;
  d.push_event("main", event_item({1}, "e", 1));
  main.turn();
  EXPECT_FALSE(d.idle("main"));
  ASSERT_TRUE(d.push_step("main", [&] { order.push_back("step"); }));
  d.push_event("main", event_item({1}, "e", 2));
  main.turn();
  EXPECT_TRUE(order.empty()) << "the page still runs the first script";
  main.finish();
  main.turn();
  EXPECT_EQ(order, (std::vector<std::string>{"step"}));
  ASSERT_EQ(main.ran.size(), 2u);
  EXPECT_EQ(items_of(main.ran[1].second), json::parse(R"([[[1],"e",2]])"));
  main.finish();
  main.turn();
  EXPECT_TRUE(d.idle("main"));

  bool dropped_ran = false;
  d.push_event("main", event_item({1}, "e", 3));
  main.turn();
  ASSERT_TRUE(d.push_step("main", [&] { dropped_ran = true; }));
  d.forget("main");
  main.finish();
  main.turn();
  EXPECT_FALSE(dropped_ran);
  EXPECT_FALSE(PageDelivery([](const std::string&, std::string) {}).push_step("main", [] {}))
      << "without the main thread's seam nothing is taken";
}

}  // namespace
}  // namespace platform
