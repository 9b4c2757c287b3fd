/*
 * Drives a Dispatcher from invoke to the delivered answer: a call is matched to a table row by
 * name, its arguments are read, and the row's handler runs either inside invoke or as a task.
 * ManualRunner holds queued tasks until run_all, so a test can look between the return of invoke
 * and the answer. The bool from invoke says only whether the name was taken; rejections also
 * return true and arrive through the probe. Probe text is "<resolved: ...>" for a success and the
 * bare error text otherwise. Handlers keep references to counters, so those are declared before
 * the dispatcher.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "bridge/running_calls.hpp"
#include "call_probe.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/runtime/task_pool.hpp"

namespace dispatch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CallProbe;
using testing::ManualRunner;

// A small table of its own, so these tests do not depend on the program's rows.
CommandTable test_table(std::atomic<int>* body_runs = nullptr) {
  // The handlers copy the pointer, not the counter, so a counter passed in must outlive every call
  // made through the table. With null the bodies run uncounted.
  CommandTable t;
  CommandSpec hello;
  hello.name = "hello";
  hello.mode = Mode::sync;
  hello.params = {{"name", Kind::text}};
  hello.handler = [body_runs](CallContext& c) -> platform::Result<json> {
    if (body_runs) ++*body_runs;
    return json("hi " + c.args.text("name"));
  };
  t.push_back(hello);

  // No mode is set here, so the row runs with the default of CommandSpec, which queues it on the
  // runner instead of answering inside invoke.
  CommandSpec echo;
  echo.name = "echo_task";
  echo.params = {{"value", Kind::i32}, {"note", Kind::opt_text}};
  echo.handler = [body_runs](CallContext& c) -> platform::Result<json> {
    if (body_runs) ++*body_runs;
    // The run is counted before this test, so a call with -1 counts as a run although it ends in
    // an error.
    if (c.args.i32("value") < 0) return platform::make_error("negative value");
    // The JSON object keeps its keys sorted, which is why the expected answer lists note before
    // value.
    return json{{"value", c.args.i32("value")}, {"note", c.args.opt_text("note").value_or("-")}, {"window", c.window}};
  };
  t.push_back(echo);

  CommandSpec bare;
  bare.name = "bare_task";
  // Reports what the context holds, so a test can see from the answer that a row without
  // parameters is given nothing from the call.
  bare.handler = [](CallContext& c) -> platform::Result<json> {
    return json{{"window", c.window}, {"has_app", c.app != nullptr}, {"args", c.args.size()}};
  };
  t.push_back(bare);

  CommandSpec thrower;
  thrower.name = "thrower";
  thrower.mode = Mode::sync;
  thrower.handler = [](CallContext&) -> platform::Result<json> { throw std::runtime_error("bad state"); };
  t.push_back(thrower);
  return t;
}

// Once the program's end has begun, a call of a row the end would wait for (never sent twice, or
// finished before the exit) is refused with a text the user can act on before its guards or body
// run, on every road through the dispatcher; a row that may be sent again still runs.
TEST(Dispatcher, OnceTheEndHasBegunACallTheEndWaitsForIsRefusedBeforeAnythingRuns) {
  std::atomic<int> runs{0};
  auto row = [&runs](std::string_view name, Mode mode, bool resendable, bool finish_before_exit, bool with_param) {
    CommandSpec spec;
    spec.name = name;
    spec.mode = mode;
    if (with_param) spec.params = {{"value", Kind::i32}};
    spec.resendable = resendable;
    spec.finish_before_exit = finish_before_exit;
    spec.handler = [&runs](CallContext&) -> platform::Result<json> {
      ++runs;
      return json("done");
    };
    return spec;
  };
  // Each of the first three rows has a reason to be waited for: sweep_task and write_sync may not
  // be sent twice, and backup_task may be but must finish before the exit. Only read_task has
  // neither, so only it still runs after the end has begun.
  CommandTable t{row("sweep_task", Mode::task, false, false, true), row("backup_task", Mode::task, true, true, false),
                 row("write_sync", Mode::sync, false, false, true), row("read_task", Mode::task, true, false, true)};
  ManualRunner runner;
  RateLimiter limiter;
  bridge::RunningCalls running;
  // The dispatcher works with this same running object, so begin_end called on it below changes
  // how later calls are treated.
  Dispatcher d(std::move(t), runner, limiter, running);
  auto call = [&](const char* name) {
    auto probe = std::make_unique<CallProbe>();
    // A refused call still returns true, because its name is known and it gets an answer. run_all
    // then completes the task rows, and has nothing to do for write_sync.
    EXPECT_TRUE(d.invoke(probe->call(name, {{"value", 1}})));
    runner.run_all();
    return probe->text();
  };
  EXPECT_EQ(call("sweep_task"), "<resolved: \"done\">");
  running.begin_end();
  EXPECT_EQ(runs.load(), 1);
  for (const char* name : {"sweep_task", "backup_task", "write_sync"}) {
    EXPECT_EQ(call(name), "The program is closing: nothing was sent.") << name;
  }
  EXPECT_EQ(runs.load(), 1);  // no refused body ran
  EXPECT_EQ(call("read_task"), "<resolved: \"done\">");
  EXPECT_EQ(runs.load(), 2);
}

TEST(Dispatcher, MatchesTheWholeNameExactly) {
  ManualRunner runner;
  Dispatcher d(test_table(), runner);
  // Near misses by case, outer spaces, one character more or less, emptiness and a prefix: a
  // lookup that trimmed, folded case or compared only the start would accept one of them.
  for (const char* name : {"Hello", "hello ", " hello", "hello_", "hell", "HELLO", "", "plugin:hello"}) {
    CallProbe probe;
    EXPECT_FALSE(d.invoke(probe.call(name, {{"name", "x"}}))) << '"' << name << '"';
    EXPECT_FALSE(probe.answered()) << name;
  }
  // An unmatched name must not leave work behind on the runner either.
  EXPECT_EQ(runner.pending(), 0u);
  CallProbe probe;
  EXPECT_TRUE(d.invoke(probe.call("hello", {{"name", "x"}})));
  EXPECT_EQ(probe.text(), "<resolved: \"hi x\">");
}

TEST(Dispatcher, AnUnknownNameIsReleasedUnanswered) {
  ManualRunner runner;
  Dispatcher d(test_table(), runner);
  std::atomic<int> delivered{0};
  platform::Invocation inv;
  inv.command = "select_file";
  // Counts deliveries directly, so an answer sent while the unmatched call is being dropped would
  // show up as 1.
  inv.resolver = platform::Resolver([&](platform::Answer) { ++delivered; });
  EXPECT_FALSE(d.invoke(std::move(inv)));
  EXPECT_EQ(delivered.load(), 0);
}

TEST(Dispatcher, ASyncCommandAnswersBeforeItReturns) {
  ManualRunner runner;
  std::atomic<int> runs{0};
  Dispatcher d(test_table(&runs), runner);
  CallProbe ok, missing, wrong;
  // appHandle is not a parameter of the row, and an undeclared key does not disturb the call.
  EXPECT_TRUE(d.invoke(ok.call("hello", {{"name", "Ada"}, {"appHandle", 1}})));
  EXPECT_EQ(ok.text(), "<resolved: \"hi Ada\">");
  EXPECT_TRUE(d.invoke(missing.call("hello", json::object())));
  EXPECT_EQ(missing.text(), "invalid args `name` for command `hello`: command hello missing required key name");
  // A key that is present with null is a type error for a required text, not a missing key.
  EXPECT_TRUE(d.invoke(wrong.call("hello", {{"name", nullptr}})));
  EXPECT_EQ(wrong.text(), "invalid args `name` for command `hello`: invalid type: null, expected a string");
  EXPECT_EQ(runs.load(), 1);  // the body never ran for the rejected calls
  EXPECT_EQ(runner.pending(), 0u);
}

TEST(Dispatcher, ATaskAnswersAfterTheDispatcherHasReturned) {
  ManualRunner runner;
  std::atomic<int> runs{0};
  Dispatcher d(test_table(&runs), runner);
  CallProbe good, failing, bad_arg;
  EXPECT_TRUE(d.invoke(good.call("echo_task", {{"value", 5}, {"note", nullptr}, {"extra", true}}, "visualizer")));
  EXPECT_TRUE(d.invoke(failing.call("echo_task", {{"value", -1}})));
  // Even a call whose argument cannot be read is queued: its rejection comes only with run_all, so
  // three tasks are pending and not two.
  EXPECT_TRUE(d.invoke(bad_arg.call("echo_task", {{"value", 5.5}})));
  EXPECT_FALSE(good.answered());
  EXPECT_FALSE(failing.answered());
  EXPECT_FALSE(bad_arg.answered());
  EXPECT_EQ(runner.pending(), 3u);
  runner.run_all();
  EXPECT_EQ(good.text(), R"(<resolved: {"note":"-","value":5,"window":"visualizer"}>)");
  EXPECT_EQ(failing.text(), "negative value");
  EXPECT_EQ(bad_arg.text(),
            "invalid args `value` for command `echo_task`: invalid type: floating point `5.5`, expected i32");
  // The calls with 5 and -1 reached the body; 5.5 was rejected while its arguments were read.
  EXPECT_EQ(runs.load(), 2);
}

TEST(Dispatcher, AParameterlessTaskGetsOnlyTheAnswerPath) {
  ManualRunner runner;
  Dispatcher d(test_table(), runner);
  CallProbe probe;
  // The call carries an array body, a window name and raw bytes. The row declares no parameters,
  // so none of them is read and the raw bytes cause no rejection.
  auto inv = probe.call("bare_task", json::array({1, 2}), "main");
  inv.raw_body = std::vector<std::uint8_t>{1, 2};
  EXPECT_TRUE(d.invoke(std::move(inv)));
  runner.run_all();
  EXPECT_EQ(probe.text(), R"(<resolved: {"args":0,"has_app":false,"window":""}>)");
}

// A row with neither a request nor a handler never reaches a dispatcher: the table's check names it.
TEST(Dispatcher, ARowNoCallOfIsServedIsNamedByTheTablesCheck) {
  CommandSpec unserved;
  unserved.name = "unserved_task";
  unserved.params = {{"userId", Kind::text}};
  try {
    // The row has parameters but nothing to serve a call, so check_table must throw; the next line
    // is reached only if it does not.
    check_table(CommandTable{unserved});
    ADD_FAILURE() << "the table was taken";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "unserved_task has neither a backend request nor a handler");
  }
}

TEST(Dispatcher, AHandlerThatThrowsFailsItsCallInsteadOfTheProgram) {
  ManualRunner runner;
  Dispatcher d(test_table(), runner);
  CallProbe probe;
  EXPECT_TRUE(d.invoke(probe.call("thrower")));
  // The text of the exception is put after the row's name. The row is sync, so the exception has
  // to be caught inside invoke.
  EXPECT_EQ(probe.text(), "thrower failed: bad state");
}

TEST(Dispatcher, RefusesATableWithADuplicateName) {
  ManualRunner runner;
  auto t = test_table();
  t.push_back(t.front());
  EXPECT_THROW(Dispatcher(t, runner), std::logic_error);
}

TEST(Dispatcher, TwoCallsOfOneTaskRunSideBySideEachWithItsOwnAnswer) {
  TaskPool pool(TaskPool::Options{1, 30s});
  std::atomic<int> inside{0};
  std::promise<void> both_in;
  // A shared future, because both calls wait on the same signal.
  auto both = both_in.get_future().share();
  CommandSpec wait_task;
  wait_task.name = "wait_task";
  wait_task.params = {{"value", Kind::text}};
  wait_task.handler = [&, both](CallContext& c) -> platform::Result<json> {
    // Only the call that raises the count to exactly 2 sets the promise; setting it a second time
    // would throw.
    if (++inside == 2) both_in.set_value();
    // Each call waits for the other to be running too: this returns only if they overlap.
    if (both.wait_for(10s) != std::future_status::ready) return platform::make_error("ran alone");
    return json(c.args.text("value"));
  };
  Dispatcher d({wait_task}, pool);
  CallProbe first, second;
  ASSERT_TRUE(d.invoke(first.call("wait_task", {{"value", "one"}})));
  ASSERT_TRUE(d.invoke(second.call("wait_task", {{"value", "two"}})));
  // Longer than the 10 s wait in the handler. If the calls ran one after the other, the first
  // would answer "ran alone" after 10 s and fail the text comparison below, rather than run out of
  // time here.
  ASSERT_TRUE(first.wait(20s));
  ASSERT_TRUE(second.wait(20s));
  EXPECT_EQ(first.text(), "<resolved: \"one\">");
  EXPECT_EQ(second.text(), "<resolved: \"two\">");
}

TEST(Dispatcher, TheFrameworkHookForwardsToTheDispatcher) {
  ManualRunner runner;
  // The hook is handed a shared pointer to the dispatcher, while the runner is only referred to
  // and must outlive the hook.
  auto hook = make_command_handler(std::make_shared<Dispatcher>(test_table(), runner));
  CallProbe known, unknown;
  EXPECT_TRUE(hook(known.call("hello", {{"name", "n"}})));
  // The hook passes on the dispatcher's false for an unknown name.
  EXPECT_FALSE(hook(unknown.call("nope")));
  EXPECT_EQ(known.text(), "<resolved: \"hi n\">");
}

}  // namespace
}  // namespace dispatch
