// The load and save round of a settings section backed by one per-user configuration object of the
// backend (the decision and the recall configuration): the latest load wins, a reply that reports a
// failure is shown, and a failed save shows its error and loads the stored values again.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { replyError } from '../shell/useCommand';
import { useSettings } from '../shell/settingsSections';
import { expectedOf, readReply, readRecord, readShaped, unreadableText, type RecordShape, type Unreadable } from '../shell/readers';

/** What each setting of a section reads as, declared once beside its initial values. */
export type ConfigShape<T> = { readonly [K in keyof T]: 'number' | 'integer' | 'boolean' };

/**
 * A loaded configuration over the initial set, read key by key through the section's shape: a key
 * the backend's object lacks keeps its initial value; one whose stored value does not read as its
 * kind keeps the initial value in the controls but is named in `unreadable`, so that the screen
 * shows it as unknown, and nothing writes it unless the user changes it.
 */
export function mergeConfig<T extends object>(base: T, kinds: ConfigShape<T>, config: unknown): { config: T; unreadable: Unreadable[] } | null {
  if (!config || typeof config !== 'object' || Array.isArray(config)) return null;
  const shape: RecordShape = Object.fromEntries(Object.entries(kinds).map(([k, type]) => [k, { type: type as string, optional: true }]));
  const { value, unreadable } = readShaped(shape, config);
  // A stored null is no value of its kind either (only a key that is not there keeps the initial value unnamed).
  for (const [key, raw] of Object.entries(config)) {
    if (raw === null && key in kinds) unreadable.push({ key, value: raw, expected: expectedOf(kinds[key as keyof T]) });
  }
  const out: Record<string, unknown> = Object.fromEntries(Object.entries(base));
  for (const key of Object.keys(base)) {
    const read = value[key];
    if (read !== null && read !== undefined) out[key] = read;
  }
  return { config: out as T, unreadable };
}

/** The text of a load reply that reports a failure (one that says `success: false`), or null. */
export function loadRefusal(reply: unknown): string | null {
  const { value } = readRecord('UserConfigResponse', reply);
  if (value.success !== false) return null;
  return value.error ? value.error : 'The backend could not load this configuration.';
}

interface ConfigSectionOptions<T extends object> {
  loadCommand: 'get_decision_config' | 'get_memory_config';
  updateCommand: 'update_decision_config' | 'update_memory_config';
  defaults: T;
  /** What each setting reads as. */
  kinds: ConfigShape<T>;
  /** Words for the log lines: "Failed to load {what}:", "Failed to update {what}:". */
  what: string;
  /** Takes a loaded configuration (already laid over the defaults). */
  onLoaded(config: T): void;
}

export interface ConfigSection<T extends object> {
  userId: string | null;
  loading: boolean;
  /** A load the backend refused: its error text. */
  refused: string | null;
  /** The stored settings of the last load that did not read, each with its reason. */
  unknown: Partial<Record<keyof T, string>>;
  /** False once the section's provider is gone. */
  live: MutableRefObject<boolean>;
  /** Sends the changed keys; a failure shows its error and loads the stored values again. */
  update(changes: Partial<T>): Promise<void>;
}

/** The words a section shows for its stored settings that did not read, or null when all read. */
export function unknownSettingsText(unknown: Partial<Record<string, string>>): string | null {
  const reasons = Object.values(unknown).filter((r): r is string => !!r);
  if (reasons.length === 0) return null;
  return `Some stored settings could not be read and are shown as unknown; they stay as stored until you change them: ${reasons.join('; ')}`;
}

export function useConfigSection<T extends object>(options: ConfigSectionOptions<T>): ConfigSection<T> {
  const { showNotice } = useSettings();
  const userId = useAuthStore((s) => s.userId);
  const [loading, setLoading] = useState(true);
  const [refused, setRefused] = useState<string | null>(null);
  const [unknown, setUnknown] = useState<Partial<Record<keyof T, string>>>({});
  const seq = useRef(0);
  const live = useRef(true);
  const opts = useRef(options);
  opts.current = options;
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    if (!userId) return;
    const { loadCommand, defaults, kinds, what } = opts.current;
    const mine = ++seq.current;
    setLoading(true);
    try {
      const reply = await command(loadCommand, { userId });
      if (mine !== seq.current || !live.current) return;
      const read = readReply('UserConfigResponse', reply);
      const merged = read.success ? mergeConfig(defaults, kinds, read.value.config) : null;
      if (merged && merged.unreadable.length > 0) console.warn(`Part of ${what} could not be read:`, merged.unreadable.map(unreadableText).join('; '));
      if (merged) {
        setUnknown(Object.fromEntries(merged.unreadable.map((u) => [u.key, unreadableText(u)])) as Partial<Record<keyof T, string>>);
        opts.current.onLoaded(merged.config);
      }
      setRefused(loadRefusal(reply));
    } catch (error) {
      console.error(`Failed to load ${what}:`, error);
    } finally {
      if (mine === seq.current && live.current) setLoading(false);
    }
  }, [userId]);

  useEffect(() => {
    void load();
  }, [load]);

  const update = useCallback(
    async (changes: Partial<T>) => {
      if (!userId) return;
      const { updateCommand, what } = opts.current;
      try {
        const reply = await command(updateCommand, { userId, configJson: JSON.stringify(changes) });
        // A reply that reports a failure is shown like a failed call.
        const error = replyError(updateCommand, reply);
        if (error !== null) throw new Error(error);
      } catch (error) {
        console.error(`Failed to update ${what}:`, error);
        if (live.current) {
          showNotice(`Error updating config: ${errorText(error)}`, 'error');
          await load();
        }
      }
    },
    [userId, load, showNotice],
  );

  return { userId, loading, refused, unknown, live, update };
}
