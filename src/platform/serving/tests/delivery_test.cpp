#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serving/delivery.hpp"
#include "delivery_items.hpp"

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
  // What the pages give back for each script: the milliseconds they spent running its items.
  std::optional<double> page_ms;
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
        q.done(given ? page_ms : std::nullopt);
      } else if (stuck.count(q.window) != 0) {
        stuck_running.push_back(std::move(q.done));
      } else {
        running.push_back(std::move(q.done));
      }
    }
  }
  void finish() {
    for (auto& done : std::exchange(running, {})) done(page_ms);
  }
};

using delivery_testing::items_of;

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

// An event item reads back as its array, in ASCII, whatever its name and payload hold.
TEST(PageEvent, AnItemReadsBackAsItsListenersNameAndPayload) {
  const std::string bad_utf8 = std::string("a\xff") + "b";
  struct Case {
    std::set<std::uint64_t> ids;
    std::string event;
    json payload;
    json expected_payload;
  };
  const std::vector<Case> cases = {
      {{1}, "stream-chunk", json{{"text", "hi"}, {"n", 2}}, json{{"text", "hi"}, {"n", 2}}},
      {{2, 7, 12}, "window:agent/1_a", nullptr, nullptr},
      {{3}, "tick", json::array({"\xc3\xa9", "\"quoted\"\n", "</script>"}), json::array({"\xc3\xa9", "\"quoted\"\n", "</script>"})},
      // a name the hub would refuse is still written as a string
      {{4}, "say \"\\hi\"\xc3\xa9", 1, 1},
      {{5}, "raw", bad_utf8, "a\xef\xbf\xbd" "b"},
  };
  for (const Case& c : cases) {
    const std::string item = event_item(c.ids, c.event, c.payload);
    EXPECT_TRUE(std::all_of(item.begin(), item.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        << item;
    const json back = json::parse(item);
    ASSERT_EQ(back.size(), 3u) << item;
    EXPECT_EQ(back[0], json(c.ids)) << item;
    EXPECT_EQ(back[1], c.event) << item;
    EXPECT_EQ(back[2], c.expected_payload) << item;
  }
}

TEST(PageDelivery, ItemsWaitingForTheMainThreadGoInOneScriptInTheirOrder) {
  FakeMain main;
  PageDelivery d([](const std::string&, std::string) { ADD_FAILURE() << "the plain sink is not used"; }, main.sink());
  const int n = static_cast<int>(PageDelivery::kMaxScriptItems) - 1;
  for (int i = 0; i < n; ++i) d.push("main", event_item({1}, "tick", i));
  d.push("main", answer_item(7, Answer{true, json{{"a", 1}}, {}, std::nullopt}));
  d.push("visualizer", event_item({2, 3}, "tick", "v"));
  EXPECT_EQ(main.queued.size(), 2u);  // one delivery per window, however many items
  main.turn();
  ASSERT_EQ(main.ran.size(), 2u);
  const json items = items_of(main.ran[0].second);
  ASSERT_EQ(items.size(), PageDelivery::kMaxScriptItems);
  for (int i = 0; i < n; ++i) ASSERT_EQ(items[i], json::parse(R"([[1],"tick",)" + std::to_string(i) + "]"));
  EXPECT_EQ(items[n], json::parse(R"([7,true,{"a":1}])"));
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

  // Many small items: cut at kMaxScriptItems, well below the bytes' bound.
  const int small = static_cast<int>(PageDelivery::kMaxScriptItems) * 5 / 2;
  for (int i = 0; i < small; ++i) d.push("main", event_item({1}, "small", json{{"i", i}}));
  main.ran.clear();
  main.turn();
  ASSERT_EQ(main.ran.size(), 3u);
  next = 0;
  for (const auto& [w, script] : main.ran) {
    const json got = items_of(script);
    EXPECT_LE(got.size(), PageDelivery::kMaxScriptItems);
    for (const auto& item : got) ASSERT_EQ(item[2]["i"].get<int>(), next++);
  }
  EXPECT_EQ(next, small);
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
    for (auto& done : std::exchange(main.stuck_running, {})) done(main.page_ms);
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
  for (auto& done : std::exchange(main.stuck_running, {})) done(main.page_ms);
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

// A page that is behind with a flood gets its own answers ahead of the events that waited before
// its call began, never ahead of those pushed since (its own call's): an answer by delivery and a
// message's reply (a step) alike, in the order they came.
TEST(PageDelivery, AnAnswerGoesAheadOfTheEventsThatWaitedBeforeItsCallBegan) {
  FakeMain main;
  main.pages_hold = true;
  PageDelivery d(nullptr, main.sink());
  d.push_event("main", event_item({1}, "flood", 0));
  main.turn();  // the page runs it
  for (int i = 1; i <= 3; ++i) d.push_event("main", event_item({1}, "flood", i));
  const PageDelivery::Mark call = d.mark("main");
  d.push_event("main", event_item({1}, "own", 1), begin_event_origin());  // the call's own event
  const PageDelivery::Mark ping = d.mark("main");      // a call that begins after it
  d.push("main", answer_item(7, Answer{true, json("pong"), {}, std::nullopt}), ping);
  std::vector<std::string> order;
  ASSERT_TRUE(d.push_step("main", [&] { order.push_back("reply"); }, ping));
  d.push("main", answer_item(8, Answer{true, json("call"), {}, std::nullopt}), call);
  d.push_event("main", event_item({1}, "flood", 4));
  main.finish();
  main.turn();
  // The answer first, alone: the call goes on before the page runs the flood behind it.
  ASSERT_EQ(main.ran.size(), 2u);
  EXPECT_EQ(items_of(main.ran[1].second), json::parse(R"([[7,true,"pong"]])"));
  EXPECT_TRUE(order.empty());
  main.finish();
  main.turn();
  EXPECT_EQ(order, (std::vector<std::string>{"reply"}));
  std::vector<json> got;
  for (int k = 0; k < 5 && main.ran.size() > 2; ++k) {
    for (std::size_t i = 2; i < main.ran.size(); ++i) {
      for (auto& item : items_of(main.ran[i].second)) got.push_back(item);
    }
    main.ran.resize(2);
    main.finish();
    main.turn();
  }
  EXPECT_EQ(json(got), json::parse(R"([[[1],"flood",1],[[1],"flood",2],[[1],"flood",3],[[1],"own",1],[8,true,"call"],
                                       [[1],"flood",4]])"));
  EXPECT_TRUE(d.idle("main"));
}

// What all windows' waiting events take is bounded too: past it, a window that is behind loses
// its events (told), while one that keeps up loses none.
TEST(PageDelivery, TheWaitingEventsOfAllWindowsHaveABoundThatSparesAPageThatKeepsUp) {
  FakeMain main;
  main.stuck = {"a", "b", "c"};
  PageDelivery d(nullptr, main.sink());
  for (const char* w : {"a", "b", "c", "quick"}) d.push_event(w, event_item({1}, "e", 0));
  main.turn();
  const std::string payload(64u << 10, 'p');
  for (int i = 0; i < 400; ++i) {
    for (const char* w : {"a", "b", "c"}) d.push_event(w, event_item({1}, "e", json{{"i", i}, {"p", payload}}));
    d.push_event("quick", event_item({1}, "e", json{{"i", i}, {"p", payload}}));
    main.turn();  // the quick page runs its script at once
  }
  EXPECT_LE(d.waiting_event_bytes(), PageDelivery::kMaxWaitingBytesInAll + 3 * PageDelivery::kMaxScriptBytes);
  EXPECT_GT(d.missed("a") + d.missed("b") + d.missed("c"), 3u * (400u - PageDelivery::kMaxWaitingBytes / payload.size()));
  EXPECT_EQ(d.missed("quick"), 0u);
  EXPECT_FALSE(d.waiting("quick"));
  d.forget("a");
  d.forget("b");
  d.forget("c");
  EXPECT_EQ(d.waiting_event_bytes(), 0u);
}

// The script is the bridge's call with exactly one JSON array, whatever it names: the engine's
// fast path takes only that form. The count and the mark end the array; with no items no comma
// leads them.
TEST(DeliveryScript, IsOneCallWithOneJsonArray) {
  struct Case {
    std::string items;
    std::uint64_t replies;
    std::string page;
    json expected;
  };
  const std::vector<Case> cases = {
      {R"([1,true,"a"],[[2],"e",{}])", 0, "", json::parse(R"([[1,true,"a"],[[2],"e",{}]])")},
      {R"([1,true,"a"])", 3, "", json::parse(R"([[1,true,"a"],3])")},
      {R"([1,true,"a"])", 0, "pg-1", json::parse(R"([[1,true,"a"],0,"pg-1"])")},
      {R"([1,true,"a"],[[2],"e",null])", 7, "pg_2", json::parse(R"([[1,true,"a"],[[2],"e",null],7,"pg_2"])")},
      {"", 0, "", json::array()},
      {"", 2, "", json::parse("[2]")},
      {"", 0, "pg", json::parse(R"([0,"pg"])")},
      {"", 5, "pg", json::parse(R"([5,"pg"])")},
  };
  const std::string head = "window.__BRIDGE__._deliver(";
  for (const Case& c : cases) {
    for (const std::string& script : {delivery_script(c.items, "__BRIDGE__", c.replies, c.page),
                                      delivery_script_around(c.items, "__BRIDGE__", c.replies, c.page)}) {
      ASSERT_EQ(script.rfind(head, 0), 0u) << script;
      ASSERT_EQ(script.back(), ')') << script;
      const std::string argument = script.substr(head.size(), script.size() - head.size() - 1);
      ASSERT_TRUE(json::accept(argument)) << script;
      EXPECT_EQ(json::parse(argument), c.expected) << script;
    }
  }
}

// The scripts name the mark the window's page sends; a page that went away takes its mark along,
// and marks that could not be written into a script as they are are ignored.
TEST(PageDelivery, ScriptsNameTheMarkOfThePageTheyAreFor) {
  FakeMain main;
  PageDelivery d(nullptr, main.sink());
  d.page_seen("main", "p4ge_Mark-1");
  d.page_seen("other", "bad\"mark");
  d.push_event("main", event_item({1}, "e", 1));
  d.push_event("other", event_item({1}, "e", 1));
  main.turn();
  ASSERT_EQ(main.ran.size(), 2u);
  EXPECT_EQ(main.ran[0].second, R"(window.__BRIDGE__._deliver([[[1],"e",1],0,"p4ge_Mark-1"]))");
  EXPECT_EQ(main.ran[1].second, R"(window.__BRIDGE__._deliver([[[1],"e",1]]))");
  d.forget("main");
  d.push_event("main", event_item({1}, "e", 2));
  main.turn();
  EXPECT_EQ(main.ran[2].second, R"(window.__BRIDGE__._deliver([[[1],"e",2]]))");
  for (const char* bad : {"", "a b", "</script>", "\xc3\xa9"}) EXPECT_FALSE(is_page_mark(bad)) << bad;
  EXPECT_FALSE(is_page_mark(std::string(65, 'a')));
  EXPECT_TRUE(is_page_mark(std::string(64, 'a')));
}

// A page that is behind and slow gets smaller scripts, sized by how long it spent running the
// items of the last one (cut at once to what fits), so its own answers wait about
// kScriptTime; once it has caught up it takes what waits at once again.
TEST(PageDelivery, APageBehindThatRunsSlowlyGetsScriptsSizedToItsPace) {
  FakeMain main;
  main.pages_hold = true;
  PageDelivery d(nullptr, main.sink());
  const std::string pad(300, 'p');  // 1,000 of them pass the script's bytes
  for (int i = 0; i < 8000; ++i) d.push_event("main", event_item({1}, "e", json{{"i", i}, {"p", pad}}));  // ~2.5 MiB
  std::vector<std::size_t> sizes;
  main.page_ms = 64;  // far slower than kScriptTime for what it was given
  for (int k = 0; k < 4; ++k) {
    main.turn();
    ASSERT_EQ(main.ran.size(), static_cast<std::size_t>(k + 1));
    sizes.push_back(main.ran.back().second.size());
    main.finish();
  }
  EXPECT_GT(sizes[0], PageDelivery::kMaxScriptBytes - 1000);
  EXPECT_LE(sizes[1], sizes[0] / 8 + 1000) << "cut at once to what fits";
  EXPECT_GE(sizes[1], sizes[0] / 8 - 1000);
  EXPECT_LE(sizes[3], PageDelivery::kMinScriptBytes + 1000);
  // It catches up: the rest goes quickly, and once less than kBehindBytes waits, scripts are full.
  main.page_ms = 0.1;
  for (int k = 0; k < 400 && d.waiting("main"); ++k) {
    main.turn();
    main.finish();
  }
  EXPECT_FALSE(d.waiting("main"));
  for (int i = 0; i < 2000; ++i) d.push_event("main", event_item({1}, "e", json{{"i", i}, {"p", pad}}));
  main.turn();
  EXPECT_GT(main.ran.back().second.size(), PageDelivery::kMaxScriptBytes - 1000);
}

// A page slow with each event has its scripts sized by its pace also with less than kBehindBytes
// waiting (the end of a flood it fell behind with), so its own answers never wait behind a full
// script of slow events; run quickly again, it takes what waits at once.
TEST(PageDelivery, APageThatRunsSlowlyGetsSmallerScriptsWithLittleWaiting) {
  FakeMain main;
  main.pages_hold = true;
  PageDelivery d(nullptr, main.sink());
  const std::string pad(300, 'p');
  for (int i = 0; i < 3000; ++i) d.push_event("main", event_item({1}, "e", json{{"i", i}, {"p", pad}}));  // ~960 KiB
  ASSERT_LT(d.waiting_event_bytes(), PageDelivery::kBehindBytes);
  main.page_ms = 64;
  std::vector<std::size_t> sizes;
  for (int k = 0; k < 2; ++k) {
    main.turn();
    sizes.push_back(main.ran.back().second.size());
    main.finish();
  }
  EXPECT_GT(sizes[0], PageDelivery::kMaxScriptBytes - 1000);
  EXPECT_LE(sizes[1], sizes[0] / 2 + 1000);
  // A script whose items waited for a reply in the page gives no time: the size stays.
  main.page_ms = std::nullopt;
  for (int k = 0; k < 2; ++k) {
    main.turn();
    sizes.push_back(main.ran.back().second.size());
    main.finish();
  }
  EXPECT_LE(sizes[3], sizes[1] / 2 + 1000);
  main.page_ms = 0.5;
  main.turn();
  main.finish();
  main.turn();
  EXPECT_GT(main.ran.back().second.size(), PageDelivery::kMaxScriptBytes - 1000);
  main.finish();

  // Slow again until it has taken all; then a lone event that runs quickly says nothing of the
  // page's pace: what comes next still goes in small scripts, until one of them runs quickly.
  main.page_ms = 64;
  for (int k = 0; k < 400 && d.waiting("main"); ++k) {
    main.turn();
    main.finish();
  }
  ASSERT_FALSE(d.waiting("main"));
  main.page_ms = 0.5;
  d.push_event("main", event_item({1}, "e", json{{"i", -1}}));
  main.turn();
  main.finish();
  for (int i = 0; i < 1000; ++i) d.push_event("main", event_item({1}, "e", json{{"i", i}, {"p", pad}}));
  main.turn();
  const std::size_t after_lone = main.ran.back().second.size();
  EXPECT_LE(after_lone, PageDelivery::kMaxScriptBytes / 4 + 1000);
  main.finish();
  main.turn();
  EXPECT_GT(main.ran.back().second.size(), PageDelivery::kMaxScriptBytes - 1000);
}

// A page behind that is busy between its scripts (drawing what the last ones brought) while it
// runs each one's items quickly keeps full scripts: smaller ones would not shorten that work,
// only repeat it for each, and a page that once fell behind (held in an alert()) would take its
// events one by one. A script whose items all wait in the page (no time given back) changes no
// size either.
TEST(PageDelivery, APageBusyBetweenItsScriptsButQuickToRunThemKeepsFullScripts) {
  for (const std::optional<double> page_ms : {std::optional<double>(0.5), std::optional<double>()}) {
    FakeMain main;
    main.pages_hold = true;
    main.page_ms = page_ms;
    PageDelivery d(nullptr, main.sink());
    const std::string pad(2200, 't');
    for (int i = 0; i < 1800; ++i) d.push_event("main", event_item({1}, "tool", json{{"i", i}, {"p", pad}}));  // ~4 MiB
    std::size_t scripts = 0;
    std::size_t smallest = PageDelivery::kMaxScriptBytes;
    std::vector<std::int64_t> got;
    for (; scripts < 100 && d.waiting("main"); ++scripts) {
      main.turn();
      ASSERT_EQ(main.ran.size(), scripts + 1);
      const std::string& script = main.ran.back().second;
      for (auto& item : items_of(script)) got.push_back(item.at(2).at("i").get<std::int64_t>());
      if (d.waiting("main")) smallest = std::min(smallest, script.size());
      main.finish();
    }
    EXPECT_FALSE(d.waiting("main")) << "the page caught up in " << scripts << " scripts";
    EXPECT_GT(smallest, PageDelivery::kMaxScriptBytes - 3000) << "full scripts while behind";
    ASSERT_EQ(got.size(), 1800u);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<std::int64_t>(i));
  }
}

// A window whose events are being left out (its page stuck with its queue at the bound) has its
// own answer go ahead of what waits all the same: the events left out since its call began are
// told just before it, those left out before stay told in their place at the end.
TEST(PageDelivery, AnAnswerGoesAheadWhileTheWindowsEventsAreLeftOut) {
  FakeMain main;
  main.stuck.insert("main");
  PageDelivery d(nullptr, main.sink());
  const PageDelivery::Mark flood = d.mark("main");  // a call whose events these are
  const auto flood_work = begin_event_origin();       // its backend request
  const std::string chunk(64u << 10, 'c');
  d.push_event("main", event_item({1}, "e", json{{"i", 0}, {"c", chunk}}), flood_work);
  main.turn();  // the first script, which the page holds
  for (int i = 1; i < 80; ++i) {
    d.push_event("main", event_item({1}, "e", json{{"i", i}, {"c", chunk}}), flood_work);  // 5 MiB
  }
  const std::uint64_t before = d.missed("main");
  ASSERT_GT(before, 0u);
  const PageDelivery::Mark call = d.mark("main");
  const auto own = begin_event_origin();  // the later call's own request
  for (int i = 80; i < 85; ++i) d.push_event("main", event_item({1}, "e", json{{"i", i}, {"c", chunk}}), own);
  ASSERT_EQ(d.missed("main"), before + 5);
  // The flood's answer, behind all of its events; then the answer of the call that began later.
  d.push("main", answer_item(8, Answer{true, json("flooded"), {}, std::nullopt}), flood);
  d.push("main", answer_item(9, Answer{true, json("mine"), {}, std::nullopt}), call);
  for (auto& done : std::exchange(main.stuck_running, {})) done(std::nullopt);
  main.stuck.clear();
  main.turn();
  ASSERT_GE(main.ran.size(), 3u);
  const json next = items_of(main.ran[1].second);
  ASSERT_GE(next.size(), 2u);
  EXPECT_EQ(next[0], json::parse(R"([null,"missed-events",{"count":5}])"));
  EXPECT_EQ(next[1], json::parse(R"([9,true,"mine"])"));
  std::uint64_t told = 0;
  std::int64_t last = -1;
  for (std::size_t k = 1; k < main.ran.size(); ++k) {
    for (const auto& item : items_of(main.ran[k].second)) {
      if (item[0].is_null()) {
        told += item[2].at("count").get<std::uint64_t>();
      } else if (item[0].is_array()) {
        EXPECT_GT(item[2].at("i").get<std::int64_t>(), last) << "the kept events in their order";
        last = item[2].at("i").get<std::int64_t>();
      }
    }
  }
  const json end = items_of(main.ran.back().second);
  ASSERT_GE(end.size(), 2u);
  EXPECT_EQ(end[end.size() - 2], json::parse(R"([null,"missed-events",{"count":)" + std::to_string(before) + "}]"));
  EXPECT_EQ(end.back(), json::parse(R"([8,true,"flooded"])"));
  EXPECT_EQ(told, before + 5);
  EXPECT_EQ(d.missed("main"), 0u);
}

// A notice of events left out names how many of each event were left out, so that the page tells
// each of its views only of its own: the events of one stream are never counted to another, and
// the part told just before a call's answer (those since its call began) holds that part's names.
TEST(PageDelivery, ANoticeCountsTheEventsLeftOutByName) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // left out before the call began ("" pushed with no name)
    std::vector<std::string> since;   // left out since then
    bool answer;                      // the call is answered (else no call)
    std::vector<std::string> told;    // the notices and the answer, as the page is given them
  };
  const std::vector<Case> cases{
      {"one stream", {"pull", "pull", "pull"}, {}, false, {R"([null,"missed-events",{"count":3,"events":{"pull":3}}])"}},
      {"two streams at once",
       {"pull", "token", "pull", "token", "pull"},
       {},
       false,
       {R"([null,"missed-events",{"count":5,"events":{"pull":3,"token":2}}])"}},
      {"no name counts only in the count", {"pull", "", ""}, {}, false,
       {R"([null,"missed-events",{"count":3,"events":{"pull":1}}])"}},
      {"none with a name", {"", ""}, {}, false, {R"([null,"missed-events",{"count":2}])"}},
      {"the call's own told before its answer",
       {"pull", "pull"},
       {"token", "pull", "token"},
       true,
       {R"([null,"missed-events",{"count":3,"events":{"pull":1,"token":2}}])", R"([9,true,"mine"])",
        R"([null,"missed-events",{"count":2,"events":{"pull":2}}])"}},
      {"all since the call", {}, {"token", "token"}, true,
       {R"([null,"missed-events",{"count":2,"events":{"token":2}}])", R"([9,true,"mine"])"}},
  };
  const std::string mib(1u << 20, 'm');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMain main;
    main.stuck.insert("main");
    PageDelivery d(nullptr, main.sink());
    d.push_event("main", event_item({1}, "fill", 0), nullptr, "fill");
    main.turn();  // the page holds its first script
    for (int i = 0; i < 3; ++i) d.push_event("main", event_item({1}, "fill", json{{"m", mib}}), nullptr, "fill");
    std::shared_ptr<const EventOrigin> own;
    const auto leave_out = [&](const std::vector<std::string>& names) {
      for (const auto& n : names) d.push_event("main", event_item({1}, n.empty() ? "e" : n, json{{"m", mib}}), own, n);
    };
    leave_out(c.before);
    const PageDelivery::Mark call = d.mark("main");
    own = begin_event_origin();  // the call's own request writes the events since it began
    leave_out(c.since);
    ASSERT_EQ(d.missed("main"), c.before.size() + c.since.size());
    if (c.answer) d.push("main", answer_item(9, Answer{true, json("mine"), {}, std::nullopt}), call);
    for (auto& done : std::exchange(main.stuck_running, {})) done(std::nullopt);
    main.stuck.clear();
    main.turn();
    std::vector<json> told;
    for (std::size_t k = 1; k < main.ran.size(); ++k) {
      for (const auto& item : items_of(main.ran[k].second)) {
        if (!item[0].is_array()) told.push_back(item);
      }
    }
    std::vector<json> want;
    for (const auto& t : c.told) want.push_back(json::parse(t));
    EXPECT_EQ(told, want);
    EXPECT_EQ(d.missed("main"), 0u);
  }
}

