// The celebrations of skill progress: the user's settings, four queues, and the one listener that
// turns the backend's XP and unlock reports into queued celebrations.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { isUnreadablePayload } from '../../shell/events';
import { readShaped, unreadableText, type RecordShape } from '../../shell/readers';
import { useShellEvent } from '../../shell/useShellEvent';
import { ProvideFeatureApi } from '../../shell/featureApis';
import type { CelebrationSettings } from './settingsApi';

export type { CelebrationSettings };

export const DEFAULT_CELEBRATION_SETTINGS: CelebrationSettings = {
  enabled: true,
  xpToasts: true,
  levelUpModals: true,
  unlockAnimations: true,
  confetti: true,
  sounds: true,
  reducedMotion: false,
};

export const CELEBRATION_SETTINGS_KEY = 'celebration_settings';
export const XP_TOAST_MS = 3000;
export const UNLOCK_CARD_MS = 5000;

interface Queued {
  id: string;
  timestamp: number;
}

export interface XPGainEvent {
  velmId: string;
  skillId: string;
  skillName: string;
  skillIcon: string;
  categoryColor: string;
  nodeType: string;
  xpAmount: number;
  newXP: number;
  maxXP: number;
  previousLevel: number;
  newLevel: number;
}

export interface LevelUpEvent {
  velmId: string;
  skillId: string;
  skillName: string;
  skillIcon: string;
  categoryColor: string;
  nodeType: string;
  newLevel: number;
  maxedOut: boolean;
}

export interface SkillUnlockEvent {
  velmId: string;
  skillId: string;
  skillName: string;
  skillIcon: string;
  categoryColor: string;
  nodeType: string;
  parentSkillName?: string;
}

export interface MilestoneEvent {
  icon: string;
  title: string;
  description: string;
}

export type Celebrated<T> = T & Queued;

export interface CelebrationApi {
  settings: CelebrationSettings;
  updateSettings(partial: Partial<CelebrationSettings>): void;
  xpGains: Celebrated<XPGainEvent>[];
  levelUps: Celebrated<LevelUpEvent>[];
  skillUnlocks: Celebrated<SkillUnlockEvent>[];
  milestones: Celebrated<MilestoneEvent>[];
  triggerXPGain(event: XPGainEvent): void;
  triggerLevelUp(event: LevelUpEvent): void;
  triggerSkillUnlock(event: SkillUnlockEvent): void;
  triggerMilestone(event: MilestoneEvent): void;
  dismissXPGain(id: string): void;
  dismissLevelUp(id: string): void;
  dismissSkillUnlock(id: string): void;
  dismissMilestone(id: string): void;
  dismissAll(): void;
}

const CelebrationContext = createContext<CelebrationApi | null>(null);

export function useCelebration(): CelebrationApi {
  const api = useContext(CelebrationContext);
  if (!api) throw new Error('useCelebration must be used within a CelebrationProvider');
  return api;
}

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function reducedMotionQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION) : null;
}

/** The stored settings laid over the defaults; the system's reduced-motion wish wins in memory. */
export function loadCelebrationSettings(): CelebrationSettings {
  let settings = { ...DEFAULT_CELEBRATION_SETTINGS };
  try {
    const stored = localStorage.getItem(CELEBRATION_SETTINGS_KEY);
    if (stored) {
      const parsed: unknown = JSON.parse(stored);
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) settings = { ...settings, ...(parsed as Partial<CelebrationSettings>) };
    }
  } catch {
    settings = { ...DEFAULT_CELEBRATION_SETTINGS };
  }
  if (reducedMotionQuery()?.matches) settings.reducedMotion = true;
  return settings;
}

/** What the backend says of a skill in a "chain-state-event" of type xp_gained or skill_unlocked. */
const SKILL_REPORT: RecordShape = {
  skill_id: { type: 'string', optional: true },
  skill_name: { type: 'string', optional: false },
  skill_icon: { type: 'string', optional: true },
  category_color: { type: 'string', optional: true },
  node_type: { type: 'string', optional: true },
  xp_amount: { type: 'number', optional: true },
  new_xp: { type: 'number', optional: true },
  max_xp: { type: 'number', optional: true },
  previous_level: { type: 'number', optional: true },
  new_level: { type: 'number', optional: true },
  leveled_up: { type: 'boolean', optional: true },
  maxed_out: { type: 'boolean', optional: true },
};
const XP_FIGURES = ['xp_amount', 'new_xp', 'max_xp', 'previous_level', 'new_level'] as const;
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

