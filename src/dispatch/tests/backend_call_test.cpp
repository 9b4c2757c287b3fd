// From a command's row to the backend runner: the call the runner gets, a handler's request, and
// rows without handlers as the dispatcher forwards them, against the fake backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "model/generic_success.hpp"
#include "model/record.hpp"

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/rows.hpp"

namespace dispatch {
namespace {

using nlohmann::json;

// Returns a reference into the table, so the table must outlive it and must not grow or move while
// it is held. A name that matches no row throws, which makes a misspelt name fail the test where
// it is looked up.
const CommandSpec& row(const CommandTable& t, std::string_view name) {
  for (const auto& s : t) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no row");
}

// Two rows as a feature writes them: one with a time limit of its own and the master password
// under another key, one with the runner's default limit and no secret.
CommandTable command_rows() {
  using namespace rows;
  // In secret() the name the backend gets comes first and the argument's key second, so the text
  // under masterPassword travels as password. The second row passes no timeout, which is the case
  // the default-limit test needs.
  return {finish(cmd("cleanup_incomplete_velms", {T("userId"), T("masterPassword")})
                     .secret("password", "masterPassword")
                     .timeout(30)
                     .send({arg("userId")})
                     .answers<model::GenericSuccessResponse>()),
          finish(cmd("add_skill_xp", {T("userId"), T("velmId")}).no_secret().send({arg("userId")}).answers<nlohmann::json>())};
}

TEST(BackendCall, TakesSubcommandSecretsAndTimeLimitFromTheRow) {
  const CommandTable table = command_rows();
  const CommandSpec& spec = row(table, "cleanup_incomplete_velms");
  // The arguments are filled by hand, without a dispatcher, so what backend_call() takes from the
  // context can be seen on its own.
  Args args;
  args.add("userId", std::string("u1"));
  args.add("masterPassword", std::string("pw"));
  auto app = std::make_shared<bridge::testing::RecordingApp>();
  CallContext ctx{spec, std::move(args), "main", app};
  // The argument list is handed in ready-made. The row's own send list would give a bare "u1", yet
  // the expected arguments are exactly these two texts, so backend_call() adds nothing from that
  // list.
  const bridge::BackendCall call = backend_call(ctx, {"--user-id", "u1"});
  // The subcommand is the row's name with its underscores turned into dashes.
  EXPECT_EQ(call.subcommand, "cleanup-incomplete-velms");
  EXPECT_EQ(call.arguments, (std::vector<std::string>{"--user-id", "u1"}));
  // The value comes from masterPassword but is keyed by the backend's name for it. userId is no
  // secret of the row and must not turn up here.
  EXPECT_EQ(call.secrets, (std::map<std::string, std::string>{{"password", "pw"}}));
  EXPECT_EQ(call.timeout_secs, std::optional<std::uint64_t>(30));
  EXPECT_EQ(call.app, app);
  EXPECT_TRUE(call.resendable);
  // The row is copied before it is changed, because spec refers to the table's own row and the
  // checks further down start from it again.
  CommandSpec once = spec;
  once.resendable = false;
  // This context's own Args are empty. The last initializer points at the full arguments in ctx,
  // where masterPassword, the key of this row's secret, can still be found, so ctx has to stay
  // alive for the call.
  EXPECT_FALSE(backend_call(CallContext{once, Args{}, "main", app, &ctx.args}, {}).resendable);
  EXPECT_TRUE(call.oneshot_fallback);
  CommandSpec private_values = spec;
  // A fresh copy of the row changes this one flag, so the result can be put down to
  // oneshot_fallback and not to resendable.
  private_values.oneshot_fallback = false;
  EXPECT_FALSE(backend_call(CallContext{private_values, Args{}, "main", app, &ctx.args}, {}).oneshot_fallback);
}

TEST(BackendCall, ARowWithoutTimeLimitLeavesTheRunnersDefault) {
  const CommandTable table = command_rows();
  const CommandSpec& spec = row(table, "add_skill_xp");
  // Empty arguments and a null app are enough here, as the row declares no secret whose argument
  // would have to be looked up.
  CallContext ctx{spec, Args{}, "main", nullptr};
  const bridge::BackendCall call = backend_call(ctx, {});
  EXPECT_EQ(call.subcommand, "add-skill-xp");
  // The limit stays an empty optional instead of zero, which keeps "the row sets none" apart from
  // a real number of seconds.
  EXPECT_FALSE(call.timeout_secs.has_value());
  EXPECT_TRUE(call.secrets.empty());
}

// Adds nothing to the base fixture. It gives these tests a suite name of their own, since TEST_F
// takes the suite's name from the fixture class.
class BackendCallFake : public bridge::testing::FakeBackendTest {};

TEST_F(BackendCallFake, AHandlerReachesTheBackendInOneLine) {
  CommandTable table = command_rows();
  // The key list and the lambda's parameters go together by position: userId is read from the call
  // and arrives as user. The password is not named, yet it must still reach the backend through
  // the row's secret.
  install_handler(table, "cleanup_incomplete_velms", {"userId"}, [](CallContext& ctx, const std::string& user) {
    // The callback turns the backend's outcome into the command's result once it arrives. The
    // probe therefore sees the echoed request and not the null that the handler returns on the
    // next line.
    answer_from_backend(ctx, {"--user-id", user}, [](platform::Result<json> outcome) { return CommandResult(outcome); });
    return CommandResult(json());  // the reply answers
  });
  testing::ManualRunner runner;
  // The table is moved into the dispatcher, so handlers have to be installed before this line.
  Dispatcher d(std::move(table), runner);
  testing::CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("cleanup_incomplete_velms", {{"userId", "u1"}, {"masterPassword", "pw"}})));
  // Tasks posted to a ManualRunner run here and nowhere else, so this has to come between invoke()
  // and the wait for the answer.
  runner.run_all();
  const auto answer = probe.wait();
  // Both the presence and the success of the answer are asserted, because the next check
  // dereferences it. The message tells a rejection from a call that got no answer within the
  // probe's limit.
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "<unanswered>");
  // Nothing was running: the runner started the backend and sent the call once.
  EXPECT_EQ(answer->value, (json{{"command", "cleanup-incomplete-velms"},
                                 {"args", {"--user-id", "u1"}},
                                 {"secrets", {{"password", "[redacted]"}}}}));
  // The fake's echo leaves the values out; the line it got carried the password.
  const auto lines = backend_log();
  // Has to be fatal: calling back() on an empty log would be undefined behaviour.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(json::parse(lines.back()).at("secrets"), (json{{"password", "pw"}}));
}

}  // namespace
}  // namespace dispatch

