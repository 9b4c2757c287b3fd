// The table of rows as the framework takes it: the writing of rows, the installing of handlers,
// and the check of a composed table, each over rows of the test's own.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "call_probe.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/rows.hpp"
#include "model/generic_success.hpp"

namespace dispatch {
namespace {

using nlohmann::json;
using namespace rows;

// Returns a reference into the table, valid while the table lives and is not resized. The
// exception carries the name that was looked up, so a mistyped one shows in the test's output.
const CommandSpec& row(const CommandTable& t, std::string_view name) {
  for (const auto& s : t) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no row " + std::string(name));
}

// Rows as a feature writes them: a local one, one that forwards and one a handler serves.
CommandTable own_rows() {
  // As built, this table does not pass check_table(): greet and make_thing have nothing that
  // serves them until a test installs handlers. list_things has a request of its own and can do
  // without one.
  return {finish(local("greet", {T("name")}).answers<std::string>()),
          finish(cmd("list_things", {T("userId"), T("password")}).send({arg("userId")}).answers<json>()),
          finish(cmd("make_thing", {T("userId"), B("encrypt")}).answers<json>())};
}

TEST(CommandTable, InstallingAHandlerNeedsAKnownName) {
  CommandTable t = own_rows();
  // No row is called select_file, so the installation itself must throw rather than add a row or
  // drop the handler.
  EXPECT_THROW(install_handler(t, "select_file", [](CallContext&) { return CommandResult(json(nullptr)); }),
               std::logic_error);
  // list_things already has a request, and a handler may still be installed on it. This lambda
  // returns a Result of json where the one above returns a CommandResult; install_handler() takes
  // both.
  install_handler(t, "list_things", [](CallContext&) -> platform::Result<json> { return json::array(); });
  EXPECT_TRUE(static_cast<bool>(row(t, "list_things").handler));
}

TEST(CommandTable, AHandlerThatReadsAnUndeclaredKeyFailsWhenTheTableIsBuilt) {
  CommandTable t = own_rows();
  // The parameter type matters here: a const std::string& asks for a text argument, so the kind
  // can be compared with the row's declaration before any call is made.
  auto reads_user = [](CallContext&, const std::string&) { return CommandResult(json(nullptr)); };
  EXPECT_THROW(install_handler(t, "greet", {"userId"}, reads_user), std::logic_error);
  // The right key with another kind than the row declares.
  EXPECT_THROW(install_handler(t, "make_thing", {"encrypt"}, reads_user), std::logic_error);
  // The same handler fits once its key names a text the row declares, and the failed attempt on
  // greet above does not stand in the way.
  EXPECT_NO_THROW(install_handler(t, "greet", {"name"}, reads_user));
  // The row keeps what its handler reads, each key with its kind. The handler was given just the
  // key, and the recorded kind matches its text parameter.
  EXPECT_EQ(row(t, "greet").handler_reads, (std::optional<std::vector<ParamSpec>>{{{"name", Kind::text}}}));
}

TEST(CommandTable, AHandlerSeesOnlyTheArgumentsItNamed) {
  CommandTable t = own_rows();
  // The handler names userId but not password, although the row declares both, so the two checks
  // inside can tell the narrowed arguments from the full ones.
  install_handler(t, "list_things", {"userId"}, [](CallContext& ctx, const std::string& user) -> platform::Result<json> {
    // A key the handler did not name throws instead of giving an empty text, so a forgotten key
    // shows at once. The cast drops a value that is not wanted.
    EXPECT_THROW((void)ctx.args.text("password"), std::logic_error);
    EXPECT_EQ(ctx.request_args().text("password"), "pw");  // the row's own secrets still reach it
    return json(user);
  });
  testing::ManualRunner runner;
  Dispatcher d(std::move(t), runner);
  testing::CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("list_things", {{"userId", "u1"}, {"password", "pw"}})));
  // The handler and the expectations inside it run from here. text() below waits zero
  // milliseconds, so the answer has to be there when this returns.
  runner.run_all();
  // Also proves that the handler ran, since its inner expectations would otherwise pass unnoticed.
  // The quotes come from dumping the value as JSON.
  EXPECT_EQ(probe.text(), "<resolved: \"u1\">");
}

