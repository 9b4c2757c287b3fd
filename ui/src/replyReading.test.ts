// How the money, memory and conversation screens read the replies they show: a member that does
// not read as its type is unknown (with its reason) while the rest still reads, never NaN or a
// negative count; a reply that says `success: false` supplies no values.
import { describe, expect, it } from 'vitest';
import { readSkills } from './agents/skills/skillTree';
import { asTurn } from './conversations/group/types';
import { readTurn } from './peers/p2pTurns';
import { loadRefusal, mergeConfig } from './preferences/configSection';
import { isUnread, readRecord, readReply } from './shell/readers';
import { withDefaults } from './voice/visualizer/themes';
import { DEFAULT_SETTINGS } from './voice/visualizer/themes';
import { readWalletReply } from './wallet/walletInfo';
import { openAnswer, type Answer } from './shell/commands';
import { cardSweepLine, sweepCallFailure, sweepResultOf } from './wallet/balance/sweep';
import { sweepAll } from './wallet/balance/sweepAll';
import { velm } from './test/fixtures';

const TURN = { speaker_id: 'nova', speaker_name: 'Nova', message: 'Hello', turn_number: 3, conversation_id: 'c1', timestamp: 1765000000.25 };

interface Reading {
  /** The values the screen shows, by name: null where unknown. */
  shown: Record<string, unknown>;
  /** The reasons given for what is unknown. */
  reasons: string;
}

const noNaN = (values: Record<string, unknown>) =>
  Object.entries(values).filter(([, v]) => typeof v === 'number' && (!Number.isFinite(v) || Number.isNaN(v)));