namespace dispatch {
namespace {

// Rows without handlers, one per kind of request element, as the dispatcher forwards them.
class ForwardedRows : public bridge::testing::FakeBackendTest {
 protected:
  using V = RequestValue;
  using Fm = RequestValue::Form;

  // Fills a row by hand instead of through finish(), so a test can pair any parameters with any
  // request elements. Secrets, guards and reply keep their defaults until a test sets them on the
  // returned copy.
  static CommandSpec forwarding(std::string_view name, std::vector<ParamSpec> params, std::vector<RequestValue> values) {
    CommandSpec s;
    s.name = name;
    s.params = std::move(params);
    s.backend = Backend::runner;
    s.subcommand = std::string(name);
    // Gives the backend's spelling of the name, so "echo_row" is sent as "echo-row". Expected
    // request lines and the keys given to answer_with() use the dashed form.
    std::replace(s.subcommand.begin(), s.subcommand.end(), '_', '-');
    // The request is optional, so even an empty list counts as one. A row that is to have no
    // request needs a reset() afterwards.
    s.request = std::move(values);
    return s;
  }

  // Sends one call through a dispatcher made for it alone, with a copy of the row as its whole
  // table. Runner and probe are new too, so what successive calls share is the fixture with its
  // backend, log and environment.
  platform::Answer call(const CommandSpec& spec, json body) {
    testing::ManualRunner runner;
    Dispatcher d(CommandTable{spec}, runner);
    testing::CallProbe probe;
    auto inv = probe.call(std::string(spec.name), std::move(body));
    // The probe leaves the app unset, so the fixture's app is put in before the call is
    // dispatched.
    inv.app = app;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns an Answer.
    EXPECT_TRUE(d.invoke(std::move(inv)));
    runner.run_all();
    // A wait that runs out becomes a failed answer with a recognisable text, so callers can read
    // ok and error without testing an optional first.
    return probe.wait().value_or(platform::Answer{false, nullptr, "<unanswered>", std::nullopt});
  }

