// The record of the owner's approvals: how a mark moves from its begin to its send, what stands
// across runs, its bound, a file it cannot read or write, and a kill before each file-system
// call of its writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pid_namespace.hpp"
#include "run_watch.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "platform/runtime/run_presence.hpp"
#include "wallet/approvals.hpp"

namespace {

namespace fs = std::filesystem;
using wallet::SpendApprovals;
using wallet::SpendKey;

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/velms-approvals-XXXXXX";
    root = ::mkdtemp(tmpl);
    file = root / "data" / std::string(wallet::kSpendApprovalsFile);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  fs::path file;
};

std::optional<std::string> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const SpendKey kSpend{"ada", "v-nova", "sp-1"};
const std::string kTxid(64, 'a');

// A transaction id of its own for each number.
std::string fmt_txid(std::size_t i) {
  std::string id = std::to_string(i);
  return std::string(64 - id.size(), 'c') + id;
}

// The user's marks in one line each: "velm/pending stage txid [hidden] [earlier]".
std::vector<std::string> shown(const platform::Result<wallet::SpendApprovalsAnswer>& answer) {
  std::vector<std::string> out;
  if (!answer.ok()) return {"error: " + answer.error_text()};
  for (const auto& a : answer.value().approvals) {
    out.push_back(a.velm_id + "/" + a.pending_id + " " + std::to_string(a.amount) + " " + a.stage + (a.txid ? " " + *a.txid : "") +
                  (a.hidden ? " hidden" : "") + (a.earlier_run ? " earlier" : ""));
  }
  return out;
}

// The rules of the record, one table for the record and the interface's stand-in of it
// (approval_rules.json, run as well by the interface's tests): each step by one of three runs of
// the program (another program on the profile among them), what it answers and the mark it leaves
// as a run that runs reads it.
TEST(SpendApprovals, TheRulesTableHoldsStepByStep) {
  std::ifstream in(VELMS_APPROVAL_RULES);
  ASSERT_TRUE(in) << VELMS_APPROVAL_RULES;
  const auto table = nlohmann::json::parse(in);
  const auto txid_of = [](const std::string& token) {
    return token.empty() ? std::string() : std::string(64, static_cast<char>(std::tolower(token[0])));
  };
  const auto token_of = [](const std::optional<std::string>& txid) {
    return !txid ? std::string() : txid->size() == 64 && *txid == std::string(64, (*txid)[0]) ? std::string(1, static_cast<char>(std::toupper((*txid)[0]))) : *txid;
  };
  ASSERT_GE(table.at("cases").size(), 10u);
  for (const auto& c : table.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    Folder f;
    std::set<std::string> ended;
    const auto alive = [&ended](const std::string& run) { return !ended.count(run); };
    SpendApprovals view(f.file, "view", alive);
    ASSERT_TRUE(view.list("ada").ok());
    std::map<std::string, std::unique_ptr<SpendApprovals>> runs;
    int at = 0;
    for (const auto& step : c.at("steps")) {
      const std::string by = step.value("by", "this"), op = step.at("op");
      SCOPED_TRACE(testing::Message() << "step " << ++at << ": " << by << " " << op);
      if (op == "end") {
        ended.insert(by);
      } else {
        auto& record = runs[by];
        if (!record) record = std::make_unique<SpendApprovals>(f.file, by, alive);
        const std::string txid = txid_of(step.value("txid", ""));
        const auto velms = step.value("velms", std::vector<std::string>{});
        auto answer = op == "begin"    ? record->begin(kSpend, 1500)
                      : op == "drop"   ? record->drop(kSpend)
                      : op == "list"   ? record->list("ada")
                      : op == "velms"  ? record->note_listed_velms("ada", velms)
                      : op == "listed" ? record->note_listed("ada", kSpend.velm_id, velms)
                      : op == "forget" ? record->forget_velm("ada", kSpend.velm_id)
                                       : record->advance(kSpend, op, txid);
        if (step.contains("error")) {
          ASSERT_FALSE(answer.ok());
          std::string part = step.at("error");
          for (const std::string token : {"A", "B"}) {
            for (auto pos = part.find("$" + token); pos != std::string::npos; pos = part.find("$" + token)) {
              part.replace(pos, 2, txid_of(token));
            }
          }
          EXPECT_NE(answer.error_text().find(part), std::string::npos) << answer.error_text();
        } else {
          ASSERT_TRUE(answer.ok()) << answer.error_text();
          EXPECT_EQ(answer.value().started, step.contains("started") ? std::optional<bool>(step.at("started").get<bool>()) : std::nullopt);
        }
      }
      const auto marks = view.list("ada");
      ASSERT_TRUE(marks.ok()) << marks.error_text();
      std::string mark = "null";
      ASSERT_LE(marks.value().approvals.size(), 1u);
      for (const auto& m : marks.value().approvals) {
        mark = m.stage + (m.txid ? " " + token_of(m.txid) : "") + (m.hidden ? " hidden" : "") + (m.earlier_run ? " earlier" : "");
      }
      EXPECT_EQ(mark, step.at("mark").is_null() ? "null" : step.at("mark").get<std::string>());
    }
  }
}