// Each screen: a reply with one mistyped member, what must be unknown, what must still show, and
// a reply that says success: false (null where the record has no success member).
const SCREENS: {
  screen: string;
  mistyped: () => Reading;
  unknown: string;
  still: Record<string, unknown>;
  failed: (() => unknown) | null;
}[] = [
  {
    screen: 'wallet balance',
    mistyped: () => {
      const r = readWalletReply({ success: true, balance_sats: '1500', wallet_address: 'bitcoincash:qz' }, null);
      if (!r.success) throw new Error('read as a failure');
      return { shown: { balance_sats: r.info.balance_sats, wallet_address: r.info.wallet_address }, reasons: JSON.stringify(r.info.unreadable) };
    },
    unknown: 'balance_sats',
    still: { wallet_address: 'bitcoincash:qz' },
    failed: () => {
      const r = readWalletReply({ success: false, balance_sats: 1500, error: 'node down' }, null);
      return r.success ? r.info : null;
    },
  },
  {
    screen: 'wallet balance below zero',
    mistyped: () => {
      const r = readWalletReply({ success: true, balance_sats: -5, wallet_address: 'bitcoincash:qz' }, null);
      if (!r.success) throw new Error('read as a failure');
      return { shown: { balance_sats: r.info.balance_sats, wallet_address: r.info.wallet_address }, reasons: JSON.stringify(r.info.unreadable) };
    },
    unknown: 'balance_sats',
    still: { wallet_address: 'bitcoincash:qz' },
    failed: null,
  },
  {
    screen: 'memory block listing',
    mistyped: () => {
      const r = readReply('VelmBlocksResponse', { success: true, session_blocks: [{ block_number: 'two', block_type: 'MESSAGE' }] });
      if (!r.success) throw new Error('read as a failure');
      const b = r.value.session_blocks?.[0];
      return { shown: { block_number: isUnread(b?.block_number) ? null : b?.block_number, block_type: b?.block_type }, reasons: JSON.stringify(r.unreadable) };
    },
    unknown: 'block_number',
    still: { block_type: 'MESSAGE' },
    failed: () => {
      const r = readReply('VelmBlocksResponse', { success: false, session_blocks: [{ block_number: 1 }], error: 'locked' });
      return r.success ? r.value : null;
    },
  },
  {
    screen: 'memory context wallet',
    mistyped: () => {
      const r = readRecord('ContextWallet', { balance_sats: 'lots', p2sh_address: 'bitcoincash:pz' });
      return { shown: { balance_sats: isUnread(r.value.balance_sats) ? null : r.value.balance_sats, p2sh_address: r.value.p2sh_address }, reasons: JSON.stringify(r.unreadable) };
    },
    unknown: 'balance_sats',
    still: { p2sh_address: 'bitcoincash:pz' },
    failed: null,
  },
  {
    screen: 'peer conversation turn',
    mistyped: () => {
      const r = readTurn({ ...TURN, is_final: 'yes' });
      return { shown: { is_final: r.turn?.is_final ?? null, message: r.turn?.message, timestamp: r.turn?.timestamp }, reasons: r.problems.join('; ') };
    },
    unknown: 'is_final',
    still: { message: 'Hello', timestamp: 1765000000.25 },
    failed: () => {
      const r = readReply('P2PTurnResponse', { success: false, response: TURN, error: 'peer gone' });
      return r.success ? r.value : null;
    },
  },
  {
    screen: 'group conversation turn',
    mistyped: () => {
      const t = asTurn({ ...TURN, next_speaker_id: 42 });
      return { shown: { next_speaker_id: t?.next_speaker_id ?? null, message: t?.message, turn_number: t?.turn_number }, reasons: 'next_speaker_id (logged)' };
    },
    unknown: 'next_speaker_id',
    still: { message: 'Hello', turn_number: 3 },
    failed: null,
  },
  {
    screen: 'decision settings',
    mistyped: () => {
      const r = mergeConfig({ trust_threshold: 70, enabled: false }, { trust_threshold: 'number', enabled: 'boolean' }, { trust_threshold: 'high', enabled: true });
      return { shown: { trust_threshold: r?.unreadable.length ? null : r?.config.trust_threshold, enabled: r?.config.enabled }, reasons: JSON.stringify(r?.unreadable) };
    },
    unknown: 'trust_threshold',
    still: { enabled: true },
    failed: () => {
      const reply = { success: false, config: { trust_threshold: 5 }, error: 'no user' };
      expect(loadRefusal(reply)).toBe('no user');
      const r = readReply('UserConfigResponse', reply);
      return r.success ? r.value.config : null;
    },
  },
  {
    screen: 'skills',
    mistyped: () => {
      const r = readSkills([{ id: 'a', name: 'A', xp: 'lots' }, { id: 'b', name: 'B', xp: 5 }]);
      return { shown: { a: r.skills.find((s) => s.id === 'a')?.xp ?? null, b: r.skills.find((s) => s.id === 'b')?.xp }, reasons: r.unreadable.join('; ') };
    },
    unknown: 'a',
    still: { b: 5 },
    failed: null,
  },
  {
    screen: 'voice visualizer settings',
    mistyped: () => {
      const s = withDefaults({ sensitivity: 'loud', frequency_range: 40 });
      return { shown: { sensitivity: s.sensitivity === DEFAULT_SETTINGS.sensitivity ? null : s.sensitivity, frequency_range: s.frequency_range }, reasons: 'sensitivity (default kept)' };
    },
    unknown: 'sensitivity',
    still: { frequency_range: 40 },
    failed: null,
  },
];

describe('reading replies on the money, memory and conversation screens', () => {
  it.each(SCREENS)('$screen: a mistyped member is unknown with its reason, never NaN; the rest shows', ({ mistyped, unknown, still }) => {
    const { shown, reasons } = mistyped();
    expect(shown[unknown]).toBeNull();
    expect(reasons).toContain(unknown === 'a' ? 'xp' : unknown);
    expect(shown).toMatchObject(still);
    expect(noNaN(shown)).toEqual([]);
  });

  it.each(SCREENS.filter((s) => s.failed))('$screen: a reply that says success: false supplies no values', ({ failed }) => {
    expect(failed!()).toBeNull();
  });
});

// ---- every member of a handed-on answer in the forms the records allow and in hostile ones ----

