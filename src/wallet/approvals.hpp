#pragma once
// The shell's own record of the owner's approvals of the spends a velm proposed: from the moment
// the owner presses Approve, before the backend is asked to prepare anything, the spend is marked
// here (its user, velm, pending id and amount; nothing secret), so that no view, window or later
// run offers it for approval while the mark stands. The mark follows the approval: "preparing",
// "signing" (the owner's wallet was asked to sign), "broadcasting" (the signed transaction, whose
// id it keeps, may have been handed to a server from here on) and "sent" (a server took it).
// A mark that was sent, or may have been, is kept for good: "broadcasting" leaves only on proof,
// to "sent" (the transaction seen on a server or in the wallet's history) or, on a server's
// definite refusal of that very transaction, to no mark at all ("unsent"). A mark of an approval
// that sent nothing is removed when its approval ends; "signing" left by a run that has ended may
// have been sent too (a wallet may broadcast itself), and is kept.
//
// The record is one small file in the program's data folder, replaced whole in one rename (a kill
// or a full disk leaves the old list or the new one, never none and never a part), read afresh
// at every change under the folder's lock (two programs on one profile change it in turn). Each
// mark names the run of the program that wrote it (this_run_id): a mark whose run has ended is an
// earlier run's; one of another program that still runs is under way there, and each step of an
// approval checks that its mark is still this run's (a run that finds it is not goes no further).
// Marks left "preparing" by runs that have ended sent nothing: they are removed at this run's
// first look at the record and whenever room is needed. The record is bounded: past
// kMaxSpendApprovals marks, the oldest of those sent (or maybe sent) whose spend its velm no
// longer lists make room (the page tells which are listed, note_listed); a spend still listed, or
// an approval under way, is never forgotten. A full record says whose marks fill it and what frees
// them. A mark of a spend sent, or maybe sent, is freed only by the user or by proof: the user's
// Reject (once the velm's own list, read whole, no longer names the spend, note_listed), or the
// velm's deletion or transfer finalized through this program (forget_velm, asked once the backend
// answered that very command with success). A list of the user's velms that leaves one out
// (note_listed_velms) proves nothing of what went out: it removes only the marks of earlier stages.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dispatch/command_table.hpp"
#include "model/record.hpp"
#include "platform/core/result.hpp"

namespace wallet {

inline constexpr std::string_view kSpendApprovalsFile = "spend-approvals.json";
inline constexpr std::size_t kMaxSpendApprovals = 500;
// Far above what kMaxSpendApprovals marks of checked identifiers take; a larger file is refused.
inline constexpr std::size_t kMaxSpendApprovalsBytes = 1024 * 1024;

// The stages of an approval, in their order.
inline constexpr std::string_view kStagePreparing = "preparing";
inline constexpr std::string_view kStageSigning = "signing";
inline constexpr std::string_view kStageBroadcasting = "broadcasting";
inline constexpr std::string_view kStageSent = "sent";
// Not a stage: the move of a "broadcasting" mark that a server's definite refusal of its
// transaction proves not sent (the mark goes, and the spend is offered again).
inline constexpr std::string_view kMoveUnsent = "unsent";

// One mark as the file keeps it.
struct SpendApprovalMark {
  std::string user_id;
  std::string velm_id;
  std::string pending_id;
  std::uint64_t amount = 0;
  std::string stage;
  std::optional<std::string> txid;
  // The sent spend, still listed by the velm, was dismissed from its list.
  bool hidden = false;
  // The velm no longer listed the spend at the page's last look.
  bool unlisted = false;
  // The run of the program that last changed it, and when (seconds since the epoch; 0: not known).
  std::string run;
  std::uint64_t since = 0;

  static constexpr std::string_view record_name = "SpendApprovalMark";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SpendApprovalMark;
    return std::tuple{required("user_id", &R::user_id), required("velm_id", &R::velm_id),
                      required("pending_id", &R::pending_id), required("amount", &R::amount),
                      required("stage", &R::stage), optional("txid", &R::txid),
                      defaulted("hidden", &R::hidden), defaulted("unlisted", &R::unlisted), required("run", &R::run),
                      defaulted("since", &R::since)};
  }
};

// One mark as the page reads it: whether a run of the program that has ended left it.
struct SpendApproval {
  std::string velm_id;
  std::string pending_id;
  std::uint64_t amount = 0;
  std::string stage;
  std::optional<std::string> txid;
  bool hidden = false;
  bool unlisted = false;
  bool earlier_run = false;

  static constexpr std::string_view record_name = "SpendApproval";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SpendApproval;
    return std::tuple{required("velm_id", &R::velm_id), required("pending_id", &R::pending_id),
                      required("amount", &R::amount),    required("stage", &R::stage),
                      optional("txid", &R::txid),        required("hidden", &R::hidden),
                      required("unlisted", &R::unlisted), required("earlier_run", &R::earlier_run)};
  }
};

// The user's marks after a change, and for begin_spend_approval whether this call began the
// approval (false: a mark already stands, and the approval is not begun again).
struct SpendApprovalsAnswer {
  std::vector<SpendApproval> approvals;
  std::optional<bool> started;

  static constexpr std::string_view record_name = "SpendApprovalsAnswer";
  static constexpr auto fields() {
    using namespace model::field;
    using R = SpendApprovalsAnswer;
    return std::tuple{required("approvals", &R::approvals), optional("started", &R::started)};
  }
};

