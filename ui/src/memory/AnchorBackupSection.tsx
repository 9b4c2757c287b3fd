// "⚓ Anchor & Backup": the user's block preferences, automatic anchoring in one-to-one and group
// chat with its thresholds, and the automatic IPFS backup after each anchor and on an interval.
// One change at a time; a failed change shows its error and loads what the backend holds.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { useChainState } from '../shell/chainState';
import { command } from '../shell/commands';
import type { BlockPreferencesResponse } from '../shell/generated/commands';
import { useSettings } from '../shell/settingsSections';
import { useVelmStore } from '../shell/VelmStore';
import './memory.css';

/** What the section shows before its first load. */
export const BLOCK_PREFERENCE_DEFAULTS: BlockPreferencesResponse = {
  individual_auto_anchor: true,
  individual_anchor_threshold: 10,
  group_auto_anchor: true,
  group_anchor_threshold: 5,
  auto_sync_ipfs_on_anchor: true,
  auto_sync_ipfs_periodic: true,
  auto_sync_ipfs_interval: 15,
};

export const SYNC_INTERVALS = [5, 15, 30, 60];

/** The threshold a typed text commits: its leading integer (5 when none or 0), kept within 5..50. */
export function committedThreshold(text: string): number {
  const n = Number.parseInt(text, 10);
  const value = Number.isNaN(n) || n === 0 ? 5 : n;
  return Math.min(50, Math.max(5, value));
}

/** About half as many messages as blocks, halves rounded up; an empty text counts as its default. */
export function messagesFor(text: string, fallback: string): number {
  return Math.round(Number.parseInt(text === '' ? fallback : text, 10) / 2 || 0);
}

type BoolKey = 'individual_auto_anchor' | 'group_auto_anchor' | 'auto_sync_ipfs_on_anchor' | 'auto_sync_ipfs_periodic';
type ThresholdKey = 'individual_anchor_threshold' | 'group_anchor_threshold';
const ARG: Record<BoolKey | ThresholdKey | 'auto_sync_ipfs_interval', string> = {
  individual_auto_anchor: 'individualAutoAnchor',
  group_auto_anchor: 'groupAutoAnchor',
  auto_sync_ipfs_on_anchor: 'autoSyncIpfsOnAnchor',
  auto_sync_ipfs_periodic: 'autoSyncIpfsPeriodic',
  individual_anchor_threshold: 'individualAnchorThreshold',
  group_anchor_threshold: 'groupAnchorThreshold',
  auto_sync_ipfs_interval: 'autoSyncIpfsInterval',
};

interface AnchorBackupState {
  prefs: BlockPreferencesResponse;
  loading: boolean;
  saving: boolean;
  texts: Record<ThresholdKey, string>;
  setText(key: ThresholdKey, text: string): void;
  toggle(key: BoolKey, on: boolean): void;
  commitThreshold(key: ThresholdKey): void;
  setInterval(minutes: number): void;
}

const Context = createContext<AnchorBackupState | null>(null);

export function useAnchorBackup(): AnchorBackupState {
  const state = useContext(Context);
  if (!state) throw new Error('useAnchorBackup must be used within AnchorBackupState');
  return state;
}

