/*
 * Keeps the list of spend approvals in one file and moves each mark through its stages. A change
 * takes mutex_ against other threads, then hold() takes the folder's lock against other programs
 * and reads the file afresh; the method edits that copy, save() replaces the file, and answer()
 * builds the user's view. Nothing is kept in memory between calls but the run's name and cleared_,
 * so a failed save leaves the earlier state standing. this_run_id and run_alive write and judge
 * the run names by which ended() decides whose a mark is.
 */
#include "wallet/approvals.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/durable_file.hpp"
#include "platform/runtime/folder_lock.hpp"
#include "platform/runtime/errno_text.hpp"
#include "platform/runtime/run_presence.hpp"

namespace wallet {

namespace fs = std::filesystem;
using platform::make_error;

namespace {

// A clock that gives zero or a negative time yields 0, which a mark reads as "time not known";
// cast directly, a negative time would become a huge one far in the future.
std::uint64_t now() {
  const std::time_t t = platform::durable::run_clock_now();
  return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}

// The amount is not part of a mark's identity: a second begin for the same spend with another
// amount still finds the mark that stands.
bool same(const SpendApprovalMark& m, const SpendKey& k) {
  return m.user_id == k.user_id && m.velm_id == k.velm_id && m.pending_id == k.pending_id;
}

// The first match is the only one as long as begin(), the one place that adds marks, looks here
// before it adds.
auto find(std::vector<SpendApprovalMark>& marks, const SpendKey& key) {
  return std::find_if(marks.begin(), marks.end(), [&](const SpendApprovalMark& m) { return same(m, key); });
}

bool sent(const SpendApprovalMark& m) { return m.stage == kStageSent; }
bool broadcasting(const SpendApprovalMark& m) { return m.stage == kStageBroadcasting; }
// Sent, or handed (maybe) to a server: kept for good, never dropped as if nothing went out.
bool went_out(const SpendApprovalMark& m) { return sent(m) || broadcasting(m); }

// The folder's lock, shared with every program on the profile, for one change of the record.
platform::Result<platform::durable::FolderLock> locked(const fs::path& file) {
  // The folder may not exist at the first use, and the lock needs it. Only ec tells failure, since
  // create_directories also returns false when the folder is already there.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error(fmt::format("The approvals record {} could not be written: {}", file.string(), ec.message()));
  // hold() calls this with mutex_ taken, so while it waits for another program, the other threads
  // that want this record wait too.
  auto lock = platform::durable::FolderLock::lock_within(file.parent_path(), std::chrono::seconds(5));
  if (lock.state() == platform::durable::FolderLock::State::busy) {
    return make_error(fmt::format("The approvals record {} is being changed by another program; try again.", file.string()));
  }
  if (!lock.held()) {
    return make_error(fmt::format("The approvals record {} could not be locked: {}", file.string(), platform::errno_text(lock.error())));
  }
  // The lock moves out to the caller, which must keep it until its save is done.
  return lock;
}

}  // namespace

// The text is compared whole with mark.run in ended(), so it must stay the same for as long as the
// run writes marks; the commands therefore compute it once. Where no run file can be had, the name
// is the run's items alone, without " file=".
std::string this_run_id(const fs::path& folder) {
  platform::durable::RunName run = platform::durable::this_run();
  // A failure here is not reported: it is left to this_runs_file, whose empty answer leads to the
  // name without a file.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string file = platform::durable::this_runs_file(folder);
  if (file.empty()) return platform::durable::run_items(run);
  run.flock = platform::durable::holds_run_file(folder);
  return platform::durable::run_items(run) + " file=" + file;
}

// The prefix "pid=" tells the present form from the earlier one. Text that fits neither form
// counts as a run that has ended, which lets a preparing mark carrying it be removed.
bool run_alive(const std::string& run, const fs::path& folder, std::optional<std::time_t> renewed) {
  using platform::durable::RunSeen;
  platform::durable::RunName name;
  if (!run.starts_with("pid=")) {
    // An earlier release's "<process id>-<start ticks>-<boot id>".
    const auto first = run.find('-');
    // With "412-98765-ab-cd" the dashes found are at 3 and 9, giving pid "412", start "98765" and
    // boot "ab-cd": the boot id is all that follows the second dash, its own dashes included.
    // Without a first dash npos is carried on, so that first + 1 cannot wrap round to 0.
    const auto second = first == std::string::npos ? first : run.find('-', first + 1);
    if (second == std::string::npos) return false;
    const std::string pid = run.substr(0, first);
    if (platform::durable::read_run_item(name, "pid", pid) != platform::durable::RunItem::read) return false;
    if (platform::durable::read_run_item(name, "start", run.substr(first + 1, second - first - 1)) !=
            platform::durable::RunItem::read ||
        platform::durable::read_run_item(name, "boot", run.substr(second + 1)) != platform::durable::RunItem::read) {
      return false;
    }
    // Each mark watched on its own (the time it was written names it).
    return platform::durable::run_still_runs(name, RunSeen::unknown, renewed, platform::durable::kUnseenRunBound,
                                             fmt::format("{} mark {}", folder.string(), renewed ? *renewed : 0));
  }
  std::string file;
  // The callback passes other keys and takes the file's name out of the line. The name comes from
  // the record's text, so it is tested for the form of a run file name before it is used with the
  // folder.
  const bool read = platform::durable::read_run_line(run, name, [&file](std::string_view key, std::string_view value) {
    if (key != "file") return true;
    file = value;
    return platform::durable::is_run_file_name(value);
  });
  // A line that does not read, or that leaves the process id at 0, names no run that could be
  // looked for.
  if (!read || name.pid == 0) return false;
  return platform::durable::named_run_still_runs(name, folder, file, renewed);
}

// Changes only the list in memory; the caller has to save it. The stage is tested first, so a run
// is looked up only for preparing marks.
bool SpendApprovals::drop_ended_preparing(std::vector<SpendApprovalMark>& marks) const {
  const auto before = marks.size();
  std::erase_if(marks, [&](const SpendApprovalMark& m) { return m.stage == kStagePreparing && ended(m); });
  return marks.size() != before;
}

// The oldest of the marks that went out (or that a run which ended left while the wallet was asked
// to sign) whose spend the velm no longer lists go first; a spend still listed keeps its mark, and
// so does every approval under way.
bool SpendApprovals::make_room(std::vector<SpendApprovalMark>& marks) const {
  // These go first because nothing was sent for them, so dropping them loses no knowledge. Only if
  // that is not enough are marks of spends that may have gone out given up.
  drop_ended_preparing(marks);
  const auto may_go = [&](const SpendApprovalMark& m) {
    return m.unlisted && (went_out(m) || (m.stage == kStageSigning && ended(m)));
  };
  // New marks are added at the end and later moves leave them in place, so the first match is the
  // one begun earliest, whatever its since. With 500 marks one goes and 499 remain, leaving room
  // for the new one; a longer list is cut down the same way. On false, marks may already be gone
  // from the list, but begin() then returns without saving, so the file keeps them.
  while (marks.size() >= kMaxSpendApprovals) {
    auto oldest = std::find_if(marks.begin(), marks.end(), may_go);
    if (oldest == marks.end()) return false;
    marks.erase(oldest);
  }
  return true;
}

namespace {

// Whose marks fill the record (the velms with the most, each with its count), and what frees them.
std::string full_text(const std::vector<SpendApprovalMark>& marks) {
  // Counts the marks of all users, since the limit holds for the whole record and not for the
  // asking user alone.
  std::vector<std::pair<std::string, std::size_t>> by_velm;
  for (const auto& m : marks) {
    auto it = std::find_if(by_velm.begin(), by_velm.end(), [&](const auto& v) { return v.first == m.velm_id; });
    if (it == by_velm.end()) {
      by_velm.emplace_back(m.velm_id, 1);
    } else {
      ++it->second;
    }
  }
  // Being stable, the sort keeps velms with equal counts in the order they first appear. Counts of
  // a 200, b 200, c 60 and d 40 give "velm a has 200; velm b has 200; velm c has 60; 1 other velms
  // the rest".
  std::stable_sort(by_velm.begin(), by_velm.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string whose;
  for (std::size_t i = 0; i < by_velm.size() && i < 3; ++i) {
    whose += fmt::format("{}velm {} has {}", i == 0 ? "" : "; ", by_velm[i].first, by_velm[i].second);
  }
  if (by_velm.size() > 3) whose += fmt::format("; {} other velms the rest", by_velm.size() - 3);
  return fmt::format(
      "The record of approvals is full ({} marks: {}); nothing was prepared. Its marks are of approvals under way and of "
      "spends sent (or maybe sent) that their velm listed at its last look. The mark of a spend sent (or maybe sent) is freed "
      "only by your Reject of it, once that velm's own list, read whole, no longer names it, or by the velm's deletion or "
      "transfer finalized through this program, which frees all of its marks; a list of velms that leaves one out frees none.",
      marks.size(), whose);
}

}  // namespace

// Touches no file: the first read comes with the first operation. folder_ is set only where
// ended() will use it, when no alive function was given.
SpendApprovals::SpendApprovals(fs::path file, std::string run, RunAlive alive)
    : file_(std::move(file)), run_(std::move(run)), alive_(std::move(alive)) {
  if (!alive_) {
    folder_ = file_.parent_path();
  }
}

// This run's own marks are never ended, and are settled without a look at the system. A since of 0
// is passed on as no renewal at all, not as the year 1970.
bool SpendApprovals::ended(const SpendApprovalMark& mark) const {
  if (mark.run == run_) return false;
  if (alive_) return !alive_(mark.run);
  // The time its run last wrote it is a renewal known of that run.
  return !run_alive(mark.run, folder_, mark.since ? std::optional<std::time_t>(static_cast<std::time_t>(mark.since)) : std::nullopt);
}

// The lock lasts as long as this object, so a method must keep its Held until after save(); its
// marks reference points into it as well.
struct SpendApprovals::Held {
  platform::durable::FolderLock folder;
  std::vector<SpendApprovalMark> marks;
};

// The caller must hold mutex_, which also guards cleared_.
platform::Result<SpendApprovals::Held> SpendApprovals::hold() const {
  // The lock comes before the read: if two programs read the same list first and saved in turn,
  // the second save would wipe out the mark the first had added.
  auto folder = locked(file_);
  if (!folder.ok()) return folder.error();
  auto loaded = load();
  if (!loaded.ok()) return loaded.error();
  Held held{std::move(folder).value(), std::move(loaded).value()};
  if (!cleared_) {
    // Approvals that ended while preparing asked no wallet to sign: nothing of theirs went out.
    if (drop_ended_preparing(held.marks)) {
      if (auto saved = save(held.marks); !saved.ok()) return saved.error();
      platform::log::linef("[WALLET] Approval marks left preparing by runs that ended were removed");
    }
    // Reached only when there was nothing to remove or the save succeeded; after a failed save the
    // next call tries the clearing again.
    cleared_ = true;
  }
  return held;
}

platform::Result<std::vector<SpendApprovalMark>> SpendApprovals::load() const {
  auto read = platform::durable::read_regular_file(file_, kMaxSpendApprovalsBytes);
  // Only a missing file counts as an empty record. One that is too large, unreadable or does not
  // parse is an error, because taking it for empty would offer marked spends again and the next
  // save would overwrite their marks.
  if (read.kind == platform::durable::ReadOutcome::Kind::missing) return std::vector<SpendApprovalMark>{};
  if (read.kind != platform::durable::ReadOutcome::Kind::read) {
    return make_error(fmt::format("The approvals record {} {}", file_.string(), read.why()));
  }
  auto marks = model::from_text<std::vector<SpendApprovalMark>>(read.bytes);
  if (!marks.ok()) {
    return make_error(fmt::format("The approvals record {} could not be read: {}", file_.string(), marks.error_text()));
  }
  return std::move(marks).value();
}

platform::Status SpendApprovals::save(std::vector<SpendApprovalMark>& marks) const {
  platform::durable::ReplaceOptions options;
  options.mode = 0600;
  // The mark must be on the disk before the approval goes on.
  options.folder_flush_counts = true;
  // replace_file answers with the failure, so a value here means the save did not succeed.
  if (const auto failed = platform::durable::replace_file(file_, model::to_json(marks), options)) {
    return make_error(fmt::format("The approvals record {} could not be written: {}", file_.string(), failed.text()));
  }
  return {};
}

// Returns the error to hand back, or nothing when the step may go on. It has to run before the
// mark is changed, as it judges by the run and stage the mark still has.
std::optional<platform::Error> SpendApprovals::not_this_runs(const SpendApprovalMark& mark, std::string_view step,
                                                           const SpendKey& key) const {
  // A dismissal is no step of the approval; the mark of this run goes on.
  if (step == "hidden" || mark.run == run_) return std::nullopt;
  // For a mark of an ended run, "sent" passes from any stage and "drop" only from preparing;
  // "signing", "broadcasting" and "unsent" are refused. While the other run still runs, "sent" and
  // "drop" are refused too.
  const bool other_ended = ended(mark);
  // An approval that ended in another run is told sent there (once its send is known) or, still
  // preparing, removed; no other step is taken on a mark that is not this run's.
  if (other_ended && ((step == kStageSent) || (step == "drop" && mark.stage == kStagePreparing))) return std::nullopt;
  const std::string why = other_ended ? "it was left by a run of the program that has ended"
                                      : "another run of the program on this profile has taken it over";
  platform::log::linef("[WALLET] Approval of pending spend {} of velm {} stopped before {}: {}", key.pending_id, key.velm_id, step, why);
  return make_error(fmt::format("The approval of pending spend {} is no longer this run's ({}); this run goes no further with it.",
                                key.pending_id, why));
}

// Other users' marks are left out, though the file holds them together. earlier_run is worked out
// anew for each answer, so a mark can turn into an earlier run's without the file changing; a mark
// of another program that still runs shows false.
SpendApprovalsAnswer SpendApprovals::answer(const std::vector<SpendApprovalMark>& marks, const std::string& user_id,
                                            std::optional<bool> started) const {
  SpendApprovalsAnswer out;
  out.started = started;
  for (const auto& m : marks) {
    if (m.user_id != user_id) continue;
    out.approvals.push_back({m.velm_id, m.pending_id, m.amount, m.stage, m.txid, m.hidden, m.unlisted, ended(m)});
  }
  return out;
}

// The caller may prepare the spend only on an answer with started true, which is given after the
// mark is saved. An error or started false means this call made no new mark.
platform::Result<SpendApprovalsAnswer> SpendApprovals::begin(const SpendKey& key, std::uint64_t amount) {
  std::lock_guard lock(mutex_);
  auto held = hold();
  if (!held.ok()) return make_error(fmt::format("{}; nothing was prepared.", held.error_text()));
  auto& marks = held.value().marks;
  if (auto it = find(marks, key); it != marks.end()) {
    // A run that ended while preparing asked no wallet to sign: nothing can have been sent.
    const bool taken_over = it->stage == kStagePreparing && ended(*it);
    // Nothing is written here, so a repeated press leaves the standing mark's amount, run and time
    // as they were.
    if (!taken_over) return answer(marks, key.user_id, false);
    marks.erase(it);
  }
  if (!make_room(marks)) return make_error(full_text(marks));
  // The mark starts as listed (unlisted false), so it cannot be dropped to make room until
  // note_listed has found its spend gone and its stage allows it.
  marks.push_back({key.user_id, key.velm_id, key.pending_id, amount, std::string(kStagePreparing), std::nullopt, false, false, run_, now()});
  if (auto saved = save(marks); !saved.ok()) return make_error(fmt::format("{}; nothing was prepared.", saved.error_text()));
  platform::log::linef("[WALLET] Approval of pending spend {} of velm {} begun", key.pending_id, key.velm_id);
  return answer(marks, key.user_id, true);
}

// Each branch either refuses, returns at once because nothing changes, or edits the mark and falls
// through to the shared stamping and save at the end. Repeating a move already made is answered as
// success, so a caller may retry.
platform::Result<SpendApprovalsAnswer> SpendApprovals::advance(const SpendKey& key, std::string_view stage,
                                                                const std::string& txid) {
  std::lock_guard lock(mutex_);
  auto held = hold();
  if (!held.ok()) return held.error();
  auto& marks = held.value().marks;
  auto it = find(marks, key);
  if (it == marks.end()) return make_error(fmt::format("No approval of pending spend {} is under way", key.pending_id));
  if (auto refused = not_this_runs(*it, stage, key)) return *refused;
  if (stage == kStageSent) {
    if (txid.empty()) return make_error("A sent approval needs its transaction id");
    // The same transaction id again is a repeat and changes nothing; a different one is refused,
    // so the id first recorded as sent is never replaced. From any other stage the move to sent is
    // taken, even straight from preparing.
    if (sent(*it)) {
      if (it->txid != txid) {
        return make_error(fmt::format("Pending spend {} was sent already in transaction {}", key.pending_id, it->txid.value_or("")));
      }
      return answer(marks, key.user_id);
    }
    it->stage = std::string(kStageSent);
    it->txid = txid;
  } else if (stage == kStageSigning) {
    // Refusing these two stages keeps a spend that may have gone out from being signed again. From
    // preparing or signing the move is taken.
    if (sent(*it)) return make_error(fmt::format("Pending spend {} was sent already", key.pending_id));
    if (broadcasting(*it)) return make_error(fmt::format("Pending spend {} may have been sent already", key.pending_id));
    it->stage = std::string(kStageSigning);
  } else if (stage == kStageBroadcasting) {
    // Without a transaction id: a wallet that broadcasts itself failed after it was asked to.
    const std::optional<std::string> id = txid.empty() ? std::nullopt : std::optional<std::string>(txid);
    if (sent(*it)) return make_error(fmt::format("Pending spend {} was sent already", key.pending_id));
    if (broadcasting(*it)) {
      // Two absent ids compare equal, so a repeated report without an id is a success; a mark with
      // id "ab" followed by a report without one is refused.
      if (it->txid == id) return answer(marks, key.user_id);
      return make_error(fmt::format("Pending spend {} may have been sent already in transaction {}", key.pending_id, it->txid.value_or("")));
    }
    if (it->stage != kStageSigning) return make_error(fmt::format("Pending spend {} was not signed", key.pending_id));
    it->stage = std::string(kStageBroadcasting);
    it->txid = id;
  } else if (stage == kMoveUnsent) {
    // Only a definite refusal of the very transaction the mark keeps proves that nothing went out.
    if (!broadcasting(*it) || txid.empty() || it->txid != txid) {
      return make_error(fmt::format("Pending spend {} is not being broadcast in transaction {}", key.pending_id, txid));
    }
    // A mark kept without an id never gets here, since no given id equals it. The branch saves and
    // returns by itself: after the erase, it points to no mark, and the stamping below would write
    // through it.
    marks.erase(it);
    if (auto saved = save(marks); !saved.ok()) return saved.error();
    platform::log::linef("[WALLET] Approval of pending spend {} of velm {} refused in transaction {}; nothing was sent", key.pending_id,
                         key.velm_id, txid);
    return answer(marks, key.user_id);
  } else if (stage == "hidden") {
    // Worked out before the mark is changed: the stamping below makes it this run's, and ended()
    // would then be false. Were the stage left at signing, the mark would look like an approval
    // under way in this run, which is why it becomes broadcasting.
    const bool stopped = it->stage == kStageSigning && ended(*it);
    if (!went_out(*it) && !stopped) return make_error(fmt::format("Pending spend {} was not sent", key.pending_id));
    if (it->hidden) return answer(marks, key.user_id);
    it->hidden = true;
    // Asked to sign in a run that ended: it may have been sent, whichever run keeps it now.
    if (stopped) it->stage = std::string(kStageBroadcasting);
  } else {
    return make_error(fmt::format("Unknown approval stage {}", stage));
  }
  // The move makes the mark this run's, which is how one left by an ended run changes hands when
  // its spend is found sent. The time also serves run_alive as the run's latest renewal.
  it->run = run_;
  it->since = now();
  if (auto saved = save(marks); !saved.ok()) return saved.error();
  if (stage == kStageSent) {
    platform::log::linef("[WALLET] Approval of pending spend {} of velm {} sent in transaction {}", key.pending_id, key.velm_id, txid);
  }
  return answer(marks, key.user_id);
}

// Asking to drop a mark that is absent or went out is no error; the answer shows what still
// stands. A signing mark of this run is removed on the caller's word that nothing was sent.
platform::Result<SpendApprovalsAnswer> SpendApprovals::drop(const SpendKey& key) {
  std::lock_guard lock(mutex_);
  auto held = hold();
  if (!held.ok()) return held.error();
  auto& marks = held.value().marks;
  auto it = find(marks, key);
  // What was sent, or may have been, stays known for good.
  if (it == marks.end() || went_out(*it)) return answer(marks, key.user_id);
  if (auto refused = not_this_runs(*it, "drop", key)) return *refused;
  marks.erase(it);
  if (auto saved = save(marks); !saved.ok()) return saved.error();
  return answer(marks, key.user_id);
}

// Marks of other runs are updated too, without changing their run or since: what a velm lists is
// no step of an approval.
platform::Result<SpendApprovalsAnswer> SpendApprovals::note_listed(const std::string& user_id, const std::string& velm_id,
                                                                    const std::vector<std::string>& listed) {
  std::lock_guard lock(mutex_);
  auto held = hold();
  if (!held.ok()) return held.error();
  auto& marks = held.value().marks;
  bool changed = false;
  for (auto& m : marks) {
    if (m.user_id != user_id || m.velm_id != velm_id) continue;
    // The flag goes both ways: a spend listed again is protected from make_room once more. An
    // empty list flags all of this user's marks for the velm.
    const bool unlisted = std::find(listed.begin(), listed.end(), m.pending_id) == listed.end();
    if (m.unlisted == unlisted) continue;
    m.unlisted = unlisted;
    changed = true;
  }
  // Pages report their list at each load, so the file is written only when some flag really
  // changed.
  if (changed) {
    if (auto saved = save(marks); !saved.ok()) return saved.error();
  }
  return answer(marks, user_id);
}

// Broadcasting is not counted here, even in a run that still runs; callers that must keep such
// marks ask went_out() themselves.
bool SpendApprovals::under_way(const SpendApprovalMark& m) const {
  return (m.stage == kStagePreparing || m.stage == kStageSigning) && !ended(m);
}

// goes is called with mutex_ held, and the mutex is not recursive, so it must not call a public
// method that locks it; ended() and under_way() are fine.
platform::Result<SpendApprovalsAnswer> SpendApprovals::remove_marks(const std::string& user_id,
                                                                     const std::function<bool(const SpendApprovalMark&)>& goes,
                                                                     std::string_view removed_line) {
  std::lock_guard lock(mutex_);
  auto held = hold();
  if (!held.ok()) return held.error();
  auto& marks = held.value().marks;
  const auto before = marks.size();
  // The user is tested first, so goes sees only this user's marks and need not check for it.
  std::erase_if(marks, [&](const SpendApprovalMark& m) { return m.user_id == user_id && goes(m); });
  if (marks.size() != before) {
    if (auto saved = save(marks); !saved.ok()) return saved.error();
    platform::log::linef("[WALLET] {} approval marks {}", before - marks.size(), removed_line);
  }
  return answer(marks, user_id);
}

// An empty list makes each of the user's velms count as left out, so only the two tests on the
// mark itself then keep anything.
platform::Result<SpendApprovalsAnswer> SpendApprovals::note_listed_velms(const std::string& user_id,
                                                                          const std::vector<std::string>& velms) {
  return remove_marks(user_id, [&](const SpendApprovalMark& m) {
    if (std::find(velms.begin(), velms.end(), m.velm_id) != velms.end()) return false;
    // A list without the velm proves nothing of what went out (a partial answer, another
    // program's list from before the velm came): a spend sent, or maybe sent, stays marked.
    if (went_out(m)) return false;
    // An approval under way goes on (its run asks about its mark at each step); once ended, it goes.
    return !under_way(m);
  }, "of velms no longer listed were removed");
}

platform::Result<SpendApprovalsAnswer> SpendApprovals::forget_velm(const std::string& user_id, const std::string& velm_id) {
  // An approval under way in a run that runs asks about its mark at its next step and stops there.
  return remove_marks(user_id, [&](const SpendApprovalMark& m) { return m.velm_id == velm_id && !under_way(m); },
                      fmt::format("of velm {}, deleted or handed over, were removed", velm_id));
}

// A view should not fail because another program holds the lock, so a failed hold() falls through
// to a plain read.
platform::Result<SpendApprovalsAnswer> SpendApprovals::list(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  if (!cleared_) {
    // The first look clears what ended runs left preparing; a lock it cannot take leaves that to a later one.
    auto held = hold();
    if (held.ok()) return answer(held.value().marks, user_id);
  }
  // Read without the folder's lock: the file is replaced by a rename, so a reader gets the old
  // list or the new one whole.
  auto loaded = load();
  if (!loaded.ok()) return loaded.error();
  return answer(loaded.value(), user_id);
}

void install_approval_commands(dispatch::CommandTable& table, const fs::path& file) {
  // One record for the process, made at its first use; its run id tells the marks this run made.
  struct Lazy {
    std::once_flag once;
    std::shared_ptr<SpendApprovals> record;
  };
  // The handlers copy their captures, so the once_flag, which cannot be copied, and the record sit
  // behind a shared pointer. All commands thus use one record with one mutex_ and one cleared_.
  const auto lazy = std::make_shared<Lazy>();
  using dispatch::CallContext;
  using dispatch::CommandResult;
  // An error passes through as the command's error; an answer is turned into JSON text here.
  auto written = [](platform::Result<SpendApprovalsAnswer> r) -> CommandResult {
    if (!r.ok()) return r.error();
    return dispatch::WrittenJson{model::to_json(r.value())};
  };
  // Made at first use because this_run_id creates the folder and looks for the run file, which
  // installing the commands should not do. If that throws, call_once leaves the flag unset and the
  // next command tries again.
  auto shared = [lazy, file] {
    std::call_once(lazy->once, [&] { lazy->record = std::make_shared<SpendApprovals>(file, this_run_id(file.parent_path())); });
    return lazy->record;
  };
  dispatch::install_handler(table, "begin_spend_approval", {"userId", "velmId", "pendingId", "amount"},
                            [=](CallContext&, const std::string& user, const std::string& velm, const std::string& pending,
                                std::uint64_t amount) { return written(shared()->begin({user, velm, pending}, amount)); });
  // A missing txid becomes an empty text, which advance() reads as no id: refused for "sent" and
  // "unsent", kept as absent for "broadcasting", and ignored for "signing" and "hidden".
  dispatch::install_handler(table, "advance_spend_approval", {"userId", "velmId", "pendingId", "stage", "txid"},
                            [=](CallContext&, const std::string& user, const std::string& velm, const std::string& pending,
                                const std::string& stage, const std::optional<std::string>& txid) {
                              return written(shared()->advance({user, velm, pending}, stage, txid.value_or("")));
                            });
  dispatch::install_handler(table, "drop_spend_approval", {"userId", "velmId", "pendingId"},
                            [=](CallContext&, const std::string& user, const std::string& velm, const std::string& pending) {
                              return written(shared()->drop({user, velm, pending}));
                            });
  dispatch::install_handler(table, "note_listed_spends", {"userId", "velmId", "pendingIds"},
                            [=](CallContext&, const std::string& user, const std::string& velm, const std::vector<std::string>& listed) {
                              return written(shared()->note_listed(user, velm, listed));
                            });
  dispatch::install_handler(table, "note_listed_velms", {"userId", "velmIds"},
                            [=](CallContext&, const std::string& user, const std::vector<std::string>& velms) {
                              return written(shared()->note_listed_velms(user, velms));
                            });
  dispatch::install_handler(table, "forget_velm_approvals", {"userId", "velmId"},
                            [=](CallContext&, const std::string& user, const std::string& velm) {
                              return written(shared()->forget_velm(user, velm));
                            });
  dispatch::install_handler(table, "list_spend_approvals", {"userId"}, [=](CallContext&, const std::string& user) {
    return written(shared()->list(user));
  });
}

}  // namespace wallet