TEST(CommandTable, AnIdentifiersNameInTheMessagesIsItsKeyInSnakeCase) {
  // Each capital becomes an underscore and its small letter, so entityFilter gives entity_filter,
  // while username has no capital and stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"userId", "user_id"},         {"velmId", "velm_id"},     {"entityFilter", "entity_filter"},
      {"username", "username"},      {"installId", "install_id"}, {"pendingId", "pending_id"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(rows::id_name(key), name) << key;
}

TEST(CommandTable, ATableIsCheckedForNamesTwiceAndUndeclaredArguments) {
  CommandTable t = own_rows();
  // Handlers installed without a key list are accepted by the check below, unlike a handler
  // assigned straight to the row, which another test expects to be refused.
  install_handler(t, "make_thing", [](CallContext&) { return CommandResult(json(nullptr)); });
  install_handler(t, "greet", [](CallContext&) { return CommandResult(json(nullptr)); });
  EXPECT_NO_THROW(check_table(t));
  // A copy gets the duplicate, so the fault comes from the repeated name alone: the same rows have
  // just passed the check.
  CommandTable twice = t;
  twice.push_back(twice.front());
  EXPECT_THROW(check_table(twice), std::logic_error);
  // Rows left without their handlers are rows no call of is served.
  EXPECT_THROW(check_table(own_rows()), std::logic_error);
  // A row that sends, or takes a secret from, an argument it does not declare.
  CommandTable undeclared{finish(cmd("list_velms", {T("userId")}).send({arg("userId"), arg("velmId")}))};
  EXPECT_THROW(check_table(undeclared), std::logic_error);
  // The second password is the argument's key, which this row does not declare, so the secret
  // would have nothing to be read from.
  CommandTable secret{finish(cmd("list_velms", {T("userId")}).secret("password", "password"))};
  EXPECT_THROW(check_table(secret), std::logic_error);
}

// A reply of a row that declares its answer is handed on as it came, whatever its members hold;
// the declared record only says what type the interface is told, which the row can tell apart.
TEST(CommandTable, AReplyHandedOnIsNotCheckedAgainstItsDeclaredRecord) {
  const CommandSpec typed = finish(cmd("get_thing", {T("userId")}).send({arg("userId")}).answers<model::GenericSuccessResponse>());
  // Has to be fatal, because the next two lines call through this pointer.
  ASSERT_NE(typed.reply.declared_type, nullptr);
  // The result is a description of the first mismatch, or nothing when the value fits. A member
  // unknown to the record, like extra below, is no mismatch.
  EXPECT_EQ(typed.reply.declared_type(json{{"success", 1}}), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(typed.reply.declared_type(json{{"success", true}, {"extra", 1}}), std::nullopt);
  // Plain json describes no record, so the pointer stays null and callers have to test it before
  // use.
  EXPECT_EQ(finish(cmd("get_any", {T("userId")}).send({arg("userId")}).answers<json>()).reply.declared_type, nullptr);
  for (const json& reply : {json{{"success", "no"}}, json(nullptr), json::array({1, "x"}), json{{"success", 1.5}}}) {
    SCOPED_TRACE(reply.dump());
    // The replies include a success that declared_type() would object to, and they still come back
    // equal to what went in.
    EXPECT_EQ(read_reply(typed, reply).value(), reply);
  }
}

// Each row breaks one rule of the composition check, whose text names the row and the fault.
TEST(CommandTable, TheCheckNamesTheFaultOfARow) {
  using Fm = RequestValue::Form;
  // Assigns the handler directly, bypassing install_handler(), so the row has a handler but no
  // record of the keys it reads. That is the very fault expected from the row it wraps.
  const auto handled = [](CommandSpec s) {
    s.handler = [](CallContext&) { return CommandResult(json(nullptr)); };
    return s;
  };
  // Adds a record reader to a finished row, with the prefix left to the case: an empty one is
  // itself a fault. The reader's result is irrelevant, because the check inspects rows and sends
  // nothing.
  const auto reading = [](CommandSpec s, std::string prefix) {
    s.reply.read_record = [](json) -> platform::Result<std::string> { return std::string("{}"); };
    s.reply.failure_prefix = std::move(prefix);
    return s;
  };
  // Declares a type for a reply that is passed on. Wrapped around reading() it gives a row that
  // does both, which the check must refuse.
  const auto typed = [](CommandSpec s) {
    s.reply.declared_type = &model::fits<model::GenericSuccessResponse>;
    return s;
  };
  struct Case {
    CommandSpec spec;
    std::string error;
  };
  // Many rows also lack answers(), the fault of the last case, but expect an earlier one, so the
  // order in which check_table() tests its rules matters to these texts. Guards are numbered from
  // zero: in check("k").packaging() the packaging check is guard 1. In the spelled-out elements
  // the fourth place holds the key that suppresses the value and the fifth the boolean that must
  // be true.
  const Case cases[] = {
      {finish(cmd("a", {T("k")}).send({lit("")})), "a sends a literal without its text"},
      {finish(cmd("a", {BYTES("k")}).send({arg("k")})), "a cannot send k"},
      {finish(cmd("a", {OT("k")}).send({arg("k")})), "a sends k, which may be absent, as a required value"},
      {finish(cmd("a", {OT("k")}).send({flag("--k", "k")})), "a sends k, which may be absent, as a required value"},
      {finish(cmd("a", {T("k")}).send({flag_if_true("--k", "k")})), "a sends k as a switch, which is no boolean"},
      {finish(cmd("a", {T("k")}).send({if_given("k")})), "a sends k, which is never absent, as an optional value"},
      {finish(cmd("a", {T("k")}).send({or_default("k", "x")})), "a sends k, which is never absent, as an optional value"},
      {finish(cmd("a", {OT("k")}).send({flag_if_given("-k", "k")})), "a sends k after a flag without its dashes"},
      {finish(cmd("a", {T("k"), T("j")}).send({{Fm::arg, "k", {}, "j", {}}})),
       "a sends a value only without j, which is never absent"},
      {finish(cmd("a", {T("k"), T("j")}).send({{Fm::arg, "k", {}, {}, "j"}})),
       "a sends a value only when j is true, which is no boolean"},
      {finish(cmd("a", {I32("k")}).secret("s", "k")), "a takes the secret s from k, which is no text"},
      {finish(cmd("a", {T("k")}).secret_always("s", "k")), "a always sends the secret s, whose argument is never absent"},
      // The packaging check after an identifier check; a path check after a value check.
      {finish(cmd("a", {T("k")}).check("k").packaging()), "a runs guard 1 out of its phase"},
      {finish(cmd("a", {T("k")}).one_of("k", "kind", {"x"}).picked_path("k")), "a runs guard 1 out of its phase"},
      {finish(cmd("a", {T("k")}).rate("")), "a has a rate limit without its key"},
      {finish(cmd("a", {I32("k")}).check("k")), "a checks k as an identifier, which is no text"},
      {finish(cmd("a", {OT("k")}).one_of("k", "kind", {"x"})), "a checks k against a list, which is no text"},
      {finish(cmd("a", {T("k")}).one_of("k", "kind", {})), "a checks k against a list without its name or texts"},
      {finish(cmd("a", {OB("k")}).written_file("k", "avatar")), "a checks the path k, which is no text"},
      {finish(local("a", {T("k")}).picked_path("k")), "a checks the path k but hands it to no backend"},
      {finish(local("a", {T("k")}).send({arg("k")})), "a declares a backend request or reply but asks no backend"},
      {reading(finish(local("a", {T("k")})), "Failed: "), "a declares a backend request or reply but asks no backend"},
      {handled(finish(cmd("a", {T("k")}))), "a has a handler installed without its keys"},
      {reading(finish(cmd("a", {T("k")})), "Failed: "), "a reads a reply that nothing asks for"},
      {reading(finish(cmd("a", {T("k")}).send({arg("k")})), ""), "a reads a reply without the text of its failures"},
      {typed(reading(finish(cmd("a", {T("k")}).send({arg("k")})), "Failed: ")), "a both reads its reply and passes it on"},
      {finish(cmd("a", {T("k")})), "a has neither a backend request nor a handler"},
      {finish(local("a", {T("k")})), "a has neither a backend request nor a handler"},
      {finish(one_shot("a", {T("k")}).send({arg("k")})), "a has a request that only a handler sends, and no handler"},
      {finish(cmd("a", {T("k")}).send({arg("k")})), "a declares no answer for the interface"},
  };
  for (const auto& c : cases) {
    try {
      // Each row is checked in a table of its own, so neither a repeated name nor another row's
      // fault can get in the way; all of them are called "a".
      check_table(CommandTable{c.spec});
      // Reached when nothing was thrown. It records a failure without leaving the loop, so the
      // remaining rules are still tried.
      ADD_FAILURE() << "no fault found: " << c.error;
    } catch (const std::logic_error& e) {
      // The whole text is compared, so a row refused for some other reason than the one it was
      // written for fails here.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // Each rule passes a row that keeps it.
  EXPECT_NO_THROW(check_table(CommandTable{
      finish(cmd("a", {OT("k"), B("j"), OB("s")})
                 .rate("a")
                 .check("k")
                 .picked_path("k")
                 .send({flag_if_given("--k", "k"), flag_if_true("--j", "j"), {Fm::literal, {}, "x", {}, "j"}})
                 .secret_always("s", "k")
                 .answers<json>()),
  }));
}

}  // namespace
}  // namespace dispatch