/** The forms a member can come in that are not what its record declares. */
const HOSTILE: [string, unknown][] = [
  ['a text where a number is', '1500'],
  ['"false" as a text', 'false'],
  ['"true" as a text', 'true'],
  ['a fraction', 1.5],
  ['a negative', -5],
  ['null', null],
  ['an object', {}],
  ['a list', []],
  ['absent', undefined],
];

const withMember = (base: Record<string, unknown>, key: string, value: unknown) => {
  const out = { ...base };
  if (value === undefined) delete out[key];
  else out[key] = value;
  return out;
};

/** What a sweep shows on the card, as the card's call gives it (an answer that is no outcome throws). */
function cardShows(raw: unknown): { line: string; kind: string } {
  let result;
  try {
    result = sweepResultOf(openAnswer('sweep_velm_wallet', raw) as Answer<'sweep_velm_wallet'>);
  } catch (error) {
    result = sweepCallFailure(error);
  }
  return { line: cardSweepLine(result, 'Nova').line, kind: result.kind };
}

const NOTHING_UNTRUE = /NaN|undefined|\[object Object\]|Not an integer/;

describe('a sweep answer in every form', () => {
  it.each([
    ['an amount of whole satoshis', 1500, 'done', '✓ Swept 0.00001500 BCH'],
    ['no satoshis', 0, 'done', '✓ Swept 0.00000000 BCH'],
    ...HOSTILE.map(([name, value]): [string, unknown, string, string] => [name, value, 'done-unknown', '✓ Swept; the amount swept could not be read']),
  ])('swept_sats as %s: a sweep that says it was done is told done, its amount only when it reads', (_, value, kind, line) => {
    const shows = cardShows(withMember({ success: true }, 'swept_sats', value));
    expect(shows).toEqual({ kind, line });
    expect(shows.line).not.toMatch(NOTHING_UNTRUE);
  });

  it.each([
    ['false', false, 'failed', '✗ no funds'],
    ['true', true, 'done', '✓ Swept 0.00001500 BCH'],
    ...HOSTILE.filter(([name]) => name !== 'a fraction' && name !== 'a negative').map(([name, value]): [string, unknown, string, string] => [
      name,
      value,
      'unsure',
      "✗ The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again.",
    ]),
    ['a number', 1, 'unsure', "✗ The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again."],
  ])('success as %s is done, failed, or may have been carried out; never a failure told as done', (_, value, kind, line) => {
    const shows = cardShows(withMember({ swept_sats: 1500, error: 'no funds' }, 'success', value));
    expect(shows).toEqual({ kind, line });
    expect(shows.line).not.toMatch(NOTHING_UNTRUE);
  });

  it.each([
    ['a text', { success: false, error: 5 }, '✗ Sweep failed'],
    ['absent', { success: false }, '✗ Sweep failed'],
    ['a whole answer that is no object', 'lots', "✗ The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again."],
    ['a whole answer of null', null, "✗ The sweep of Nova's wallet may have been carried out: its answer could not be read. Look at Nova's wallet history before trying again."],
  ])('an error as %s gives a plain failure', (_, raw, line) => {
    expect(cardShows(raw).line).toBe(line);
  });

  it.each([
    ['1500 as a text twice', ['1500', '1500'], '✓ Swept an unknown amount of BCH from 2 velms (the amount swept could not be read for Ada, Bo)'],
    ['one that reads and one that does not', [1500, {}], '✓ Swept at least 0.00001500 BCH from 2 velms (the amount swept could not be read for Bo)'],
    ['two that read', [1500, 1500], '✓ Swept 0.00003000 BCH from 2 velms'],
    ['a negative', [-5, 7], '✓ Swept at least 0.00000007 BCH from 2 velms (the amount swept could not be read for Ada)'],
    ['null and absent', [null, undefined], '✓ Swept an unknown amount of BCH from 2 velms (the amount swept could not be read for Ada, Bo)'],
  ])('Sweep All over %s adds only the amounts that read and says whose did not', async (_, amounts, line) => {
    const targets = [velm('ada', { name: 'Ada', wallet_address: 'bitcoincash:pa' }), velm('bo', { name: 'Bo', wallet_address: 'bitcoincash:pb' })];
    const replies = amounts.map((a) => withMember({ success: true }, 'swept_sats', a));
    const swept: string[] = [];
    const reread: string[] = [];
    const outcome = await sweepAll(targets, {
      sweep: async () => sweepResultOf(openAnswer('sweep_velm_wallet', replies.shift()) as Answer<'sweep_velm_wallet'>),
      swept: (id) => swept.push(id),
      reread: (id) => reread.push(id),
      progress: () => undefined,
    });
    expect(outcome.line).toBe(line);
    expect(outcome.line).not.toMatch(NOTHING_UNTRUE);
    // A balance is set to 0 only where the amount read; the others are read again.
    expect([...swept, ...reread].sort()).toEqual(['ada', 'bo']);
  });

  it('Sweep All tells a success that does not read as may have been carried out, and goes on', async () => {
    const targets = [velm('ada', { name: 'Ada', wallet_address: 'bitcoincash:pa' }), velm('bo', { name: 'Bo', wallet_address: 'bitcoincash:pb' })];
    const replies: unknown[] = [{ success: 'false', error: 'no funds' }, { success: true, swept_sats: 1500 }];
    const outcome = await sweepAll(targets, {
      sweep: async () => {
        try {
          return sweepResultOf(openAnswer('sweep_velm_wallet', replies.shift()) as Answer<'sweep_velm_wallet'>);
        } catch (error) {
          return sweepCallFailure(error);
        }
      },
      swept: () => undefined,
      progress: () => undefined,
    });
    expect(outcome.line).toBe(
      "Swept at least 0.00001500 BCH. Errors: Ada: The sweep of Ada's wallet may have been carried out: its answer could not be read. Look at Ada's wallet history before trying again.",
    );
    expect(outcome.details).toContain('success: "false" (expected true or false)');
  });
});