TEST(SpendApprovals, ALaterRunFindsTheMarksAndTakesOverOnlyOneThatWasStillPreparing) {
  Folder f;
  {
    SpendApprovals first(f.file, "run-1");
    ASSERT_TRUE(first.begin(kSpend, 1500).ok());
    ASSERT_TRUE(first.begin({"ada", "v-nova", "sp-2"}, 20).ok());
    ASSERT_TRUE(first.advance({"ada", "v-nova", "sp-2"}, "signing", "").ok());
    ASSERT_TRUE(first.begin({"ada", "v-orion", "sp-3"}, 30).ok());
    ASSERT_TRUE(first.advance({"ada", "v-orion", "sp-3"}, "signing", "").ok());
    ASSERT_TRUE(first.advance({"ada", "v-orion", "sp-3"}, "sent", kTxid).ok());
    ASSERT_TRUE(first.begin({"bob", "v-nova", "sp-1"}, 40).ok());
  }
  SpendApprovals later(f.file, "run-2");
  // Still preparing when its run ended: no wallet was asked to sign, and its first look removes it.
  EXPECT_EQ(shown(later.list("ada")), (std::vector<std::string>{"v-nova/sp-2 20 signing earlier", "v-orion/sp-3 30 sent " + kTxid + " earlier"}));
  auto again = later.begin(kSpend, 1500);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().started, std::optional<bool>(true));
  // Asked to sign, or sent: never begun again.
  for (const SpendKey& key : {SpendKey{"ada", "v-nova", "sp-2"}, SpendKey{"ada", "v-orion", "sp-3"}}) {
    auto refused = later.begin(key, 1);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused.value().started, std::optional<bool>(false)) << key.pending_id;
  }
  EXPECT_EQ(shown(later.list("ada")), (std::vector<std::string>{"v-nova/sp-2 20 signing earlier", "v-orion/sp-3 30 sent " + kTxid + " earlier",
                                                                 "v-nova/sp-1 1500 preparing"}));
  EXPECT_EQ(shown(later.list("bob")), std::vector<std::string>{});
  // Nothing secret and nothing but the marks in the file.
  const auto text = read(f.file).value_or("");
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(fs::status(f.file).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST(SpendApprovals, AMarkOfAnotherProgramThatStillRunsIsUnderWayThereAndNeverTakenOver) {
  Folder f;
  ASSERT_TRUE(SpendApprovals(f.file, "run-1").begin(kSpend, 1500).ok());
  // A second program on the same profile while the first still runs.
  SpendApprovals second(f.file, "run-2", [](const std::string& run) { return run == "run-1"; });
  EXPECT_EQ(shown(second.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing"});
  auto begun = second.begin(kSpend, 1500);
  ASSERT_TRUE(begun.ok());
  EXPECT_EQ(begun.value().started, std::optional<bool>(false));
  // Once the first has ended, its preparing mark is taken over.
  SpendApprovals third(f.file, "run-3", [](const std::string&) { return false; });
  EXPECT_EQ(third.begin(kSpend, 1500).value().started, std::optional<bool>(true));
}

char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A run is alive while its process runs and no longer once it has ended, also before anyone has
// waited for it (a zombie): told by its run file's flock, or where the folder has none by its
// process (and an earlier release's "<pid>-<start>-<boot>" by its process too).
TEST(SpendApprovals, ARunIsAliveWhileItsProcessRunsAndNoLongerAZombieIncluded) {
  for (const bool flock : {true, false}) {
    SCOPED_TRACE(flock ? "with flock" : "without flock");
    platform::durable::RunFlockFn previous;
    if (!flock) {
      previous = platform::durable::set_flock_for_runs([](int, int) {
        errno = ENOLCK;
        return -1;
      });
    }
    Folder f;
    const fs::path folder = f.file.parent_path();
    EXPECT_TRUE(wallet::run_alive(wallet::this_run_id(folder), folder));
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string run = wallet::this_run_id(folder);
      (void)!::write(told[1], run.data(), run.size());
      ::close(told[1]);
      for (;;) ::pause();
    }
    ASSERT_GT(child, 0);
    ::close(told[1]);
    std::string run;
    char buffer[512];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) run.append(buffer, static_cast<std::size_t>(n));
    ::close(told[0]);
    EXPECT_NE(run.find(" file="), std::string::npos) << run;
    EXPECT_EQ(run.find(" flock=1") != std::string::npos, flock) << run;
    EXPECT_TRUE(wallet::run_alive(run, folder)) << run;
    // An earlier release's form: its id, its start, this boot.
    const platform::durable::RunName child_run = [&] {
      platform::durable::RunName r = platform::durable::this_run();
      r.pid = child;
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), {});
      std::istringstream rest(text.substr(text.rfind(')') + 1));
      for (int i = 3; i <= 22 && rest >> r.start; ++i) {
      }
      return r;
    }();
    const std::string old_form = std::to_string(child) + "-" + child_run.start + "-" + child_run.boot;
    EXPECT_TRUE(wallet::run_alive(old_form, folder));
    EXPECT_FALSE(wallet::run_alive(std::to_string(child) + "-1-" + child_run.boot, folder));  // that id, another start
    EXPECT_FALSE(wallet::run_alive(std::to_string(child) + "-" + child_run.start + "-another-boot", folder));
    ::kill(child, SIGKILL);
    // Ended, not yet waited for (its threads let go of its files a moment after it shows as a zombie).
    bool ended_unreaped = false;
    for (int i = 0; i < 2000 && !ended_unreaped; ++i) {
      ended_unreaped = state_of(child) == 'Z' && !wallet::run_alive(run, folder);
      if (!ended_unreaped) ::usleep(2000);
    }
    EXPECT_TRUE(ended_unreaped) << "a zombie";
    EXPECT_EQ(state_of(child), 'Z');
    EXPECT_FALSE(wallet::run_alive(old_form, folder)) << "a zombie";
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(wallet::run_alive(run, folder));
    for (const char* text : {"", "run-1", "x-1-2", "-1-2", "12", "pid=", "pid=12 file=../x", "pid=1 start=x"}) {
      EXPECT_FALSE(wallet::run_alive(text, folder)) << text;
    }
    if (!flock) platform::durable::set_flock_for_runs(previous);
  }
}

