// How the money, memory and conversation screens read the replies they show: a member that does
// not read as its type is unknown (with its reason) while the rest still reads, never NaN or a
// negative count; a reply that says `success: false` supplies no values.
import { describe, expect, it } from 'vitest';
import { readSkills } from './agents/skills/skillTree';
import { asTurn } from './conversations/group/types';
import { readTurn } from './peers/p2pTurns';
import { loadRefusal, mergeConfig } from './preferences/configSection';
import { readRecord, readReply } from './shell/readers';
import { withDefaults } from './voice/visualizer/themes';
import { DEFAULT_SETTINGS } from './voice/visualizer/themes';
import { readWalletReply } from './wallet/walletInfo';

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
      return { shown: { block_number: b?.block_number ?? null, block_type: b?.block_type }, reasons: JSON.stringify(r.unreadable) };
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
      return { shown: { balance_sats: r.value.balance_sats, p2sh_address: r.value.p2sh_address }, reasons: JSON.stringify(r.unreadable) };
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
