import { describe, expect, it, vi } from 'vitest';
import { velm } from '../../test/fixtures';
import { openAnswer } from '../../shell/commands';
import { sweepResultOf } from './sweep';
import { sweepAll, sweepAllWallets, sweepTargets } from './sweepAll';

/** A sweep's raw answer as the call gives it to the sweeps. */
const answered = (raw: unknown) => sweepResultOf(openAnswer('sweep_velm_wallet', raw) as Parameters<typeof sweepResultOf>[0]);

const list = [
  velm('ada', { wallet_address: 'bitcoincash:pa' }),
  velm('bo', { wallet_address: 'bitcoincash:pb' }),
  velm('cy', { wallet_address: 'bitcoincash:pc' }),
  velm('di', { wallet_address: null }),
];

describe('Sweep All', () => {
  it('sweeps only funded velms with a wallet, one after another, and counts those swept', async () => {
    // bo has no stored balance, cy is empty, di has no wallet.
    const balances: Record<string, number | null> = { ada: 150, bo: null, cy: 0, di: 99 };
    const targets = sweepTargets(list, (id) => balances[id]);
    expect(targets.map((v) => v.velm_id)).toEqual(['ada']);
    let inFlight = 0;
    const sweep = vi.fn(async () => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      await Promise.resolve();
      inFlight -= 1;
      return answered({ success: true, swept_sats: 150 });
    });
    const swept = vi.fn();
    const progress = vi.fn();
    const line = await sweepAllWallets(targets, { sweep, swept, progress });
    expect(sweep).toHaveBeenCalledTimes(1);
    expect(swept).toHaveBeenCalledWith('ada');
    expect(progress).toHaveBeenCalledWith({ index: 1, total: 1, name: targets[0].name });
    expect(line).toBe('✓ Swept 0.00000150 BCH from 1 velm');
  });

  it.each([
    ['a refusal without text', { success: false }, 'Sweep failed'],
    ['a refusal with text', { success: false, error: 'dust' }, 'dust'],
  ])('%s counts only the velm that was swept', async (_name, refusal, text) => {
    const targets = list.slice(0, 2);
    const replies = [{ success: true, swept_sats: 100000000 }, refusal];
    const swept = vi.fn();
    const line = await sweepAllWallets(targets, { sweep: async () => answered(replies.shift()), swept, progress: () => undefined });
    expect(swept).toHaveBeenCalledTimes(1);
    expect(line).toBe(`Swept 1.00000000 BCH. Errors: ${targets[1].name}: ${text}`);
  });

  it('a failed call does not stop the others', async () => {
    const targets = list.slice(0, 3);
    const sweep = vi
      .fn()
      .mockRejectedValueOnce('[SIDECAR] gone')
      .mockResolvedValue(answered({ success: true, swept_sats: 1 }));
    const line = await sweepAllWallets(targets, { sweep, swept: () => undefined, progress: () => undefined });
    expect(sweep).toHaveBeenCalledTimes(3);
    expect(line).toBe(`Swept 0.00000002 BCH. Errors: ${targets[0].name}: [SIDECAR] gone`);
  });

  it('a sweep whose answer was lost is not counted and says it may have been carried out', async () => {
    const targets = list.slice(0, 2);
    const sweep = vi.fn().mockRejectedValueOnce('Sidecar process terminated').mockResolvedValue(answered({ success: true, swept_sats: 5 }));
    const swept = vi.fn();
    const outcome = await sweepAll(targets, { sweep, swept, progress: () => undefined });
    expect(swept).toHaveBeenCalledWith('bo');
    expect(swept).not.toHaveBeenCalledWith('ada');
    expect(outcome.line).toBe(
      "Swept at least 0.00000005 BCH. Errors: Ada: The sweep of Ada's wallet may have been carried out: the companion backend stopped before it answered. Look at Ada's wallet history before trying again.",
    );
    expect(outcome.details).toBe('Ada: Sidecar process terminated');
  });

  it.each([
    ['lost', 'Sidecar process terminated', 'the companion backend stopped before it answered'],
    ['unreadable', 'unreadable', 'its answer could not be read'],
  ])('a lone sweep whose answer was %s says the amount is unknown, never that nothing moved', async (_name, failure, why) => {
    const { UnsureAnswer } = await import('../../shell/commands');
    const error = failure === 'unreadable' ? new UnsureAnswer('sweep_velm_wallet', "Ada's wallet history", []) : failure;
    const outcome = await sweepAll(list.slice(0, 1), { sweep: vi.fn().mockRejectedValue(error), swept: () => undefined, progress: () => undefined });
    expect(outcome.line).toMatch(/^Swept an unknown amount of BCH\. Errors: Ada: /);
    expect(outcome.line).toContain(why);
    expect(outcome.line).not.toMatch(/0\.00000000/);
  });
});

describe('a sweep refused as already known', () => {
  it.each([
    ['txn-already-known', { kind: 'done-unknown', reason: 'the network already has its transaction (Broadcast failed: txn-already-known)' }],
    ['txn-mempool-conflict', { kind: 'failed', reason: 'Broadcast failed: txn-mempool-conflict' }],
  ])('%s', (word, result) => {
    // The network has it: swept, its amount not known; any other refusal stays a failure.
    expect(answered({ success: false, error: `Broadcast failed: ${word}` })).toEqual(result);
  });
});