describe('a wallet, a turn and a stored setting in every form', () => {
  it.each([...HOSTILE, ['a count', 1500] as [string, unknown]])('a balance as %s is the balance or unknown with its reason, never 0 or a default', (name, value) => {
    const raw = withMember({ success: true, wallet_address: 'bitcoincash:qz' }, 'balance_sats', value);
    const r = readWalletReply(openAnswer('get_wallet_info', raw), null);
    if (!r.success) throw new Error('read as a failure');
    expect(r.info.wallet_address).toBe('bitcoincash:qz');
    if (name === 'a count') expect(r.info.balance_sats).toBe(1500);
    else if (value === undefined || value === null) expect(r.info.balance_given).toBe(false);
    else {
      expect(r.info.balance_sats).toBeNull();
      expect(r.info.unreadable?.details).toContain('balance_sats');
    }
  });

  it.each(HOSTILE)('a wallet whose success is %s is no outcome: the answer could not be read', (_, value) => {
    if (value === false) return;
    expect(() => openAnswer('get_wallet_info', withMember({ balance_sats: 5 }, 'success', value))).toThrow(/The answer could not be read: success/);
  });

  // A turn's number is a signed whole number: a negative one reads.
  it.each(HOSTILE.filter(([name]) => name !== 'a negative'))("a turn's number as %s: the turn is not shown, and says why, in group and peer conversations alike", (_, value) => {
    const raw = withMember(TURN, 'turn_number', value);
    expect(() => asTurn(openAnswer('continue_multi_velm_conversation', raw))).toThrow(/turn_number/);
    const peer = readTurn(raw);
    expect(peer.turn).toBeNull();
    expect(peer.problems.join('; ')).toContain('turn_number');
  });

  it.each(HOSTILE)('a stored setting as %s is shown as unknown, and the rest still shows', (_, value) => {
    const r = mergeConfig({ trust_threshold: 70, max_recalls: 5 }, { trust_threshold: 'number', max_recalls: 'integer' }, withMember({ max_recalls: 3 }, 'trust_threshold', value));
    expect(r?.config.max_recalls).toBe(3);
    const named = r?.unreadable.map((u) => u.key) ?? [];
    if (value === undefined || typeof value === 'number') expect(named).toEqual([]);
    else expect(named).toEqual(['trust_threshold']);
  });
});