export function CelebrationProvider({ children }: { children?: ReactNode }) {
  const [settings, setSettings] = useState<CelebrationSettings>(loadCelebrationSettings);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const [xpGains, setXpGains] = useState<Celebrated<XPGainEvent>[]>([]);
  const [levelUps, setLevelUps] = useState<Celebrated<LevelUpEvent>[]>([]);
  const [skillUnlocks, setSkillUnlocks] = useState<Celebrated<SkillUnlockEvent>[]>([]);
  const [milestones, setMilestones] = useState<Celebrated<MilestoneEvent>[]>([]);
  const counter = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const query = reducedMotionQuery();
    if (!query) return;
    const follow = (e: MediaQueryListEvent) => setSettings((s) => ({ ...s, reducedMotion: e.matches }));
    query.addEventListener?.('change', follow);
    return () => query.removeEventListener?.('change', follow);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const updateSettings = useCallback((partial: Partial<CelebrationSettings>) => {
    const merged = { ...settingsRef.current, ...partial };
    settingsRef.current = merged;
    setSettings(merged);
    try {
      localStorage.setItem(CELEBRATION_SETTINGS_KEY, JSON.stringify(merged));
    } catch (error) {
      console.error('Failed to store celebration settings:', error);
    }
  }, []);

  // One enqueue for the four queues: a record whose switch is off is dropped; otherwise it is
  // appended with a fresh id and timestamp and, for the queues that clear themselves, taken out
  // again after its time (counted from queuing).
  const enqueue = useCallback(
    <T,>(switchOn: (s: CelebrationSettings) => boolean, setQueue: Dispatch<SetStateAction<Celebrated<T>[]>>, event: T, removeAfterMs?: number) => {
      const s = settingsRef.current;
      if (!s.enabled || !switchOn(s)) return;
      const now = Date.now();
      counter.current += 1;
      const record: Celebrated<T> = { ...event, id: `celebration_${counter.current}_${now}`, timestamp: now };
      setQueue((q) => [...q, record]);
      if (removeAfterMs === undefined) return;
      const t = setTimeout(() => {
        timers.current.delete(t);
        setQueue((q) => q.filter((r) => r.id !== record.id));
      }, removeAfterMs);
      timers.current.add(t);
    },
    [],
  );

  const triggerXPGain = useCallback((event: XPGainEvent) => enqueue((s) => s.xpToasts, setXpGains, event, XP_TOAST_MS), [enqueue]);
  const triggerLevelUp = useCallback((event: LevelUpEvent) => enqueue((s) => s.levelUpModals, setLevelUps, event), [enqueue]);
  const triggerSkillUnlock = useCallback(
    (event: SkillUnlockEvent) => enqueue((s) => s.unlockAnimations, setSkillUnlocks, event, UNLOCK_CARD_MS),
    [enqueue],
  );
  const triggerMilestone = useCallback((event: MilestoneEvent) => enqueue(() => true, setMilestones, event), [enqueue]);

  // One listener for the provider's life; the queues read the switches when an event comes.
  // A report that does not read is not celebrated: no toast tells of XP or a skill it cannot name.
  useShellEvent('chain-state-event', (event) => {
    if (isUnreadablePayload(event)) return;
    if (event.event_type !== 'xp_gained' && event.event_type !== 'skill_unlocked') return;
    const velmId = event.velm_id;
    const { value: p, unreadable } = readShaped(SKILL_REPORT, event.payload);
    const missing = unreadable.length > 0 || velmId === null || (event.event_type === 'xp_gained' && XP_FIGURES.some((k) => typeof p[k] !== 'number'));
    if (missing) {
      console.warn('A skill report could not be read, so it is not celebrated:', unreadable.map(unreadableText).join('; ') || 'a figure is missing');
      return;
    }
    const skill = {
      velmId,
      skillId: text(p.skill_id),
      skillName: text(p.skill_name),
      skillIcon: text(p.skill_icon),
      categoryColor: text(p.category_color),
      nodeType: text(p.node_type),
    };
    if (event.event_type === 'xp_gained') {
      const n = (k: (typeof XP_FIGURES)[number]) => p[k] as number;
      triggerXPGain({ ...skill, xpAmount: n('xp_amount'), newXP: n('new_xp'), maxXP: n('max_xp'), previousLevel: n('previous_level'), newLevel: n('new_level') });
      if (p.leveled_up === true) triggerLevelUp({ ...skill, newLevel: n('new_level'), maxedOut: p.maxed_out === true });
    } else {
      triggerSkillUnlock(skill);
    }
  });

  const api = useMemo<CelebrationApi>(
    () => ({
      settings,
      updateSettings,
      xpGains,
      levelUps,
      skillUnlocks,
      milestones,
      triggerXPGain,
      triggerLevelUp,
      triggerSkillUnlock,
      triggerMilestone,
      dismissXPGain: (id) => setXpGains((q) => q.filter((r) => r.id !== id)),
      dismissLevelUp: (id) => setLevelUps((q) => q.filter((r) => r.id !== id)),
      dismissSkillUnlock: (id) => setSkillUnlocks((q) => q.filter((r) => r.id !== id)),
      dismissMilestone: (id) => setMilestones((q) => q.filter((r) => r.id !== id)),
      dismissAll: () => {
        setXpGains([]);
        setLevelUps([]);
        setSkillUnlocks([]);
        setMilestones([]);
      },
    }),
    [settings, updateSettings, xpGains, levelUps, skillUnlocks, milestones, triggerXPGain, triggerLevelUp, triggerSkillUnlock, triggerMilestone],
  );

  const settingsApi = useMemo(() => ({ settings, updateSettings }), [settings, updateSettings]);
  return (
    <CelebrationContext.Provider value={api}>
      <ProvideFeatureApi name="celebration-settings" value={settingsApi}>
        {children}
      </ProvideFeatureApi>
    </CelebrationContext.Provider>
  );
}
