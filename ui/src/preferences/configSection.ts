// The load and save round of a settings section backed by one per-user configuration object of the
// backend (the decision and the recall configuration): the latest load wins, a reply that reports a
// failure is shown, and a failed save shows its error and loads the stored values again.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { replyError } from '../shell/useCommand';
import { useSettings } from '../shell/settingsSections';
import { expectedOf, readReply, readRecord, unreadableText, type Unreadable } from '../shell/readers';

const finite = (v: unknown) => typeof v !== 'number' || Number.isFinite(v);

/**
 * A loaded configuration over the initial set, read key by key against it: a key the backend's
 * object lacks keeps its value, and so does one whose value is not of the initial value's kind
 * (a text where a number is, a number that is not finite); those are named in `unreadable`.
 */
export function mergeConfig<T extends object>(base: T, config: unknown): { config: T; unreadable: Unreadable[] } | null {
  if (!config || typeof config !== 'object' || Array.isArray(config)) return null;
  const given = config as Record<string, unknown>;
  const out: Record<string, unknown> = Object.fromEntries(Object.entries(base));
  const unreadable: Unreadable[] = [];
  for (const [key, initial] of Object.entries(base)) {
    if (!(key in given)) continue;
    const value = given[key];
    const sameKind = initial === null || (value !== null && typeof value === typeof initial && Array.isArray(value) === Array.isArray(initial) && finite(value));
    if (sameKind) out[key] = value;
    else unreadable.push({ key, value, expected: expectedOf(typeof initial === 'number' ? 'number' : typeof initial) });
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
  /** False once the section's provider is gone. */
  live: MutableRefObject<boolean>;
  /** Sends the changed keys; a failure shows its error and loads the stored values again. */
  update(changes: Partial<T>): Promise<void>;
}

export function useConfigSection<T extends object>(options: ConfigSectionOptions<T>): ConfigSection<T> {
  const { showNotice } = useSettings();
  const userId = useAuthStore((s) => s.userId);
  const [loading, setLoading] = useState(true);
  const [refused, setRefused] = useState<string | null>(null);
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
    const { loadCommand, defaults, what } = opts.current;
    const mine = ++seq.current;
    setLoading(true);
    try {
      const reply = await command(loadCommand, { userId });
      if (mine !== seq.current || !live.current) return;
      const read = readReply('UserConfigResponse', reply);
      const merged = read.success ? mergeConfig(defaults, read.value.config) : null;
      if (merged && merged.unreadable.length > 0) console.warn(`Part of ${what} could not be read:`, merged.unreadable.map(unreadableText).join('; '));
      if (merged) opts.current.onLoaded(merged.config);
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

  return { userId, loading, refused, live, update };
}
