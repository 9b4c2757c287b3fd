// The shell's record of the owner's approvals as the unit tests stand it in: the fake bridge's
// handlers of begin_spend_approval, advance_spend_approval, drop_spend_approval,
// note_listed_spends and list_spend_approvals over one list in memory, with the shell's rules (a
// mark begun once, moved on to "signing", "broadcasting" with its transaction and "sent", dropped
// only when nothing was sent, or by a refusal of the very transaction it keeps). `laterRun()` makes
// the marks those of an earlier run, as a restart of the program finds them (those left preparing go).
import type { FakeHandler } from '../../shell/fakeBridge';
import type { SpendApproval } from '../../shell/generated/commands';

interface Mark extends SpendApproval {
  user: string;
}

export interface FakeMarks {
  handlers: Record<string, FakeHandler>;
  marks: Mark[];
  /** The marks as a later run of the program finds them. */
  laterRun(): void;
  /** Every write refused from now on, with this reason (null: writes work). */
  refuseWrites(reason: string | null): void;
}

export function fakeApprovalMarks(): FakeMarks {
  const marks: Mark[] = [];
  let refused: string | null = null;
  const text = (v: unknown) => String(v ?? '');
  const find = (a: Record<string, unknown>) => marks.findIndex((m) => m.user === a.userId && m.velm_id === a.velmId && m.pending_id === a.pendingId);
  const answer = (user: unknown, started?: boolean) => ({
    approvals: marks.filter((m) => m.user === user).map(({ user: _user, ...m }) => ({ ...m })),
    ...(started === undefined ? {} : { started }),
  });
  const write = () => {
    if (refused) throw refused;
  };
  const handlers: Record<string, FakeHandler> = {
    list_spend_approvals: (a) => answer(a.userId),
    begin_spend_approval: (a) => {
      const at = find(a);
      if (at >= 0 && !(marks[at].stage === 'preparing' && marks[at].earlier_run)) return answer(a.userId, false);
      write();
      if (at >= 0) marks.splice(at, 1);
      marks.push({ user: text(a.userId), velm_id: text(a.velmId), pending_id: text(a.pendingId), amount: Number(a.amount), stage: 'preparing', txid: null, hidden: false, unlisted: false, earlier_run: false });
      return answer(a.userId, true);
    },
    advance_spend_approval: (a) => {
      const at = find(a);
      if (at < 0) throw `No approval of pending spend ${text(a.pendingId)} is under way`;
      write();
      const m = marks[at];
      const wentOut = m.stage === 'sent' || m.stage === 'broadcasting';
      if (a.stage === 'sent') marks[at] = { ...m, stage: 'sent', txid: text(a.txid), earlier_run: false };
      else if (a.stage === 'signing') {
        if (wentOut) throw `Pending spend ${text(a.pendingId)} may have been sent already`;
        marks[at] = { ...m, stage: 'signing', earlier_run: false };
      } else if (a.stage === 'broadcasting') {
        if (m.stage !== 'signing' && !(m.stage === 'broadcasting' && m.txid === a.txid)) throw `Pending spend ${text(a.pendingId)} was not signed`;
        marks[at] = { ...m, stage: 'broadcasting', txid: text(a.txid), earlier_run: false };
      } else if (a.stage === 'unsent') {
        if (m.stage !== 'broadcasting' || m.txid !== a.txid) throw `Pending spend ${text(a.pendingId)} is not being broadcast in transaction ${text(a.txid)}`;
        marks.splice(at, 1);
      } else {
        const stopped = m.stage === 'signing' && m.earlier_run;
        if (!wentOut && !stopped) throw `Pending spend ${text(a.pendingId)} was not sent`;
        marks[at] = { ...m, hidden: true, stage: stopped ? 'broadcasting' : m.stage };
      }
      return answer(a.userId);
    },
    note_listed_spends: (a) => {
      const listed = new Set(Array.isArray(a.pendingIds) ? a.pendingIds.map(text) : []);
      write();
      for (const m of marks) if (m.user === a.userId && m.velm_id === a.velmId) m.unlisted = !listed.has(m.pending_id);
      return answer(a.userId);
    },
    drop_spend_approval: (a) => {
      const at = find(a);
      if (at >= 0 && marks[at].stage !== 'sent' && marks[at].stage !== 'broadcasting') {
        write();
        marks.splice(at, 1);
      }
      return answer(a.userId);
    },
  };
  return {
    handlers,
    marks,
    laterRun: () => {
      for (let i = marks.length - 1; i >= 0; i--) if (marks[i].stage === 'preparing') marks.splice(i, 1);
      marks.forEach((m) => (m.earlier_run = true));
    },
    refuseWrites: (reason) => {
      refused = reason;
    },
  };
}