// The names a notice keeps: a count of each name, in parts cut where a call began, whatever the
// order of the names; the part of the events since a call began is taken out whole.
TEST(MissedNames, CountsEachNameInPartsCutWhereACallBegan) {
  using Part = MissedNames::Part;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> events;  // name, the last call's count then
    std::uint64_t from;
    std::vector<Part> taken;
    std::vector<Part> left;
  };
  const std::vector<Case> cases{
      {"alternating names: one part, two counts", {{"a", 0}, {"b", 0}, {"a", 0}, {"b", 0}, {"a", 0}}, 9, {},
       {Part{0, 5, {{"a", 3}, {"b", 2}}}}},
      {"a call between: the part since it",
       {{"a", 0}, {"b", 0}, {"c", 2}, {"a", 2}},
       2,
       {Part{2, 2, {{"a", 1}, {"c", 1}}}},
       {Part{0, 2, {{"a", 1}, {"b", 1}}}}},
      {"all since the call", {{"a", 0}, {"a", 0}}, 0, {Part{0, 2, {{"a", 2}}}}, {}},
      {"two calls, taken from the first",
       {{"a", 0}, {"b", 1}, {"b", 2}},
       1,
       {Part{1, 1, {{"b", 1}}}, Part{2, 1, {{"b", 1}}}},
       {Part{0, 1, {{"a", 1}}}}},
      {"no name", {{"", 0}, {"a", 0}}, 5, {}, {Part{0, 2, {{"", 1}, {"a", 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MissedNames names;
    std::uint64_t place = 0;
    for (const auto& [event, cut] : c.events) names.add(event, place++, cut);
    EXPECT_EQ(names.count(), c.events.size());
    const MissedNames taken = names.take_from(c.from);
    EXPECT_EQ(taken.parts, c.taken);
    EXPECT_EQ(names.parts, c.left);
  }
  // A flood whose names alternate keeps a count per name, however long it goes on.
  MissedNames flood;
  for (std::uint64_t i = 0; i < 100000; ++i) flood.add(i % 2 ? "pull" : "token", i, 0);
  ASSERT_EQ(flood.parts.size(), 1u);
  EXPECT_EQ(flood.parts[0].of.size(), 2u);
  EXPECT_EQ(missed_events_item(100000, flood),
            R"([null,"missed-events",{"count":100000,"events":{"pull":50000,"token":50000}}])");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What the page is told, reduced: "e" for a run of kept events, "n<count>" for a notice, "a<id>"
// for an answer, in order.
std::vector<std::string> told_order(const std::vector<std::pair<std::string, std::string>>& ran, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t k = from; k < ran.size(); ++k) {
    for (const auto& item : delivery_testing::items_of(ran[k].second)) {
      if (item[0].is_number()) {
        out.push_back("a" + item[0].dump());
      } else if (item[0].is_null()) {
        out.push_back("n" + item[2].at("count").dump());
      } else if (out.empty() || out.back() != "e") {
        out.push_back("e");
      }
    }
  }
  return out;
}

// A request R whose events are partly left out, and a call C that began after it: the notice of
// R's events is told before R's answer, however the answers come, and C's answer goes ahead of R's
// events only while R goes on.
TEST(PageDelivery, ANoticeOfARequestsEventsStaysBeforeItsAnswer) {
  struct Case {
    const char* name;
    bool c_first;           // C answered while R goes on, before R's answer
    bool r_closed_before_c; // R ended before C was answered
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"R's answer, then C's", false, true, {"e", "n5", "a1", "a2"}},
      {"C's answer while R goes on, then R's", true, false, {"a2", "e", "n5", "a1"}},
  };
  const std::string mib(1u << 20, 'm');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMain main;
    main.stuck.insert("main");
    PageDelivery d(nullptr, main.sink());
    d.push_event("main", event_item({1}, "fill", 0), nullptr, "fill");
    main.turn();  // the page holds its first script
    const PageDelivery::Mark r = d.mark("main");
    const auto r_work = begin_event_origin();
    const PageDelivery::Mark call = d.mark("main");  // C, 50 ms later
    for (int i = 0; i < 8; ++i) d.push_event("main", event_item({1}, "r", json{{"m", mib}}), r_work, "r");
    ASSERT_EQ(d.missed("main"), 5u);
    if (c.c_first) d.push("main", answer_item(2, Answer{true, json("c"), {}, std::nullopt}), call);
    r_work->open = false;
    d.push("main", answer_item(1, Answer{true, json("r"), {}, std::nullopt}), r);
    if (!c.c_first) d.push("main", answer_item(2, Answer{true, json("c"), {}, std::nullopt}), call);
    for (auto& done : std::exchange(main.stuck_running, {})) done(std::nullopt);
    main.stuck.clear();
    main.turn();
    EXPECT_EQ(told_order(main.ran, 1), c.want);
    EXPECT_EQ(d.missed("main"), 0u);
  }
}

// Events of no known origin written by another thread than the one that answers (the shell's own
// progress, a one-shot run's lines), and those of a stream whose request was answered already, are
// no later call's own: a call's answer goes ahead of them, also of those left out, which are told
// in their place. What the answering thread itself wrote since the call began stays ahead of it.
TEST(PageDelivery, AnAnswerGoesAheadOfEventsOfNoKnownOrigin) {
  FakeMain main;
  main.stuck.insert("main");
  PageDelivery d(nullptr, main.sink());
  const std::string mib(1u << 20, 'm');
  d.push_event("main", event_item({1}, "fill", 0), nullptr, "fill");
  main.turn();
  const PageDelivery::Mark call = d.mark("main");
  std::thread([&] {
    for (int i = 0; i < 6; ++i) d.push_event("main", event_item({1}, "progress", json{{"m", mib}}), nullptr, "progress");
  }).join();
  for (int i = 0; i < 2; ++i) {
    d.push_event("main", event_item({1}, "stream", json{{"m", mib}}), nobodys_event_origin(), "stream");
  }
  d.push("main", answer_item(3, Answer{true, json("mine"), {}, std::nullopt}), call);
  // The answering thread's own event, since its call began: the answer waits behind it.
  const PageDelivery::Mark own_call = d.mark("main");
  d.push_event("main", event_item({1}, "own", 0), nullptr, "own");
  d.push("main", answer_item(4, Answer{true, json("after own"), {}, std::nullopt}), own_call);
  // The shell's own request to the window goes ahead of them too.
  d.push_ahead("main", event_item({2}, "window:close-requested", nullptr));
  for (auto& done : std::exchange(main.stuck_running, {})) done(std::nullopt);
  main.stuck.clear();
  main.turn();
  ASSERT_GE(main.ran.size(), 2u);
  const json first = items_of(main.ran[1].second);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], json::parse(R"([3,true,"mine"])"));
  EXPECT_EQ(first[1], json::parse(R"([[2],"window:close-requested",null])"));
  EXPECT_EQ(told_order(main.ran, 1), (std::vector<std::string>{"a3", "e", "n5", "e", "a4"}));
}

}  // namespace
}  // namespace platform