export function AnchorBackupState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const { showNotice } = useSettings();
  const { invalidateCache, loadChainState } = useChainState();
  const [prefs, setPrefs] = useState(BLOCK_PREFERENCE_DEFAULTS);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [texts, setTexts] = useState<Record<ThresholdKey, string>>({ individual_anchor_threshold: '10', group_anchor_threshold: '5' });
  const savingRef = useRef(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  // The latest load wins: a reply for an earlier user or an earlier load is dropped.
  const seq = useRef(0);
  const load = useCallback(async () => {
    if (!userId) return;
    const mine = ++seq.current;
    setLoading(true);
    try {
      const reply = await command('get_block_preferences', { userId });
      if (!live.current || mine !== seq.current) return;
      setPrefs(reply);
      setTexts({ individual_anchor_threshold: String(reply.individual_anchor_threshold), group_anchor_threshold: String(reply.group_anchor_threshold) });
    } catch (error) {
      console.error('Failed to load block preferences:', errorText(error));
    } finally {
      if (live.current && mine === seq.current) setLoading(false);
    }
  }, [userId]);
  useEffect(() => {
    void load();
  }, [load]);

  const refreshChainStates = () => {
    const velms = useVelmStore.getState().velms;
    for (const v of velms) invalidateCache(v.velm_id);
    for (const v of velms) void loadChainState(v.velm_id, true);
  };

  const save = async (args: Record<string, boolean | number>, after: (reply: BlockPreferencesResponse) => void, what: 'preference' | 'sync interval') => {
    if (!userId || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const reply = await command('update_block_preferences', { userId, ...args });
      if (!live.current) return;
      setPrefs(reply);
      after(reply);
    } catch (error) {
      console.error(what === 'preference' ? 'Failed to update preference:' : 'Failed to update sync interval:', errorText(error));
      showNotice(`Error updating ${what}: ${errorText(error)}`, 'error');
      void load();
    } finally {
      savingRef.current = false;
      if (live.current) setSaving(false);
    }
  };

  const value: AnchorBackupState = {
    prefs,
    loading,
    saving,
    texts,
    setText: (key, text) => setTexts((t) => ({ ...t, [key]: text })),
    toggle: (key, on) => {
      if (savingRef.current) return;
      setPrefs((p) => ({ ...p, [key]: on }));
      void save({ [ARG[key]]: on }, refreshChainStates, 'preference');
    },
    commitThreshold: (key) => {
      const value = committedThreshold(texts[key]);
      if (value === prefs[key]) return;
      void save(
        { [ARG[key]]: value },
        (reply) => {
          setTexts({ individual_anchor_threshold: String(reply.individual_anchor_threshold), group_anchor_threshold: String(reply.group_anchor_threshold) });
          refreshChainStates();
        },
        'preference',
      );
    },
    setInterval: (minutes) => {
      if (savingRef.current) return;
      setPrefs((p) => ({ ...p, auto_sync_ipfs_interval: minutes }));
      void save({ autoSyncIpfsInterval: minutes }, () => {}, 'sync interval');
    },
  };
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

function Check({ label, on, disabled, onChange }: { label: string; on: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="anchor-row">
      <span>{label}</span>
      <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function Threshold({ which, fallback }: { which: ThresholdKey; fallback: string }) {
  const { texts, saving, setText, commitThreshold } = useAnchorBackup();
  return (
    <label className="anchor-row">
      <span>Anchor every</span>
      <span>
        <input
          className="glass-input anchor-number"
          type="number"
          min="5"
          max="50"
          value={texts[which]}
          disabled={saving}
          onChange={(e) => setText(which, e.target.value)}
          onBlur={() => commitThreshold(which)}
        />{' '}
        blocks (~{messagesFor(texts[which], fallback)} msgs)
      </span>
    </label>
  );
}

export function AnchorBackupSection() {
  const { prefs, loading, saving, toggle, setInterval } = useAnchorBackup();
  if (loading) return <p className="text-tertiary">Loading...</p>;
  return (
    <div className="anchor-backup">
      <div className="anchor-box">
        <h4>⚓ Auto-Anchor</h4>
        <h5>Individual Chat</h5>
        <Check label="Auto-anchor enabled" on={prefs.individual_auto_anchor} disabled={saving} onChange={(on) => toggle('individual_auto_anchor', on)} />
        {prefs.individual_auto_anchor && <Threshold which="individual_anchor_threshold" fallback="10" />}
        <h5>Group Chat</h5>
        <Check label="Auto-anchor enabled" on={prefs.group_auto_anchor} disabled={saving} onChange={(on) => toggle('group_auto_anchor', on)} />
        {prefs.group_auto_anchor && <Threshold which="group_anchor_threshold" fallback="5" />}
      </div>
      <div className="anchor-box">
        <h4>☁️ IPFS Backup (Pinata)</h4>
        <Check label="After each anchor" on={prefs.auto_sync_ipfs_on_anchor} disabled={saving} onChange={(on) => toggle('auto_sync_ipfs_on_anchor', on)} />
        <p className="text-tertiary anchor-note">Upload to Pinata immediately after every auto-anchor (new CID replaces old)</p>
        <Check label="Periodic background sync" on={prefs.auto_sync_ipfs_periodic} disabled={saving} onChange={(on) => toggle('auto_sync_ipfs_periodic', on)} />
        <label className="anchor-row">
          <span>Sync every</span>
          <select
            className="glass-input"
            value={prefs.auto_sync_ipfs_interval}
            disabled={saving || !prefs.auto_sync_ipfs_periodic}
            onChange={(e) => setInterval(Number(e.target.value))}
          >
            {SYNC_INTERVALS.map((m) => (
              <option key={m} value={m}>
                {m} minutes
              </option>
            ))}
          </select>
        </label>
      </div>
    </div>
  );
}
