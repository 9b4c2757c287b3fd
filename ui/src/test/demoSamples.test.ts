// The sample replies of the demo (tests/fake_backend/demo/samples.ts). The type check of this file
// checks every sample against the record its screen reads; here the files the fake backend reads
// are checked for what the type system cannot see.
import { COMMAND_NAMES } from '../shell/generated/commands';
import { backendName, demoSamples } from '../../../tests/fake_backend/demo/samples';

const place = { dir: '/demo', now: 1_767_225_600, avatar: (id: string) => `/demo/avatars/${id}.svg`, silence: '/demo/silence.wav' };
const files = demoSamples(place);
const known = new Set<string>(COMMAND_NAMES.map(backendName));

describe('demo samples', () => {
  it('answer only commands of the shell, under their backend names', () => {
    const named = [
      ...Object.keys(files.results),
      ...Object.keys(files.sequences),
      ...Object.keys(files.after),
      ...Object.values(files.after).flatMap((r) => Object.keys(r)),
      ...Object.keys(files.streams),
      ...Object.keys(files.oneshot),
    ];
    expect(named.filter((n) => !known.has(n))).toEqual([]);
    expect(backendName('get_wallet_info')).toBe('get-wallet-info');
    expect(backendName('start_event_watcher_cmd')).toBe('watch-events');
  });

  it('give each sequence its answers and each one-shot run one JSON line', () => {
    for (const [name, list] of Object.entries(files.sequences)) expect(list.length, name).toBeGreaterThan(1);
    for (const [name, text] of Object.entries(files.oneshot)) {
      expect(text.endsWith('\n'), name).toBe(true);
      expect(() => JSON.parse(text), name).not.toThrow();
    }
  });

  it('keep every reply that can fail a success flag and no empty reason', () => {
    const replies = [
      ...Object.values(files.results),
      ...Object.values(files.sequences).flat(),
      ...Object.values(files.after).flatMap((r) => Object.values(r)),
    ];
    for (const reply of replies) {
      if (!reply || typeof reply !== 'object' || !('error' in reply)) continue;
      expect(typeof (reply as { error: unknown }).error === 'string' ? (reply as { error: string }).error.trim() : 'none').not.toBe('');
    }
  });

  it('list the minted velm, the accepted introduction and the recorded withdrawal once they happen', () => {
    const listed = files.after['finalize-velm-mint']['list-velms'] as { velm_id: string }[];
    const minted = files.results['finalize-velm-mint'] as { velm_id: string };
    expect(listed.map((v) => v.velm_id)).toContain(minted.velm_id);
    expect((files.results['list-velms'] as { velm_id: string }[]).map((v) => v.velm_id)).not.toContain(minted.velm_id);
    const history = files.after['record-wallet-broadcast']['get-wallet-transactions'] as { transactions: unknown[] };
    const before = files.results['get-wallet-transactions'] as { transactions: unknown[] };
    expect(history.transactions.length).toBe(before.transactions.length + 1);
    // Of two commands asked, the later name's lists win: the sweep's keep what the withdrawal added.
    const sweptHistory = files.after['sweep-velm-wallet']['get-wallet-transactions'] as { transactions: unknown[] };
    expect(sweptHistory.transactions.slice(0, history.transactions.length)).toEqual(history.transactions);
    expect((files.after['sweep-velm-wallet']['get-wallet-info'] as { balance_sats: number }).balance_sats).toBe(0);
  });

  it('can be written as JSON', () => {
    expect(JSON.parse(JSON.stringify(files))).toEqual(files);
  });
});