struct SpendKey {
  std::string user_id;
  std::string velm_id;
  std::string pending_id;
};

// Whether the run a mark names still runs (another program on the same profile); empty: run_alive
// over the record's folder, with the time the mark was written as a renewal.
using RunAlive = std::function<bool(const std::string& run)>;

class SpendApprovals {
 public:
  // `run`: what tells this run of the program from the others; `alive`: see RunAlive.
  SpendApprovals(std::filesystem::path file, std::string run, RunAlive alive = {});

  // Marks the spend as being approved. started: false when a mark already stands for it; a mark
  // an earlier run left while it was still preparing (no wallet was asked to sign) is taken over.
  // An error when the mark could not be written: then nothing may be prepared.
  platform::Result<SpendApprovalsAnswer> begin(const SpendKey& key, std::uint64_t amount);
  // Moves the mark on: to "signing"; to "broadcasting" with the signed transaction's id, before it
  // is handed to any server (without one: a wallet that broadcasts itself failed once asked); to "sent" with its transaction id; "unsent" (a "broadcasting" mark of
  // that transaction that a server definitely refused: removed); or "hidden" (a spend sent, or
  // maybe sent, dismissed from the velm's list). A sent mark is never moved back, and one that may
  // have been sent only on proof.
  platform::Result<SpendApprovalsAnswer> advance(const SpendKey& key, std::string_view stage, const std::string& txid);
  // Removes the mark of an approval that sent nothing; one sent or maybe sent is kept (and listed).
  platform::Result<SpendApprovalsAnswer> drop(const SpendKey& key);
  // Which of the velm's spends its wallet lists now (the page's last load): the marks of the others
  // may make room once the record is full.
  platform::Result<SpendApprovalsAnswer> note_listed(const std::string& user_id, const std::string& velm_id,
                                                     const std::vector<std::string>& listed);
  // Which velms the user has now (the page's last complete load of them): the marks of any other
  // velm that sent nothing go, but for an approval still under way in a run that runs; a spend sent,
  // or maybe sent, stays marked (a list may leave a velm out and still have it).
  platform::Result<SpendApprovalsAnswer> note_listed_velms(const std::string& user_id, const std::vector<std::string>& velms);
  // The velm was deleted, or handed over by a transfer finalized, through this program (the
  // backend answered that very command with success): all of its marks go, but for an approval
  // still under way in a run that runs.
  platform::Result<SpendApprovalsAnswer> forget_velm(const std::string& user_id, const std::string& velm_id);
  platform::Result<SpendApprovalsAnswer> list(const std::string& user_id);

  const std::filesystem::path& file() const { return file_; }

 private:
  // The folder's lock held for one change of the record, and the marks as read under it.
  struct Held;
  platform::Result<Held> hold() const;
  platform::Result<std::vector<SpendApprovalMark>> load() const;
  platform::Status save(std::vector<SpendApprovalMark>& marks) const;
  SpendApprovalsAnswer answer(const std::vector<SpendApprovalMark>& marks, const std::string& user_id,
                              std::optional<bool> started = std::nullopt) const;

  // Whether the mark's run has ended (or cannot be shown alive past the bound since it wrote it).
  bool ended(const SpendApprovalMark& mark) const;
  // An approval at preparing or signing whose run still runs.
  bool under_way(const SpendApprovalMark& mark) const;
  // Removes the user's marks that `goes` names, saving and logging "<n> approval marks <removed_line>".
  platform::Result<SpendApprovalsAnswer> remove_marks(const std::string& user_id,
                                                      const std::function<bool(const SpendApprovalMark&)>& goes,
                                                      std::string_view removed_line);
  // Why a step (a stage, or "drop") may not be taken on a mark this run did not write; none: it may.
  std::optional<platform::Error> not_this_runs(const SpendApprovalMark& mark, std::string_view step, const SpendKey& key) const;
  // Removes the marks left "preparing" by runs that have ended; whether any was.
  bool drop_ended_preparing(std::vector<SpendApprovalMark>& marks) const;
  // Room for one more mark; false when every mark must stay.
  bool make_room(std::vector<SpendApprovalMark>& marks) const;

  std::filesystem::path file_;
  std::string run_;
  RunAlive alive_;
  std::filesystem::path folder_;
  std::mutex mutex_;
  // The marks earlier runs left preparing were cleared at this run's first look.
  mutable bool cleared_ = false;
};

// This run of the program as its marks name it: the items of platform/runtime/run_presence.hpp and,
// where the record's folder has flock, "file=<its run file there>" (held while it runs); and whether
// the run of such a text still runs, as run_presence.hpp judges it (an earlier release's
// "<process id>-<start ticks>-<boot id>" too). Any other text names no run that runs.
// `renewed`: the time the run last wrote what is judged (a mark), a renewal known besides its run
// file's. A run that nothing proves alive is judged by its renewals; none known counts as none.
std::string this_run_id(const std::filesystem::path& folder);
bool run_alive(const std::string& run, const std::filesystem::path& folder, std::optional<std::time_t> renewed = std::nullopt);

// Gives begin_spend_approval, advance_spend_approval, drop_spend_approval, note_listed_spends,
// note_listed_velms, forget_velm_approvals and list_spend_approvals their handlers, over the record in this file (the program's composition
// names the one in its data folder).
void install_approval_commands(dispatch::CommandTable& table, const std::filesystem::path& file);

}  // namespace wallet
