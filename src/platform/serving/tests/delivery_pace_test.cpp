// A window's own answers against its own flood: the sizing of its scripts from what the page gave
// back, and where an answer goes among events of work that began before its call.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/serving/delivery.hpp"
#include "delivery_items.hpp"

namespace platform {
namespace own_answers {

using D = PageDelivery;

// The next script's size for each thing a page may give back.
TEST(ScriptSizing, TheNextScriptFollowsWhatThePageGaveBack) {
  const std::size_t full = D::kMaxScriptBytes;
  const std::size_t behind = D::kBehindBytes;
  struct Case {
    const char* what;
    ScriptPace last;
    std::size_t next;
  };
  const std::vector<Case> cases = {
      {"no time given: as it was", {64u << 10, 64u << 10, std::nullopt, behind}, 64u << 10},
      {"a time below zero: as it was", {64u << 10, 64u << 10, -1.0, 0}, 64u << 10},
      {"a full script run quickly, little waiting: full", {8u << 10, 8u << 10, 1.0, 1000}, full},
      {"run in no time, little waiting: full", {4u << 10, 3u << 10, 0.0, 0}, full},
      {"run quickly with much waiting: twice as large", {16u << 10, 16u << 10, 2.0, behind}, 32u << 10},
      {"run quickly with much waiting, near the top: the top", {200u << 10, 200u << 10, 1.0, behind}, full},
      {"a full script run slowly: cut at once to what fits", {full, full, 64.0, behind}, full * 8 / 64},
      {"slow at the end of a flood (little waiting): what fits", {full, full, 32.0, 1000}, full * 8 / 32},
      {"very slow: the least", {16u << 10, 16u << 10, 500.0, behind}, D::kMinScriptBytes},
      {"a lone answer run quickly: as it was", {4u << 10, 52, 0.0, 0}, 4u << 10},
      {"a small script run slowly: what fits", {64u << 10, 16u << 10, 16.0, 0}, 8u << 10},
      {"a small script run a little slowly, still fitting: as it was", {8u << 10, 2u << 10, 1.0, 0}, 8u << 10},
      {"exactly the script's time, much waiting: what fits", {32u << 10, 32u << 10, 8.0, behind}, 32u << 10},
  };
  for (const Case& c : cases) {
    static_assert(D::kScriptTime.count() == 8, "the table is written for scripts of 8 ms");
    EXPECT_EQ(next_script_bytes(c.last), c.next) << c.what;
  }
}

// A main thread run by hand whose page holds every script until `finish`.
struct HeldPage {
  struct Queued {
    ScriptProducer produce;
    ScriptRan done;
  };
  std::deque<Queued> queued;
  std::vector<std::string> ran;
  std::vector<ScriptRan> running;
  std::optional<double> page_ms = 100.0;  // slow with every script
  LazyScriptSink sink() {
    return [this](const std::string&, ScriptProducer p, ScriptRan done, ScriptStalled) {
      queued.push_back(Queued{std::move(p), std::move(done)});
    };
  }
  // Hands over what was scheduled (one script at most: the page has not run the last one).
  void turn() {
    while (!queued.empty()) {
      Queued q = std::move(queued.front());
      queued.pop_front();
      std::string s = q.produce();
      if (s.empty()) {
        q.done(std::nullopt);
        continue;
      }
      ran.push_back(std::move(s));
      running.push_back(std::move(q.done));
    }
  }
  void finish() {
    for (auto& done : std::exchange(running, {})) done(page_ms);
  }
};

using delivery_testing::items_of;

// What the page had, in order, from the scripts from `from` on.
struct Had {
  std::vector<std::int64_t> events;  // "i" of each flood event
  std::uint64_t told = 0;            // events told missed
  std::vector<std::pair<std::int64_t, std::size_t>> answers;  // call id, events had before it
  bool in_order = true;              // each event's "i" is the count of those had and told before
};
Had had(const std::vector<std::string>& scripts, std::size_t from = 0) {
  Had h;
  for (std::size_t k = from; k < scripts.size(); ++k) {
    for (const json& item : items_of(scripts[k])) {
      if (item[0].is_null()) {
        h.told += item[2].at("count").get<std::uint64_t>();
      } else if (item[0].is_array()) {
        const auto i = item[2].at("i").get<std::int64_t>();
        if (i != static_cast<std::int64_t>(h.events.size() + h.told)) h.in_order = false;
        h.events.push_back(i);
      } else {
        h.answers.emplace_back(item[0].get<std::int64_t>(), h.events.size() + h.told);
      }
    }
  }
  return h;
}

// A window behind with a flood that goes on (its queue full, its newest events left out and told):
// the answer of a call that began after the flood goes ahead of every waiting flood event, also of
// those written since the call began, in the very next script; the events of work begun after the
// call, and events of no known origin written since, stay ahead of it. Every flood event is had or
// told, in order, and the flood's own answer comes after the last of them.
TEST(OwnAnswers, AnAnswerGoesAheadOfAFloodThatBeganBeforeItsCall) {
  HeldPage page;
  PageDelivery d(nullptr, page.sink());
  const D::Mark flood_call = d.mark("main");
  const std::shared_ptr<EventOrigin> flood = begin_event_origin();
  const std::string pad(300, 'p');
  std::int64_t next = 0;
  const auto flood_some = [&](int n) {
    for (int k = 0; k < n; ++k) {
      d.push_event("main", event_item({1}, "flood", json{{"i", next++}, {"p", pad}}), flood);
    }
  };
  flood_some(20000);  // past the window's bound: the newest are left out
  page.turn();
  ASSERT_GT(d.missed("main"), 0u);

  // A call begins; the flood goes on while it waits for its answer, and so does the page.
  const D::Mark call = d.mark("main");
  page.finish();
  page.turn();
  flood_some(500);
  d.push("main", answer_item(7, Answer{true, json("pong"), {}, std::nullopt}), call);
  page.finish();
  page.turn();
  ASSERT_EQ(page.ran.size(), 3u);
  const json third = items_of(page.ran[2]);
  ASSERT_FALSE(third.empty());
  EXPECT_EQ(third[0], json::parse(R"([7,true,"pong"])")) << "ahead of the flood that waits";

  // A second call whose own request begins after it: that request's event stays ahead of the
  // answer, and so does an event of no known origin that the thread which answers wrote since the
  // call began (it may be the call's own).
  const D::Mark second = d.mark("main");
  flood_some(100);
  const std::shared_ptr<EventOrigin> own = begin_event_origin();
  d.push_event("main", event_item({2}, "own", json{{"own", 1}}), own);
  d.push_event("main", event_item({3}, "plain", json{{"plain", 1}}));
  flood_some(100);
  d.push("main", answer_item(8, Answer{true, json("second"), {}, std::nullopt}), second);

  // The flood ends: its answer after all its events.
  flood_some(100);
  flood->open = false;
  d.push("main", answer_item(1, Answer{true, json{{"flooded", next}}, {}, std::nullopt}), flood_call);
  // A call after the flood's end waits behind what the flood wrote since it began.
  const D::Mark late = d.mark("main");
  flood_some(1);
  d.push("main", answer_item(9, Answer{true, json("late"), {}, std::nullopt}), late);

  for (int k = 0; k < 2000 && (d.waiting("main") || !page.running.empty()); ++k) {
    page.finish();
    page.turn();
  }
  ASSERT_FALSE(d.waiting("main"));
  // The page's view, in order, with the two other listeners' events set apart.
  std::vector<std::string> order;
  for (const std::string& script : page.ran) {
    for (const json& item : items_of(script)) {
      if (item[0].is_array() && item[1] != "flood") order.push_back(item[1].get<std::string>());
      if (item[0].is_number()) order.push_back(std::to_string(item[0].get<std::int64_t>()));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"7", "own", "plain", "8", "1", "9"}));
  // Only the flood's events are counted below: the other two are no flood events.
  std::vector<std::string> flood_only;
  for (const std::string& script : page.ran) {
    json items = items_of(script);
    json kept = json::array();
    for (const json& item : items) {
      if (!(item[0].is_array() && item[1] != "flood")) kept.push_back(item);
    }
    flood_only.push_back("window.__BRIDGE__._deliver(" + kept.dump() + ")");
  }
  const Had h = had(flood_only);
  EXPECT_TRUE(h.in_order) << "every flood event had or told in its place";
  EXPECT_EQ(h.events.size() + h.told, static_cast<std::size_t>(next));
  ASSERT_EQ(h.answers.size(), 4u);
  EXPECT_EQ(h.answers[2], (std::pair<std::int64_t, std::size_t>{1, static_cast<std::size_t>(next - 1)}))
      << "the flood's answer after all of its events but the one written after it";
  EXPECT_EQ(h.answers[3].first, 9);
  EXPECT_EQ(h.answers[3].second, static_cast<std::size_t>(next)) << "a call after the flood's end: behind what it wrote";
}

}  // namespace own_answers
}  // namespace platform
