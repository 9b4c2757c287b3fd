// The sample replies of the demo (tests/fake_backend/demo/samples.ts). The type check of this file
// checks every sample against the record its screen reads; here the files the fake backend reads
// are checked for what the type system cannot see.
import { COMMAND_NAMES } from '../shell/generated/commands';
import { backendName, demoSamples } from '../../../tests/fake_backend/demo/samples';
import { DEMO_OWN_TALK, DEMO_PEERS } from '../../../tests/fake_backend/demo/peers.mjs';

const place = {
  dir: '/demo', now: 1_767_225_600, avatar: (id: string) => `/demo/avatars/${id}.svg`, silence: '/demo/silence.wav',
  peers: DEMO_PEERS, ownTalk: DEMO_OWN_TALK,
};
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

  it("start the world as the samples show it: the velms, Nova's balance, Altair in the scanned wallet", () => {
    const { world } = files;
    expect(world.velms).toEqual(files.results['list-velms']);
    expect(world.folders[0]).toBe('/demo');
    const info = files.results['get-wallet-info'] as { balance_sats: number };
    const nova = world.velms.find((v) => v.name === 'Nova')!;
    expect(world.wallets[nova.velm_id].balance).toBe(info.balance_sats);
    expect((files.results['get-wallet-transactions'] as { transactions: unknown[] }).transactions).toEqual(world.wallets[nova.velm_id].history);
    // What the scan lists as not imported is what the world's wallet holds, under the same category.
    const scanned = (JSON.parse(files.oneshot['scan-wallet']) as { velms: { velm_id: string; category_id: string; already_imported: boolean }[] }).velms;
    const importable = scanned.filter((v) => !v.already_imported);
    expect(importable.map((v) => world.in_wallet[v.category_id]?.velm_id)).toEqual(importable.map((v) => v.velm_id));
    expect(world.velms.map((v) => v.velm_id)).not.toContain(importable[0].velm_id);
    // The stored IPFS backup holds the velms already there: a restore of it skips them all.
    expect(world.ipfs[world.ipfs_list[0].cid].map((v) => v.velm_id)).toEqual(world.velms.map((v) => v.velm_id));
  });

  it('list the accepted introduction once it happened', () => {
    const connections = files.after['accept-introduction']['get-connections'] as { connections: { name: string }[] };
    expect(connections.connections.map((c) => c.name)).toContain('Deneb');
  });

  it('name every transaction by an id of 64 hex digits, each its own', () => {
    const ids: string[] = [];
    const walk = (value: unknown, key = '') => {
      if (typeof value === 'string' && /(^|_)txid$/.test(key)) ids.push(value);
      else if (Array.isArray(value)) value.forEach((v) => walk(v));
      else if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) walk(v, k);
    };
    walk(files);
    const history = files.world.wallets[files.world.velms[0].velm_id].history.map((e) => e.txid);
    expect(history.length).toBeGreaterThan(0);
    expect(ids.filter((id) => !/^[0-9a-f]{64}$/.test(id))).toEqual([]);
    expect(new Set(history).size).toBe(history.length);
  });

  it('can be written as JSON', () => {
    expect(JSON.parse(JSON.stringify(files))).toEqual(files);
  });
});