// Each step of an approval checks that its mark is still this run's: a run whose mark another run
// took over (it judged this one ended) goes no further with it, and says why; the mark stays the
// other's. A mark an ended run left is told sent once that is known, or removed while preparing;
// nothing else is done with it.
TEST(SpendApprovals, AStepOnAMarkThatIsNoLongerThisRunsIsRefusedWithWhy) {
  Folder f;
  SpendApprovals first(f.file, "run-1", [](const std::string& run) { return run == "run-2"; });
  ASSERT_TRUE(first.begin(kSpend, 1500).ok());
  // A second copy that took the first for ended.
  SpendApprovals second(f.file, "run-2", [](const std::string&) { return false; });
  ASSERT_EQ(second.begin(kSpend, 1500).value().started, std::optional<bool>(true));
  for (const std::string step : {"signing", "sent", "drop"}) {
    SCOPED_TRACE(step);
    auto refused = step == "drop" ? first.drop(kSpend) : first.advance(kSpend, step, kTxid);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error_text().find("no longer this run's (another run of the program on this profile has taken it over)"),
              std::string::npos)
        << refused.error_text();
    EXPECT_EQ(shown(second.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing"});
  }
  ASSERT_TRUE(second.advance(kSpend, "signing", "").ok());
  // A later run, the second ended: no signature of its own on that mark; its send is told.
  SpendApprovals third(f.file, "run-3", [](const std::string&) { return false; });
  auto signing = third.advance(kSpend, "signing", "");
  ASSERT_FALSE(signing.ok());
  EXPECT_NE(signing.error_text().find("left by a run of the program that has ended"), std::string::npos) << signing.error_text();
  EXPECT_FALSE(third.drop(kSpend).ok());
  EXPECT_EQ(shown(third.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 signing earlier"});
  ASSERT_TRUE(third.advance(kSpend, "sent", kTxid).ok());
  ASSERT_TRUE(third.advance(kSpend, "hidden", "").ok());
  EXPECT_EQ(shown(third.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 sent " + kTxid + " hidden"});
}

// Two programs on one profile approve the same spend at once, the second in a pid namespace of its
// own (a sandboxed copy, whose /proc shows none of the first's processes): one preparation and one
// broadcast in every round, whichever begins first, and the record says sent with that one's txid.
// Each program: begin; when begun, prepare (a line in the log, then 300 ms), then signing; when
// that is taken, broadcast (a line) and sent.
[[noreturn]] void approve_as_program(const fs::path& file, const SpendKey& key, const fs::path& go, const fs::path& log,
                                     int delay_ms, const std::string& who) {
  while (!fs::exists(go)) ::usleep(1000);
  ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
  SpendApprovals record(file, wallet::this_run_id(file.parent_path()));
  const auto line = [&](const std::string& what) {
    std::ofstream(log, std::ios::app) << what << " " << who << "\n";
  };
  auto begun = record.begin(key, 1500);
  if (!begun.ok()) ::_exit(2);
  if (begun.value().started != std::optional<bool>(true)) ::_exit(0);
  line("prepare");
  ::usleep(300000);
  if (!record.advance(key, "signing", "").ok()) ::_exit(0);
  line("broadcast");
  ::_exit(record.advance(key, "sent", std::string(64, who == "first" ? '1' : '2')).ok() ? 0 : 3);
}

TEST(SpendApprovals, TwoProgramsOneInItsOwnPidNamespacePrepareAndBroadcastOnce) {
  {
    velms::testing::InOwnPidNamespace probe([] { ::_exit(0); });
    if (!probe.started()) GTEST_SKIP() << "a pid namespace of its own is not permitted here (" << probe.why_not() << ")";
  }
  Folder f;
  const fs::path log = f.root / "log";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const SpendKey key{"ada", "v-nova", "sp-" + std::to_string(round)};
    const fs::path go = f.root / ("go-" + std::to_string(round));
    fs::remove(log);
    // Which begins first, and how far apart (within the first's preparation).
    const int first_delay = round % 2 == 0 ? 0 : 50 * (round / 2 + 1);
    const int second_delay = round % 2 == 0 ? 50 * (round / 2 + 1) : 0;
    const pid_t first = ::fork();
    if (first == 0) approve_as_program(f.file, key, go, log, first_delay, "first");
    velms::testing::InOwnPidNamespace second([&] { approve_as_program(f.file, key, go, log, second_delay, "second"); });
    ASSERT_TRUE(second.started()) << second.why_not();
    std::ofstream(go) << "go";
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(second.wait(), 0);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
    const std::string who = lines[0].substr(lines[0].find(' ') + 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"prepare " + who, "broadcast " + who}));
    const auto marks = shown(SpendApprovals(f.file, "run-test").list("ada"));
    EXPECT_EQ(marks.back(), "v-nova/" + key.pending_id + " 1500 sent " + std::string(64, who == "first" ? '1' : '2') + " earlier");
  }
}

// Neither the folder's lock nor a run file has flock while it stands (a file system without it).
class NoFlockAnywhere {
 public:
  NoFlockAnywhere()
      : runs_(platform::durable::set_flock_for_runs(refuse)), folders_(platform::durable::set_flock_for_folder_locks(refuse)) {}
  ~NoFlockAnywhere() {
    platform::durable::set_flock_for_runs(runs_);
    platform::durable::set_flock_for_folder_locks(folders_);
  }
  NoFlockAnywhere(const NoFlockAnywhere&) = delete;
  NoFlockAnywhere& operator=(const NoFlockAnywhere&) = delete;

 private:
  static int refuse(int, int) {
    errno = ENOLCK;
    return -1;
  }
  platform::durable::RunFlockFn runs_;
  platform::durable::FlockFn folders_;
};

// The clock the bounds are judged on, put forward.
class ClockAhead {
 public:
  explicit ClockAhead(std::time_t by) : previous_(platform::durable::set_run_clock([by] { return ::time(nullptr) + by; })) {}
  ~ClockAhead() { platform::durable::set_run_clock(previous_); }
  ClockAhead(const ClockAhead&) = delete;
  ClockAhead& operator=(const ClockAhead&) = delete;

 private:
  platform::durable::RunClock previous_;
};

void wait_for_file(const fs::path& p) {
  for (int i = 0; i < 20000 && !fs::exists(p); ++i) ::usleep(1000);
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Two programs on one profile, each its own process with its own run: while the first waits for the
// server (broadcasting), the second's lists of velms that leave the velm out (empty, partial, one
// loaded before the velm came) remove nothing; the first then finds its mark and records it sent;
// those lists again, and a later run's, leave it sent, and that run offers nothing. The velm's own
// list read whole without the spend (after the user's Reject) notes it unlisted, and the velm's
// deletion through the program lets go of it.
TEST(SpendApprovals, TwoProgramsListsThatLeaveAVelmOutNeverFreeItsSentMarks) {
  Folder f;
  const fs::path folder = f.file.parent_path();
  const fs::path broadcasting = f.root / "broadcasting", go = f.root / "go", sent = f.root / "sent";
  const pid_t first = ::fork();
  if (first == 0) {
    SpendApprovals record(f.file, wallet::this_run_id(folder));
    if (record.begin(kSpend, 1500).value().started != std::optional<bool>(true)) ::_exit(2);
    if (!record.advance(kSpend, "signing", "").ok() || !record.advance(kSpend, "broadcasting", kTxid).ok()) ::_exit(3);
    std::ofstream(broadcasting) << "1";
    wait_for_file(go);
    if (!record.advance(kSpend, "sent", kTxid).ok()) ::_exit(4);
    std::ofstream(sent) << "1";
    for (;;) ::pause();
  }
  wait_for_file(broadcasting);
  ASSERT_TRUE(fs::exists(broadcasting));
  SpendApprovals second(f.file, wallet::this_run_id(folder));
  const std::vector<std::vector<std::string>> lists{{}, {"v-orion"}, {"v-orion", "v-vega"}};
  for (const auto& velms : lists) {
    EXPECT_EQ(shown(second.note_listed_velms("ada", velms)), std::vector<std::string>{"v-nova/sp-1 1500 broadcasting " + kTxid});
  }
  EXPECT_EQ(second.begin(kSpend, 1500).value().started, std::optional<bool>(false));
  std::ofstream(go) << "go";
  wait_for_file(sent);
  ASSERT_TRUE(fs::exists(sent)) << "the first found its mark to record sent";
  for (const auto& velms : lists) {
    EXPECT_EQ(shown(second.note_listed_velms("ada", velms)), std::vector<std::string>{"v-nova/sp-1 1500 sent " + kTxid});
  }
  ::kill(first, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  // The next run: the first has ended; its sent mark stands whatever list it is given.
  SpendApprovals later(f.file, "run-later");
  for (const auto& velms : lists) {
    EXPECT_EQ(shown(later.note_listed_velms("ada", velms)), std::vector<std::string>{"v-nova/sp-1 1500 sent " + kTxid + " earlier"});
  }
  EXPECT_EQ(later.begin(kSpend, 1500).value().started, std::optional<bool>(false)) << "nothing offered again";
  // Rejected by the user: the velm's own list no longer names it, and its mark may make room.
  const auto noted = later.note_listed("ada", "v-nova", {});
  ASSERT_TRUE(noted.ok());
  ASSERT_EQ(noted.value().approvals.size(), 1u);
  EXPECT_TRUE(noted.value().approvals[0].unlisted);
  // Deleted through this program: its marks go.
  EXPECT_EQ(shown(later.forget_velm("ada", "v-nova")), std::vector<std::string>{});
}

// While program A prepares an approval, its run file is taken from under it (deleted, replaced by
// an unheld copy, by a FIFO); program B, on the same profile (in A's pid namespace or one of its
// own, with flock and without), asks to approve the same spend: nothing of that proves A ended, so
// B does not begin, and A goes on to sign and send. One preparation, one broadcast.
TEST(SpendApprovals, ARunFileTakenFromAPreparingProgramNeverLetsASecondOnePrepare) {
  bool own_namespace_permitted = false;
  {
    velms::testing::InOwnPidNamespace probe([] { ::_exit(0); });
    own_namespace_permitted = probe.started() && probe.wait() == 0;
  }
  int round = 0;
  for (const bool flock : {true, false}) {
    for (const bool own_namespace : {false, true}) {
      if (own_namespace && !own_namespace_permitted) continue;
      for (const std::string form : {"deleted", "an unheld copy", "a FIFO"}) {
        SCOPED_TRACE(testing::Message() << (flock ? "with flock, " : "without flock, ")
                                        << (own_namespace ? "B in its own pid namespace, " : "B beside A, ") << form);
        std::optional<NoFlockAnywhere> no_flock;
        if (!flock) no_flock.emplace();
        Folder f;
        const fs::path folder = f.file.parent_path();
        const fs::path log = f.root / "log", a_run = f.root / "a-run", b_done = f.root / "b-done";
        const SpendKey key{"ada", "v-nova", "sp-" + std::to_string(++round)};
        const pid_t a = ::fork();
        if (a == 0) {
          SpendApprovals record(f.file, wallet::this_run_id(folder));
          if (record.begin(key, 1500).value().started != std::optional<bool>(true)) ::_exit(2);
          std::ofstream(log, std::ios::app) << "prepare A\n";
          std::ofstream(f.root / "a-run.new") << platform::durable::this_runs_file(folder);
          fs::rename(f.root / "a-run.new", a_run);
          wait_for_file(b_done);
          if (!record.advance(key, "signing", "").ok()) ::_exit(3);
          std::ofstream(log, std::ios::app) << "broadcast A\n";
          ::_exit(record.advance(key, "sent", kTxid).ok() ? 0 : 4);
        }
        ASSERT_GT(a, 0);
        wait_for_file(a_run);
        const fs::path run_file = folder / read(a_run).value_or("");
        ASSERT_TRUE(fs::is_regular_file(run_file)) << run_file;
        fs::remove(run_file);
        if (form == "an unheld copy") {
          std::ofstream(run_file) << "pid=" << a << " start=1\n";
        }
        if (form == "a FIFO") {
          ASSERT_EQ(::mkfifo(run_file.c_str(), 0600), 0);
        }
        const auto b = [&] {
          SpendApprovals record(f.file, wallet::this_run_id(folder));
          const auto begun = record.begin(key, 1500);
          if (begun.ok() && begun.value().started == std::optional<bool>(true)) {
            std::ofstream(log, std::ios::app) << "prepare B\n";
          }
          std::ofstream(b_done) << "done";
          ::_exit(begun.ok() ? 0 : 5);
        };
        if (own_namespace) {
          velms::testing::InOwnPidNamespace other(b);
          ASSERT_TRUE(other.started()) << other.why_not();
          EXPECT_EQ(other.wait(), 0);
        } else {
          const pid_t beside = ::fork();
          if (beside == 0) b();
          int status = 0;
          ASSERT_EQ(::waitpid(beside, &status, 0), beside);
          EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(a, &status, 0), a);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_EQ(lines_of(log), (std::vector<std::string>{"prepare A", "broadcast A"}));
        EXPECT_EQ(shown(SpendApprovals(f.file, "run-test").list("ada")),
                  std::vector<std::string>{"v-nova/" + key.pending_id + " 1500 sent " + kTxid + " earlier"});
      }
    }
  }
}

// A program in a pid namespace of its own, on a file system without flock, killed while it
// prepares: nothing here can see its process, so its mark stays under way while its renewal is
// until this judge has watched it unrenewed for the bound (nothing is taken over meanwhile, also
// with the clock stepped two hours either way), and then it is an ended run's mark: told so, and
// its spend offered again.
TEST(SpendApprovals, AProgramKilledWhereNothingCanTellIsLetGoPastTheBound) {
  NoFlockAnywhere no_flock;
  velms::testing::RunWatchClock watch;
  Folder f;
  const fs::path folder = f.file.parent_path();
  const fs::path begun = f.root / "begun";
  velms::testing::InOwnPidNamespace a([&] {
    SpendApprovals record(f.file, wallet::this_run_id(folder));
    if (record.begin(kSpend, 1500).value().started != std::optional<bool>(true)) ::_exit(2);
    std::ofstream(begun) << "begun";
    for (;;) ::pause();
  });
  if (!a.started()) GTEST_SKIP() << "a pid namespace of its own is not permitted here (" << a.why_not() << ")";
  wait_for_file(begun);
  ASSERT_TRUE(fs::exists(begun));
  ::kill(a.pid(), SIGKILL);
  a.wait();
  SpendApprovals later(f.file, wallet::this_run_id(folder));
  EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing"});
  EXPECT_EQ(later.begin(kSpend, 1500).value().started, std::optional<bool>(false));
  // Its dates alone, the clock stepped two hours either way, end nothing: only this judge's watch.
  for (const std::time_t step : {7200, -7200}) {
    const ClockAhead stepped(step);
    EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing"}) << step;
    EXPECT_EQ(later.begin(kSpend, 1500).value().started, std::optional<bool>(false)) << step;
  }
  watch.advance(platform::durable::kUnseenRunBound - std::chrono::seconds(60));
  EXPECT_EQ(later.begin(kSpend, 1500).value().started, std::optional<bool>(false)) << "watched for less than the bound";
  watch.advance(std::chrono::seconds(61));
  EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing earlier"});
  EXPECT_EQ(later.begin(kSpend, 1500).value().started, std::optional<bool>(true));
  EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-nova/sp-1 1500 preparing"});
}

TEST(SpendApprovals, TheRecordIsBoundedAndNeverForgetsASpendStillListedNorAnApprovalUnderWay) {
  Folder f;
  SpendApprovals record(f.file, "run-1");
  const auto key = [](std::size_t i) { return SpendKey{"ada", "v-nova", "sp-" + std::to_string(i)}; };
  const auto txid = [](std::size_t i) { return fmt_txid(i); };
  // sp-0 sent, sp-1 maybe sent, sp-2 under way; the rest sent, and the velm lists only sp-0, sp-1, sp-2 and sp-5.
  for (std::size_t i = 0; i < wallet::kMaxSpendApprovals; ++i) {
    ASSERT_TRUE(record.begin(key(i), i).ok());
    if (i == 2) continue;
    ASSERT_TRUE(record.advance(key(i), "signing", "").ok());
    ASSERT_TRUE(record.advance(key(i), "broadcasting", txid(i)).ok());
    if (i != 1) {
      ASSERT_TRUE(record.advance(key(i), "sent", txid(i)).ok());
    }
  }
  ASSERT_TRUE(record.advance(key(0), "hidden", "").ok());
  ASSERT_TRUE(record.note_listed("ada", "v-nova", {"sp-0", "sp-1", "sp-2", "sp-5"}).ok());
  // Full: the oldest of those no longer listed make room, however many approvals follow.
  for (std::size_t i = 1000; i < 1000 + 3; ++i) ASSERT_TRUE(record.begin(key(i), 1).ok()) << i;
  auto marks = shown(record.list("ada"));
  ASSERT_EQ(marks.size(), wallet::kMaxSpendApprovals);
  EXPECT_EQ(marks[0], "v-nova/sp-0 0 sent " + txid(0) + " hidden");
  EXPECT_EQ(marks[1], "v-nova/sp-1 1 broadcasting " + txid(1));
  EXPECT_EQ(marks[2], "v-nova/sp-2 2 preparing");
  EXPECT_EQ(marks[3], "v-nova/sp-5 5 sent " + txid(5));
  EXPECT_EQ(marks[4], "v-nova/sp-7 7 sent " + txid(7));
  EXPECT_EQ(marks.back(), "v-nova/sp-1002 1 preparing");
  // What the first still listed says: never offered again.
  for (const SpendKey& k : {key(0), key(1)}) EXPECT_EQ(record.begin(k, 1).value().started, std::optional<bool>(false));

  // Every mark a spend still listed or an approval under way: a new one is refused, truly told.
  Folder g;
  SpendApprovals busy(g.file, "run-1");
  for (std::size_t i = 0; i < wallet::kMaxSpendApprovals; ++i) {
    ASSERT_TRUE(busy.begin(key(i), i).ok());
    if (i % 2) {
      ASSERT_TRUE(busy.advance(key(i), "sent", txid(i)).ok());
    }
  }
  auto refused = busy.begin(key(1000), 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error_text().find("The record of approvals is full (500 marks: velm v-nova has 500); nothing was prepared."),
            std::string::npos)
      << refused.error_text();
  EXPECT_NE(refused.error_text().find("freed only by your Reject of it, once that velm's own list, read whole, no longer names it, or by "
                                      "the velm's deletion or transfer finalized through this program"),
            std::string::npos)
      << refused.error_text();
  EXPECT_EQ(shown(busy.list("ada")).size(), wallet::kMaxSpendApprovals);
  // A list of velms that leaves it out frees none of its sent marks; the velm deleted (or handed
  // over) through this program frees its marks, but for an approval under way in a run that runs;
  // then an approval begins.
  SpendApprovals other_run(g.file, "run-2", [](const std::string& run) { return run == "run-1"; });
  ASSERT_FALSE(other_run.begin(SpendKey{"ada", "v-other", "sp-x"}, 7).ok()) << "full";
  ASSERT_TRUE(busy.note_listed_velms("ada", {"v-other"}).ok());
  EXPECT_EQ(shown(busy.list("ada")).size(), wallet::kMaxSpendApprovals / 2 + wallet::kMaxSpendApprovals / 2)
      << "the sent marks and those under way stay";
  ASSERT_FALSE(other_run.begin(SpendKey{"ada", "v-other", "sp-x"}, 7).ok()) << "still full";
  ASSERT_TRUE(busy.forget_velm("ada", "v-nova").ok());
  EXPECT_EQ(shown(busy.list("ada")).size(), wallet::kMaxSpendApprovals / 2) << "those under way stay";
  SpendApprovals later(g.file, "run-2", [](const std::string&) { return false; });
  EXPECT_EQ(shown(later.forget_velm("ada", "v-nova")), std::vector<std::string>{});
  EXPECT_EQ(later.begin(SpendKey{"ada", "v-other", "sp-x"}, 7).value().started, std::optional<bool>(true));
  EXPECT_EQ(shown(later.note_listed_velms("bob", {})), std::vector<std::string>{}) << "another user's list";
  EXPECT_EQ(shown(later.forget_velm("bob", "v-other")), std::vector<std::string>{}) << "another user's velm";
  EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-other/sp-x 7 preparing"});
}

TEST(SpendApprovals, MarksLeftPreparingByEndedRunsAreRemovedAtStartAndNeverBlockAnApproval) {
  Folder f;
  const auto key = [](std::size_t i) { return SpendKey{"ada", "v-nova", "sp-" + std::to_string(i)}; };
  {
    SpendApprovals first(f.file, "run-1");
    for (std::size_t i = 0; i < wallet::kMaxSpendApprovals - 1; ++i) ASSERT_TRUE(first.begin(key(i), i).ok());
    // One left while the wallet was asked to sign: it may have been sent, and stays.
    ASSERT_TRUE(first.begin(key(999), 9).ok());
    ASSERT_TRUE(first.advance(key(999), "signing", "").ok());
  }
  // A later run: its first look clears the dead "preparing" marks; an Approve then begins.
  {
    SpendApprovals later(f.file, "run-2", [](const std::string&) { return false; });
    EXPECT_EQ(shown(later.list("ada")), std::vector<std::string>{"v-nova/sp-999 9 signing earlier"});
    EXPECT_EQ(later.begin(key(0), 1).value().started, std::optional<bool>(true));
    EXPECT_EQ(later.begin(key(999), 1).value().started, std::optional<bool>(false));
  }
  // The same when the dead marks appear after the first look (a run that ended meanwhile): the
  // bound makes room from them.
  Folder g;
  SpendApprovals now(g.file, "run-2", [](const std::string&) { return false; });
  ASSERT_TRUE(now.list("ada").ok());
  {
    SpendApprovals other(g.file, "run-1");
    for (std::size_t i = 0; i < wallet::kMaxSpendApprovals; ++i) ASSERT_TRUE(other.begin(key(i), i).ok());
  }
  auto begun = now.begin(key(5000), 1);
  ASSERT_TRUE(begun.ok()) << begun.error_text();
  EXPECT_EQ(begun.value().started, std::optional<bool>(true));
  EXPECT_EQ(shown(now.list("ada")), std::vector<std::string>{"v-nova/sp-5000 1 preparing"});
}

TEST(SpendApprovals, AFileItCannotReadOrWriteRefusesTheApprovalAndIsLeftAsItWas) {
  const struct {
    std::string name;
    std::string contents;  // empty: the file's place is taken by a folder
    std::string told;
  } cases[] = {
      {"not a list", R"({"user_id":"ada"})", "could not be read"},
      {"a mark without its stage", R"([{"user_id":"ada","velm_id":"v","pending_id":"p","amount":1,"run":"r"}])", "could not be read"},
      {"too large", std::string(wallet::kMaxSpendApprovalsBytes + 1, ' '), "larger than"},
      {"a folder", "", "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    fs::create_directories(f.file.parent_path());
    if (c.contents.empty()) {
      fs::create_directories(f.file / "inside");
    } else {
      std::ofstream(f.file) << c.contents;
    }
    SpendApprovals record(f.file, "run-1");
    auto begun = record.begin(kSpend, 1500);
    ASSERT_FALSE(begun.ok());
    EXPECT_NE(begun.error_text().find(f.file.string()), std::string::npos) << begun.error_text();
    EXPECT_NE(begun.error_text().find("nothing was prepared"), std::string::npos) << begun.error_text();
    EXPECT_FALSE(record.list("ada").ok());
    if (!c.contents.empty()) {
      EXPECT_EQ(read(f.file).value_or(""), c.contents);
    }
  }
  // A folder that cannot be made (a file in its place): refused with the system's reason.
  Folder f;
  std::ofstream(f.root / "data") << "a file where the folder goes";
  auto begun = SpendApprovals(f.file, "run-1").begin(kSpend, 1500);
  ASSERT_FALSE(begun.ok());
  EXPECT_NE(begun.error_text().find("Not a directory; nothing was prepared."), std::string::npos) << begun.error_text();
  EXPECT_EQ(read(f.root / "data").value_or(""), "a file where the folder goes");
}

// Runs `step` on the record in a child that a kill ends before its file-system call number
// `kill_at` (from 1). Whether the kill came (false: the step ended before that call).
template <class Step>
bool killed_in_child(const fs::path& file, int kill_at, Step step) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The run that began the approval goes on with it, and the runs it finds are taken as still
    // running: the step alone is cut, no clean-up of theirs.
    SpendApprovals record(file, "run-0", [](const std::string&) { return true; });
    int calls = 0;
    platform::durable::set_call_hook_for_writes([&](std::string_view) {
      if (++calls == kill_at) ::raise(SIGKILL);
    });
    ::_exit(step(record) ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no child";
  if (WIFSIGNALED(status)) return true;
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  return false;
}

TEST(SpendApprovals, AKillBeforeAnyFileSystemCallLeavesTheMarkKnownAndTheNextStartKnowsWhatWasSent) {
  const auto count_calls = [](const fs::path& file, auto step) {
    int calls = 0;
    auto previous = platform::durable::set_call_hook_for_writes([&](std::string_view) { ++calls; });
    SpendApprovals record(file, "run-0", [](const std::string&) { return true; });
    EXPECT_TRUE(step(record));
    platform::durable::set_call_hook_for_writes(previous);
    return calls;
  };
  const auto begin = [](SpendApprovals& r) { return r.begin(kSpend, 1500).ok(); };
  const auto signing = [](SpendApprovals& r) { return r.advance(kSpend, "signing", "").ok(); };
  const auto broadcast = [](SpendApprovals& r) { return r.advance(kSpend, "broadcasting", kTxid).ok(); };
  const auto send = [](SpendApprovals& r) { return r.advance(kSpend, "sent", kTxid).ok(); };
  const auto forget = [](SpendApprovals& r) { return r.forget_velm(kSpend.user_id, kSpend.velm_id).ok(); };
  const auto prepare = [&](const fs::path& file, int steps) {
    SpendApprovals record(file, "run-0");
    if (steps > 0) {
      ASSERT_TRUE(begin(record));
    }
    if (steps > 1) {
      ASSERT_TRUE(signing(record));
    }
    if (steps > 2) {
      ASSERT_TRUE(send(record));
    }
    // Another user's mark, which no write may lose.
    ASSERT_TRUE(record.begin({"bob", "v-nova", "sp-9"}, 9).ok());
  };
  const struct {
    std::string name;
    int steps_before;
    bool (*step)(SpendApprovals&);
    std::vector<std::string> before;  // what a later run finds if the step was cut off
    std::vector<std::string> after;   // what it finds once the step was made
  } cases[] = {
      {"the begin", 0, +begin, {}, {"v-nova/sp-1 1500 preparing"}},
      {"the signature's mark", 1, +signing, {"v-nova/sp-1 1500 preparing"}, {"v-nova/sp-1 1500 signing"}},
      {"the broadcast's mark", 2, +broadcast, {"v-nova/sp-1 1500 signing"}, {"v-nova/sp-1 1500 broadcasting " + kTxid}},
      {"the send", 2, +send, {"v-nova/sp-1 1500 signing"}, {"v-nova/sp-1 1500 sent " + kTxid}},
      {"the velm's deletion letting go of its marks", 3, +forget, {"v-nova/sp-1 1500 sent " + kTxid}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    {
      Folder f;
      prepare(f.file, c.steps_before);
      calls = count_calls(f.file, c.step);
    }
    ASSERT_GE(calls, 5);  // open, write, fsync, close, rename at least
    for (int at = 1; at <= calls + 1; ++at) {
      SCOPED_TRACE(testing::Message() << "killed before call " << at << " of " << calls);
      Folder f;
      prepare(f.file, c.steps_before);
      const bool killed = killed_in_child(f.file, at, c.step);
      EXPECT_EQ(killed, at <= calls);
      // The next start (the runs it finds taken as still running, so that it clears nothing): the
      // old marks or the new ones, never none, never a part; bob's stays.
      SpendApprovals next(f.file, "run-next", [](const std::string&) { return true; });
      const auto found = shown(next.list("ada"));
      if (killed) {
        EXPECT_TRUE(found == c.before || found == c.after) << (found.empty() ? "none" : found[0]);
      } else {
        EXPECT_EQ(found, c.after);
      }
      EXPECT_EQ(shown(next.list("bob")), std::vector<std::string>{"v-nova/sp-9 9 preparing"});
      // Whatever the kill left, a spend asked to sign or sent whose mark stands is never begun again.
      if (c.steps_before >= 1 && !found.empty()) {
        auto again = next.begin(kSpend, 1500);
        ASSERT_TRUE(again.ok()) << again.error_text();
        EXPECT_EQ(again.value().started, std::optional<bool>(false));
      }
      // And the folder holds the record alone: the cut write's temporary file went at the next write.
      ASSERT_TRUE(next.begin({"ada", "v-x", "sp-x"}, 1).ok());
      for (const auto& e : fs::directory_iterator(f.file.parent_path())) EXPECT_EQ(e.path(), f.file);
    }
  }
}

}  // namespace
