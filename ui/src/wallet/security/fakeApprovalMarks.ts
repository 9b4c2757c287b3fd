// The shell's record of the owner's approvals as the unit tests stand it in: the fake bridge's
// handlers of begin_spend_approval, advance_spend_approval, drop_spend_approval,
// note_listed_spends, note_listed_velms, forget_velm_approvals and list_spend_approvals over one list in memory, with the
// shell's rules (src/wallet/tests/approval_rules.json holds them as a table that both run): a mark
// begun once, moved on to "signing", "broadcasting" with its transaction and "sent", dropped only
// when nothing was sent, or by a refusal of the very transaction it keeps; each mark names the run
// that wrote it, and no step of an approval is taken on another run's mark. `asRun` makes the
// calls those of another run of the program, `endRun` ends one, and `laterRun()` makes the marks
// those of an earlier run, as a restart of the program finds them (those left preparing go).
import type { FakeHandler } from '../../shell/fakeBridge';
import type { SpendApproval } from '../../shell/generated/commands';

interface Mark extends SpendApproval {
  user: string;
  /** The run that wrote it; absent in a mark a test put there itself (then `earlier_run` tells). */
  run?: string;
}

export interface FakeMarks {
  handlers: Record<string, FakeHandler>;
  marks: Mark[];
  /** The marks as a later run of the program finds them. */
  laterRun(): void;
  /** The calls from now on are those of this run of the program. */
  asRun(run: string): void;
  /** That run of the program has ended. */
  endRun(run: string): void;
  /** Every write refused from now on, with this reason (null: writes work). */
  refuseWrites(reason: string | null): void;
}

