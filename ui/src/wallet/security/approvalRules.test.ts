// The stand-in of the shell's approvals record holds the record's own rules: the table that
// approvals_test runs against the shell (src/wallet/tests/approval_rules.json), step by step.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { SpendApprovalsAnswer } from '../../shell/generated/commands';
import { fakeApprovalMarks } from './fakeApprovalMarks';

interface Step {
  by?: string;
  op: string;
  txid?: string;
  velms?: string[];
  started?: boolean;
  error?: string;
  mark: string | null;
}

const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../src/wallet/tests/approval_rules.json'), 'utf8')) as {
  cases: { name: string; steps: Step[] }[];
};
const txidOf = (token: string | undefined) => (token ? token.toLowerCase().repeat(64) : '');
const tokenOf = (txid: string | null) => (txid && /^(.)\1{63}$/.test(txid) ? txid[0].toUpperCase() : (txid ?? ''));
const spend = { userId: 'ada', velmId: 'v-nova', pendingId: 'sp-1' };

describe('the stand-in of the approvals record', () => {
  it.each(table.cases.map((c) => [c.name, c.steps] as const))('%s', async (_name, steps) => {
    const fake = fakeApprovalMarks();
    const call = async (run: string, name: string, args: Record<string, unknown>) => {
      fake.asRun(run);
      return (await fake.handlers[name](args)) as SpendApprovalsAnswer;
    };
    await call('view', 'list_spend_approvals', { userId: 'ada' });
    for (const [at, step] of steps.entries()) {
      const where = `step ${at + 1}: ${step.by ?? 'this'} ${step.op}`;
      const by = step.by ?? 'this';
      if (step.op === 'end') fake.endRun(by);
      else {
        const args =
          step.op === 'begin'
            ? ['begin_spend_approval', { ...spend, amount: 1500 }]
            : step.op === 'drop'
              ? ['drop_spend_approval', spend]
              : step.op === 'list'
                ? ['list_spend_approvals', { userId: 'ada' }]
                : step.op === 'velms'
                  ? ['note_listed_velms', { userId: 'ada', velmIds: step.velms ?? [] }]
                  : step.op === 'listed'
                    ? ['note_listed_spends', { userId: 'ada', velmId: spend.velmId, pendingIds: step.velms ?? [] }]
                    : step.op === 'forget'
                      ? ['forget_velm_approvals', { userId: 'ada', velmId: spend.velmId }]
                      : ['advance_spend_approval', { ...spend, stage: step.op, txid: step.txid ? txidOf(step.txid) : null }];
        let answer: SpendApprovalsAnswer | null = null;
        let refusal: string | null = null;
        try {
          answer = await call(by, args[0] as string, args[1] as Record<string, unknown>);
        } catch (e) {
          refusal = String(e);
        }
        if (step.error !== undefined) {
          expect(refusal, where).toContain(step.error.replace(/\$A/g, txidOf('A')).replace(/\$B/g, txidOf('B')));
        } else {
          expect(refusal, where).toBeNull();
          expect(answer?.started, where).toBe(step.started);
        }
      }
      const seen = (await call('view', 'list_spend_approvals', { userId: 'ada' })).approvals;
      expect(seen.length, where).toBeLessThanOrEqual(1);
      const mark = seen.map((m) => [m.stage, m.txid ? tokenOf(m.txid) : '', m.hidden ? 'hidden' : '', m.earlier_run ? 'earlier' : ''].filter(Boolean).join(' '))[0] ?? null;
      expect(mark, where).toBe(step.mark);
      // No txid is stored as none, never as ''.
      expect(seen.every((m) => m.txid === null || (m.txid ?? '').length > 0), where).toBe(true);
    }
  });
});