  // The last request line the fake backend received, without its id.
  json last_request() const {
    const auto lines = backend_log();
    // With nothing logged the result is JSON null, which equals no expected request object, so the
    // comparison fails instead of back() being called on an empty list.
    if (lines.empty()) return nullptr;
    // Parsing throws when the last entry is not JSON, so this suits tests whose latest entry is a
    // request line and not, say, an "argv: " entry.
    json r = json::parse(lines.back());
    r.erase("id");
    return r;
  }

  // Sets the replies by subcommand, for example {"save-thing": {...}}. Each call rewrites the same
  // file, so the latest set replaces the earlier one as a whole and has to be written before the
  // call it is meant for.
  void answer_with(const json& results) {
    const auto path = dir.path() / "results.json";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a later call can make the backend read it.
    std::ofstream(path) << results.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
  }
};

TEST_F(ForwardedRows, EachKindOfValueAndFlagReachesTheBackendLine) {
  struct Case {
    const char* what;
    std::vector<ParamSpec> params;
    std::vector<RequestValue> values;
    json body;
    json args;  // the request line's "args"
  };
  // After the flag come two condition keys: the first suppresses the pair when that argument is
  // given, the second requires a true boolean. With file absent and gen true the pair is sent;
  // with file "f" it is left out although gen is true.
  const V cond_flag{Fm::flag_if_given, "style", "--style", "file", "gen"};
  // The values are picked at the edges. 18446744073709551615 does not fit a signed 64-bit integer,
  // a list travels as one JSON text, and quotes and a newline must survive. A null counts as
  // absent, as for "a" in the flag pair case. An empty text is dropped by flag_if_filled but sent
  // by if_given, while or_empty keeps a place with "" so that later positions do not shift.
  const Case cases[] = {
      {"argument texts, integers and lists",
       {{"userId", Kind::text}, {"n", Kind::i64}, {"amount", Kind::u64}, {"pool", Kind::text_list}},
       {{Fm::arg, "userId"}, {Fm::arg, "n"}, {Fm::arg, "amount"}, {Fm::arg, "pool"}},
       {{"userId", "-u \"1\"\n"}, {"n", -5}, {"amount", 18446744073709551615ULL}, {"pool", {"a", "b\"c"}}},
       {"-u \"1\"\n", "-5", "18446744073709551615", R"(["a","b\"c"])"}},
      {"a literal", {}, {{Fm::literal, {}, "--all"}}, json::object(), {"--all"}},
      {"flag and text", {{"name", Kind::text}}, {{Fm::flag, "name", "--name"}}, {{"name", ""}}, {"--name", ""}},
      {"flag and true/false", {{"on", Kind::boolean}}, {{Fm::flag, "on", "--on"}}, {{"on", false}}, {"--on", "false"}},
      {"flag alone when true", {{"on", Kind::boolean}, {"off", Kind::opt_boolean}},
       {{Fm::flag_if_true, "on", "--on"}, {Fm::flag_if_true, "off", "--off"}}, {{"on", true}}, {"--on"}},
      {"flag alone, false", {{"on", Kind::boolean}}, {{Fm::flag_if_true, "on", "--on"}}, {{"on", false}}, json::array()},
      {"flag pair when given", {{"a", Kind::opt_text}, {"b", Kind::opt_i32}},
       {{Fm::flag_if_given, "a", "--a"}, {Fm::flag_if_given, "b", "--b"}}, {{"a", nullptr}, {"b", 7}}, {"--b", "7"}},
      {"flag pair only for a non-empty text", {{"a", Kind::opt_text}, {"b", Kind::opt_text}, {"c", Kind::opt_text}},
       {{Fm::flag_if_filled, "a", "--a"}, {Fm::flag_if_filled, "b", "--b"}, {Fm::flag_if_filled, "c", "--c"}},
       {{"a", ""}, {"b", nullptr}, {"c", "-x"}}, {"--c", "-x"}},
      {"optional value when given, even empty", {{"a", Kind::opt_text}, {"b", Kind::opt_text}},
       {{Fm::if_given, "a"}, {Fm::if_given, "b"}}, {{"a", ""}}, {""}},
      {"fixed positions", {{"a", Kind::opt_text}, {"b", Kind::opt_u32}, {"c", Kind::opt_text}},
       {{Fm::or_empty, "a"}, {Fm::or_empty, "b"}, {Fm::or_empty, "c"}}, {{"b", 3}}, {"", "3", ""}},
      {"fixed positions with defaults", {{"limit", Kind::opt_i32}, {"offset", Kind::opt_i32}, {"n", Kind::opt_i64}},
       {{Fm::or_default, "limit", "100"}, {Fm::or_default, "offset", "0"}, {Fm::or_default, "n", "0"}},
       {{"offset", -2}, {"n", nullptr}}, {"100", "-2", "0"}},
      {"conditions: left out when the other is given", {{"file", Kind::opt_text}, {"gen", Kind::boolean}, {"style", Kind::opt_text}},
       {cond_flag}, {{"file", "f"}, {"gen", true}, {"style", "s"}}, json::array()},
      {"conditions: sent when the other is absent and the boolean true",
       {{"file", Kind::opt_text}, {"gen", Kind::boolean}, {"style", Kind::opt_text}}, {cond_flag},
       {{"gen", true}, {"style", "s"}}, {"--style", "s"}},
      {"conditions: the boolean false", {{"file", Kind::opt_text}, {"gen", Kind::boolean}, {"style", Kind::opt_text}},
       {cond_flag}, {{"gen", false}, {"style", "s"}}, json::array()},
  };
  for (const auto& c : cases) {
    const auto answer = call(forwarding("echo_row", c.params, c.values), c.body);
    // A failed call ends the whole test here, while the two comparisons below report and go on to
    // the next case. The case's text is in each message because all cases share one row name.
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
    EXPECT_EQ(last_request(), (json{{"command", "echo-row"}, {"args", c.args}, {"secrets", json::object()}})) << c.what;
    // Untyped JSON passes through untouched.
    EXPECT_EQ(answer.value, (json{{"command", "echo-row"}, {"args", c.args}, {"secrets", json::object()}})) << c.what;
  }
}

TEST_F(ForwardedRows, ARowWhoseValuesStayOffCommandLinesNeverRunsTheBackendOnce) {
  // Has to come before the first call, as both halves of the test depend on a backend that does
  // not signal that it is ready.
  never_ready();
  CommandSpec spec = forwarding("set_fact", {{"fact", Kind::text}}, {{Fm::arg, "fact"}});
  // Without the fallback the call must end in the timeout's error, since running the backend once
  // would put the fact in its command line.
  spec.oneshot_fallback = false;
  const auto refused = call(spec, {{"fact", "private"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "[SIDECAR] Timed out waiting for ready signal");
  // The whole log is searched, not just its end, because a single "argv: " entry would mean the
  // backend had been run with a command line.
  for (const auto& line : backend_log()) EXPECT_FALSE(line.starts_with("argv: ")) << line;
  // The same row with the fallback runs the backend once, its value on the command line.
  spec.oneshot_fallback = true;
  EXPECT_TRUE(call(spec, {{"fact", "public"}}).ok);
  // The argv entry is expected second from the end, with one more entry logged after it.
  EXPECT_EQ(backend_log().end()[-2], R"(argv: ["set-fact","public"])");
}

TEST_F(ForwardedRows, SecretsAlwaysPresentOrLeftOutWhenAbsent) {
  CommandSpec spec = forwarding("secret_row", {{"userId", Kind::text}, {"password", Kind::opt_text}, {"sig", Kind::opt_text}},
                                {{Fm::arg, "userId"}});
  // Each entry holds the backend's name, the argument's key and whether the secret is sent even
  // when the argument is absent. Without a password the backend gets "", while without a sig the
  // wallet_sig member is missing altogether.
  spec.secrets = {{"password", "password", true}, {"wallet_sig", "sig", false}};
  struct Case {
    json body;
    json secrets;
  } cases[] = {
      {{{"userId", "u"}}, {{"password", ""}}},
      {{{"userId", "u"}, {"password", nullptr}, {"sig", nullptr}}, {{"password", ""}}},
      {{{"userId", "u"}, {"password", "pw"}, {"sig", ""}}, {{"password", "pw"}, {"wallet_sig", ""}}},
      {{{"userId", "u"}, {"password", ""}, {"sig", "s"}}, {{"password", ""}, {"wallet_sig", "s"}}},
  };
  for (const auto& c : cases) {
    const auto answer = call(spec, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    // The arguments hold "u" alone in each case: declaring password and sig as parameters does not
    // put them among the positional values.
    EXPECT_EQ(last_request(), (json{{"command", "secret-row"}, {"args", {"u"}}, {"secrets", c.secrets}})) << c.body.dump();
  }
}

TEST_F(ForwardedRows, ARecordReplyReachesThePageInDeclaredOrderOrFailsWithItsText) {
  CommandSpec spec = forwarding("save_thing", {{"userId", Kind::text}}, {{Fm::arg, "userId"}});
  spec.reply = record_reply<model::GenericSuccessResponse>();
  // The first row gets its prefix by assignment and the second, own, through record_reply(). Both
  // must lead the reader's text in the same way.
  spec.reply.failure_prefix = "Failed to parse save-thing response: ";
  CommandSpec own = spec;
  own.reply = record_reply<model::GenericSuccessResponse>("Parse error: ");

  // The reply carries a member the record does not declare, and its keys are not in the record's
  // order. The expected text drops velm_id and starts with success.
  answer_with({{"save-thing", {{"velm_id", "x"}, {"error", "e"}, {"message", "m"}, {"success", false}}}});
  auto answer = call(spec, {{"userId", "u"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  // The comparison is on text because order matters here: nlohmann::json sorts object keys, so a
  // parsed value would put error first and hide the declared order.
  EXPECT_EQ(*answer.raw_json, R"({"success":false,"message":"m","error":"e"})");

  // Leaves out success, which the record requires. Both rows read this same reply, so their
  // failures differ in the prefix alone.
  answer_with({{"save-thing", {{"message", "m"}}}});
  answer = call(spec, {{"userId", "u"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Failed to parse save-thing response: missing field `success`");
  answer = call(own, {{"userId", "u"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Parse error: missing field `success`");

  // The text "true" is not converted to a boolean: a member of the wrong type fails the reply just
  // as a missing one does.
  answer_with({{"save-thing", {{"success", "true"}}}});
  answer = call(spec, {{"userId", "u"}});
  EXPECT_EQ(answer.error, "Failed to parse save-thing response: invalid type: string \"true\", expected a boolean");
}

// A reply of a row that declares its answer reaches the page exactly as the backend sent it,
// whatever its members hold and whatever its form.
TEST_F(ForwardedRows, AReplyHandedOnReachesThePageAsItCame) {
  using namespace dispatch::rows;
  const CommandSpec spec =
      finish(cmd("save_thing", {T("userId")}).send({arg("userId")}).answers<model::GenericSuccessResponse>());
  // The replies go from a fitting record with extra members, through wrong types, to things that
  // are no object at all. 4294967296 is one more than an unsigned 32-bit integer holds, so
  // narrowing it would change the value.
  const json cases[] = {
      {{"success", true}, {"path", "/x"}, {"sizes", {1, 2}}},
      {{"success", "true"}},
      {{"success", false}, {"error", 5}},
      {{"success", true}, {"swept_sats", 1500.0}, {"at", 1765000000.25}, {"big", 4294967296LL}},
      json::array({1, "x"}),
      nullptr,
      "done",
      json::object(),
  };
  for (const auto& reply : cases) {
    SCOPED_TRACE(reply.dump());
    answer_with({{"save-thing", reply}});
    const auto answer = call(spec, {{"userId", "u"}});
    // Checked besides the value because one case replies null, and an unanswered call would also
    // carry a null value.
    EXPECT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, reply);
  }
}

// A call that is never sent twice and whose answer does not read says that it may have been
// carried out and where to look before trying again, before the reader's text; a call that may
// be sent again fails with the reader's text alone.
TEST_F(ForwardedRows, AnUnreadableAnswerOfAWriteSaysItMayHaveBeenCarriedOut) {
  using namespace dispatch::rows;
  // The words given to never_resent() appear after "Look at", so the lead here belongs to a row
  // that names the wallet's history.
  const std::string lead =
      "Not sent again, it may have been carried out. Look at the wallet's "
      "history before trying again: ";
  const std::string unread = "Failed to parse save-thing response: invalid type: string \"true\", expected a boolean";
  struct Case {
    CommandSpec spec;
    std::string error;
  };
  // The three rows ask for the same thing and get the same unreadable reply. The first names a
  // place to look, the second may be sent again and gets no lead, and the third names no place and
  // falls back to "what it changes".
  const Case cases[] = {
      {finish(cmd("save_thing", {T("userId")})
                  .send({arg("userId")})
                  .never_resent("the wallet's history")
                  .reply<model::GenericSuccessResponse>()),
       lead + unread},
      {finish(cmd("save_thing", {T("userId")}).send({arg("userId")}).reply<model::GenericSuccessResponse>()), unread},
      {finish(cmd("save_thing", {T("userId")}).send({arg("userId")}).never_resent().reply<model::GenericSuccessResponse>()),
       "Not sent again, it may have been carried out. Look at what it changes "
       "before trying again: " + unread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    answer_with({{"save-thing", {{"success", "true"}}}});
    const auto answer = call(c.spec, {{"userId", "u"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  }
  // The bridge's failure for a reply line that is no JSON is led in the same way; other failures
  // are left as they are.
  const CommandSpec& write = cases[0].spec;
  const std::string line_unread = "Failed to parse save-thing response: expected value at line 1 column 1";
  // reply_outcome() is called directly with a ready-made error, so the bridge's failure can be
  // tried without a backend that writes a broken line.
  EXPECT_EQ(dispatch::reply_outcome(write, platform::make_error(line_unread)).error_text(), lead + line_unread);
  EXPECT_EQ(dispatch::reply_outcome(write, platform::make_error("Sidecar process terminated")).error_text(),
            "Sidecar process terminated");
  // The same error through the row that may be sent again comes back unchanged, so the lead
  // depends on the row as well as on the text.
  EXPECT_EQ(dispatch::reply_outcome(cases[1].spec, platform::make_error(line_unread)).error_text(), line_unread);
}

namespace {
// A reply record without a success member, as a preparation answers.
struct PreparedThing {
  std::string pending_id;
  static constexpr std::string_view record_name = "PreparedThing";
  // Ties the JSON key to the member that holds it. As the field is required, a reply without
  // pending_id does not read, which is how the test below gets replies that are no record.
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{required("pending_id", &PreparedThing::pending_id)};
  }
};
}  // namespace

// A reply of a call never sent twice that is no record of its row but says success false is the
// backend's refusal: the call fails with the backend's reason (or a plain one), never as an answer
// that may have been carried out. A record that reads with success false is handed on as it is;
// a call that may be sent again keeps the reader's text.
TEST_F(ForwardedRows, ARefusalThatIsNoRecordFailsWithItsReason) {
  using namespace dispatch::rows;
  const CommandSpec prepare = finish(
      cmd("prepare_thing", {T("userId")}).send({arg("userId")}).never_resent("the wallet's history").reply<PreparedThing>());
  struct Case {
    json reply;
    bool ok;
    std::string error;
  };
  // Whether the reply reads as the record decides first: success false with a pending_id is an
  // answer. Otherwise a boolean false makes it a refusal, whose reason must be a non-empty text;
  // "" and 7 both give the plain one. The text "false" is no refusal, so that reply fails as
  // unreadable, with the lead.
  const Case cases[] = {
      {{{"success", false}, {"error", "no funds here"}}, false, "no funds here"},
      {{{"success", false}}, false, "the backend refused it and gave no reason"},
      {{{"success", false}, {"error", ""}}, false, "the backend refused it and gave no reason"},
      {{{"success", false}, {"error", 7}}, false, "the backend refused it and gave no reason"},
      {{{"success", "false"}, {"error", "x"}}, false,
       "Not sent again, it may have been carried out. Look at the wallet's history before trying again: "
       "Failed to parse prepare-thing response: missing field `pending_id`"},
      {{{"success", false}, {"pending_id", "p1"}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    answer_with({{"prepare-thing", c.reply}});
    const auto answer = call(prepare, {{"userId", "u"}});
    EXPECT_EQ(answer.ok, c.ok) << answer.error;
    // A successful answer has no error to compare, so the empty text in the last case is just a
    // placeholder.
    if (!c.ok) {
      EXPECT_EQ(answer.error, c.error);
    }
  }
  // A call that may be sent again keeps the reader's text.
  const CommandSpec read = finish(cmd("prepare_thing", {T("userId")}).send({arg("userId")}).reply<PreparedThing>());
  answer_with({{"prepare-thing", {{"success", false}, {"error", "no funds here"}}}});
  EXPECT_EQ(call(read, {{"userId", "u"}}).error, "Failed to parse prepare-thing response: missing field `pending_id`");
  const CommandSpec save = finish(
      cmd("save_thing", {T("userId")}).send({arg("userId")}).never_resent("the wallet's history").reply<model::GenericSuccessResponse>());
  // This reply reads as its record even though message is missing, so success false is data for
  // the page and the call itself succeeds.
  answer_with({{"save-thing", {{"success", false}, {"error", "busy"}}}});
  const auto saved = call(save, {{"userId", "u"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  const json written = json::parse(saved.result_text());
  EXPECT_EQ(written.at("success"), false);
  EXPECT_EQ(written.at("error"), "busy");
}

TEST_F(ForwardedRows, GuardsRunBeforeTheRequest) {
  CommandSpec spec = forwarding("guarded_row", {{"userId", Kind::text}}, {{Fm::arg, "userId"}});
  // The guard names the argument's key and then the name used in its message, which is why the
  // expected error says user_id and not userId.
  spec.guards = {{Guard::Kind::identifier, "userId", "user_id"}};
  EXPECT_EQ(call(spec, {{"userId", "a/b"}}).error, "user_id contains invalid characters (path traversal attempt)");
  // An empty log shows that the refused call never got as far as a request line.
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(ForwardedRows, AValuesHandlerBuildsOnlyTheValues) {
  CommandTable table{forwarding("built_row", {{"userId", Kind::text}, {"password", Kind::text}, {"n", Kind::i32}}, {})};
  // Takes away the empty request that forwarding() set, leaving a row whose values come from its
  // handler.
  table[0].request.reset();
  table[0].secrets = {{"password", "password", false}};
  // The return type is spelled out because the lambda returns either an error or a list, and two
  // different types cannot be deduced. The handler is given n alone.
  install_values(table, "built_row", {"n"}, [](CallContext&, std::int32_t n) -> platform::Result<std::vector<std::string>> {
    if (n < 0) return platform::make_error("negative");
    return std::vector<std::string>{"--n", std::to_string(n * 2)};
  });
  // call() copies the row together with its installed handler. The handler doubles 21, so "42" on
  // the request line shows that its list was sent.
  auto answer = call(table[0], {{"userId", "u"}, {"password", "pw"}, {"n", 21}});
  ASSERT_TRUE(answer.ok) << answer.error;
  // The password arrives as a secret although the handler never named it, and userId, which the
  // handler leaves out, appears nowhere on the line.
  EXPECT_EQ(last_request(), (json{{"command", "built-row"}, {"args", {"--n", "42"}}, {"secrets", {{"password", "pw"}}}}));
  // An error from the handler takes the place of the values and reaches the caller as it was
  // written, with no prefix.
  EXPECT_EQ(call(table[0], {{"userId", "u"}, {"password", "pw"}, {"n", -1}}).error, "negative");
}

}  // namespace
}  // namespace dispatch