export function fakeApprovalMarks(): FakeMarks {
  const marks: Mark[] = [];
  let refused: string | null = null;
  let current = 'run-0';
  let runs = 0;
  const ended = new Set<string>();
  // The runs whose first look removed what ended runs left preparing.
  const looked = new Set<string>();
  const text = (v: unknown) => String(v ?? '');
  const find = (a: Record<string, unknown>) => marks.findIndex((m) => m.user === a.userId && m.velm_id === a.velmId && m.pending_id === a.pendingId);
  const endedMark = (m: Mark) => (m.run === undefined ? m.earlier_run : m.run !== current && ended.has(m.run));
  const answer = (user: unknown, started?: boolean) => ({
    approvals: marks.filter((m) => m.user === user).map(({ user: _user, run: _run, ...m }) => ({ ...m, earlier_run: endedMark({ ...m, user: '', run: _run }) })),
    ...(started === undefined ? {} : { started }),
  });
  const write = () => {
    if (refused) throw refused;
  };
  const firstLook = () => {
    if (looked.has(current)) return;
    looked.add(current);
    for (let i = marks.length - 1; i >= 0; i--) if (marks[i].stage === 'preparing' && endedMark(marks[i])) marks.splice(i, 1);
  };
  // Why a step may not be taken on a mark another run wrote; null: it may.
  const notThisRuns = (m: Mark, step: string, pendingId: string): string | null => {
    if (step === 'hidden' || m.run === current) return null;
    const otherEnded = endedMark(m);
    if (otherEnded && (step === 'sent' || (step === 'drop' && m.stage === 'preparing'))) return null;
    const why = otherEnded ? 'it was left by a run of the program that has ended' : 'another run of the program on this profile has taken it over';
    return `The approval of pending spend ${pendingId} is no longer this run's (${why}); this run goes no further with it.`;
  };
  const handlers: Record<string, FakeHandler> = {
    list_spend_approvals: (a) => {
      firstLook();
      return answer(a.userId);
    },
    begin_spend_approval: (a) => {
      firstLook();
      const at = find(a);
      if (at >= 0 && !(marks[at].stage === 'preparing' && endedMark(marks[at]))) return answer(a.userId, false);
      write();
      if (at >= 0) marks.splice(at, 1);
      marks.push({ user: text(a.userId), velm_id: text(a.velmId), pending_id: text(a.pendingId), amount: Number(a.amount), stage: 'preparing', txid: null, hidden: false, unlisted: false, earlier_run: false, run: current });
      return answer(a.userId, true);
    },
    advance_spend_approval: (a) => {
      firstLook();
      const at = find(a);
      const id = text(a.pendingId);
      if (at < 0) throw `No approval of pending spend ${id} is under way`;
      const m = marks[at];
      const refusal = notThisRuns(m, text(a.stage), id);
      if (refusal) throw refusal;
      const txid = text(a.txid);
      const sent = m.stage === 'sent';
      const broadcasting = m.stage === 'broadcasting';
      let next: Mark;
      if (a.stage === 'sent') {
        if (!txid) throw 'A sent approval needs its transaction id';
        if (sent) {
          if (m.txid !== txid) throw `Pending spend ${id} was sent already in transaction ${m.txid ?? ''}`;
          return answer(a.userId);
        }
        next = { ...m, stage: 'sent', txid };
      } else if (a.stage === 'signing') {
        if (sent) throw `Pending spend ${id} was sent already`;
        if (broadcasting) throw `Pending spend ${id} may have been sent already`;
        next = { ...m, stage: 'signing' };
      } else if (a.stage === 'broadcasting') {
        // Without a transaction id (a wallet that broadcasts itself failed once asked): none is kept.
        const kept = txid || null;
        if (sent) throw `Pending spend ${id} was sent already`;
        if (broadcasting) {
          if (m.txid === kept) return answer(a.userId);
          throw `Pending spend ${id} may have been sent already in transaction ${m.txid ?? ''}`;
        }
        if (m.stage !== 'signing') throw `Pending spend ${id} was not signed`;
        next = { ...m, stage: 'broadcasting', txid: kept };
      } else if (a.stage === 'unsent') {
        if (!broadcasting || !txid || m.txid !== txid) throw `Pending spend ${id} is not being broadcast in transaction ${txid}`;
        write();
        marks.splice(at, 1);
        return answer(a.userId);
      } else if (a.stage === 'hidden') {
        const stopped = m.stage === 'signing' && endedMark(m);
        if (!sent && !broadcasting && !stopped) throw `Pending spend ${id} was not sent`;
        if (m.hidden) return answer(a.userId);
        next = { ...m, hidden: true, stage: stopped ? 'broadcasting' : m.stage };
      } else {
        throw `Unknown approval stage ${text(a.stage)}`;
      }
      write();
      marks[at] = { ...next, run: current, earlier_run: false };
      return answer(a.userId);
    },
    note_listed_spends: (a) => {
      firstLook();
      const listed = new Set(Array.isArray(a.pendingIds) ? a.pendingIds.map(text) : []);
      write();
      for (const m of marks) if (m.user === a.userId && m.velm_id === a.velmId) m.unlisted = !listed.has(m.pending_id);
      return answer(a.userId);
    },
    note_listed_velms: (a) => {
      firstLook();
      const listed = new Set(Array.isArray(a.velmIds) ? a.velmIds.map(text) : []);
      write();
      for (let i = marks.length - 1; i >= 0; i--) {
        const m = marks[i];
        // A list that leaves the velm out proves nothing of a spend sent, or maybe sent.
        const wentOut = m.stage === 'sent' || m.stage === 'broadcasting';
        const underWay = (m.stage === 'preparing' || m.stage === 'signing') && !endedMark(m);
        if (m.user === a.userId && !listed.has(m.velm_id) && !wentOut && !underWay) marks.splice(i, 1);
      }
      return answer(a.userId);
    },
    forget_velm_approvals: (a) => {
      firstLook();
      write();
      for (let i = marks.length - 1; i >= 0; i--) {
        const m = marks[i];
        const underWay = (m.stage === 'preparing' || m.stage === 'signing') && !endedMark(m);
        if (m.user === a.userId && m.velm_id === a.velmId && !underWay) marks.splice(i, 1);
      }
      return answer(a.userId);
    },
    drop_spend_approval: (a) => {
      firstLook();
      const at = find(a);
      if (at < 0 || marks[at].stage === 'sent' || marks[at].stage === 'broadcasting') return answer(a.userId);
      const refusal = notThisRuns(marks[at], 'drop', text(a.pendingId));
      if (refusal) throw refusal;
      write();
      marks.splice(at, 1);
      return answer(a.userId);
    },
  };
  return {
    handlers,
    marks,
    laterRun: () => {
      for (const m of marks) {
        if (m.run !== undefined) ended.add(m.run);
        m.earlier_run = true;
      }
      ended.add(current);
      current = `run-${++runs}`;
      firstLook();
    },
    asRun: (run) => {
      current = run;
    },
    endRun: (run) => {
      ended.add(run);
    },
    refuseWrites: (reason) => {
      refused = reason;
    },
  };
}
