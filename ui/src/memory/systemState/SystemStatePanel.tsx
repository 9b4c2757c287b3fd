import { useState } from 'react';
import '../memory.css';
import type { ActiveContext, ContextSettings, ShortTermMemory } from '../../shell/generated/commands';
import { isUnread, knownValue, readRecord, unreadAsEmpty, type Known } from '../../shell/readers';
import type { SectionSelection } from './contextTypes';
import { shownNum, type ReadNumber } from './sections/values';
import {
  capitalizeWords,
  DEFAULT_ACCENT,
  formatSats,
  modelModeLabel,
  moodEmoji,
  tokenGauge,
  type Tone,
} from './format';

export interface SystemStatePanelProps {
  /** The context preview's `active_context` as it came: the panel reads it, and hands each section's part on as it came. */
  data?: object | null;
  /** The preview's `short_term_memory` as it came. */
  shortTermMemory?: object | null;
  loading?: boolean;
  favoriteColor?: string;
  selectedSection?: string | null;
  onSectionSelect?: (selection: SectionSelection | null) => void;
}

interface Row {
  type: string;
  icon: string;
  title: string;
  badge?: string;
  badgeTone?: Tone;
  data: unknown;
  disabled?: boolean;
}

const member = (raw: object | null | undefined, key: string): unknown => (raw ? (raw as Record<string, unknown>)[key] : undefined);

/** A count's badge: "unknown" when it did not read, else the count and its noun. */
const countBadge = (n: ReadNumber, one: string, many: string): string => shownNum(n, (k) => `${k.toLocaleString()} ${k === 1 ? one : many}`);
const blocksBadge = (n: ReadNumber): string => countBadge(n, 'block', 'blocks');

/**
 * The rows of a context preview, in the panel's order; "memories" goes between Health and Session.
 * The badges are read from the preview (a count that did not read shows as unknown); each row's
 * data is the preview's part as it came, which the section's view reads and names what did not.
 */
export function panelRows(raw: object, rawStm: object | null | undefined): Row[] {
  const data: Known<ActiveContext> = readRecord('ActiveContext', raw).value;
  const stm: Known<ShortTermMemory> | null = rawStm ? readRecord('ShortTermMemory', rawStm).value : null;
  const part = (key: string) => member(raw, key);
  const rows: Row[] = [];
  const name = data.genesis_identity?.name || 'Velm';
  rows.push({ type: 'identity', icon: '🌟', title: 'Identity', data: part('genesis_identity') });
  rows.push({
    type: 'velm_profile',
    icon: '🪞',
    title: `${name}'s Profile`,
    badge: shownNum(data.velm_profile?.total_fields),
    data: part('velm_profile'),
  });
  rows.push({
    type: 'owner_info',
    icon: '👤',
    title: 'Owner Info',
    badge: shownNum(data.owner_info?.total_fields),
    data: part('owner_info'),
  });
  rows.push({
    type: 'stats',
    icon: '📊',
    title: 'Stats',
    badge: data.stats ? countBadge(data.stats.total_anchors, 'anchor', 'anchors') : undefined,
    data: part('stats'),
  });
  const settings = data.settings ? unreadAsEmpty<ContextSettings>(data.settings) : null;
  const mode = modelModeLabel(settings);
  const rawSettings = part('settings');
  rows.push({
    type: 'settings',
    icon: '⚙️',
    title: 'Settings',
    badge: mode,
    data: settings && typeof rawSettings === 'object' ? { ...rawSettings, model_mode: mode } : null,
  });
  // A preview without skill or relationship totals counts them as 0 rather than failing.
  rows.push({ type: 'skills', icon: '🎯', title: 'Skills', badge: `${shownNum(data.skills?.totals?.total_xp)} XP`, data: part('skills') });
  rows.push({
    type: 'relationships',
    icon: '👥',
    title: 'Relationships',
    badge: shownNum(data.relationships?.count),
    data: part('relationships'),
  });
  if (data.wallet) {
    const sats = data.wallet.balance_sats;
    rows.push({
      type: 'financial',
      icon: '💰',
      title: 'Financial',
      badge: isUnread(sats) ? 'unknown' : formatSats(sats),
      badgeTone: 'green',
      data: part('wallet'),
    });
  }
  rows.push({
    type: 'mood',
    icon: moodEmoji(data.mood?.current_mood),
    title: 'Mood',
    badge: data.mood ? capitalizeWords(data.mood.current_mood ?? 'neutral') : undefined,
    data: part('mood'),
    disabled: !data.mood,
  });
  rows.push({
    type: 'health',
    icon: '💚',
    title: 'Health',
    badge: data.health ? (data.health.overall_status ?? '') : undefined,
    badgeTone: data.health ? (data.health.overall_status === 'healthy' ? 'green' : 'yellow') : undefined,
    data: part('health'),
    disabled: !data.health,
  });
  const rawSession = part('session');
  rows.push({
    type: 'session',
    icon: '⚡',
    title: 'Session',
    badge: stm ? blocksBadge(stm.session?.count) : undefined,
    data: { ...(typeof rawSession === 'object' && rawSession !== null ? rawSession : {}), blocks: member(rawStm, 'session') },
  });
  if (stm) {
    rows.push({
      type: 'recalled',
      icon: '🔮',
      title: 'Recalled',
      badge: blocksBadge(stm.semantic_recalls?.count),
      data: member(rawStm, 'semantic_recalls'),
    });
    rows.push({
      type: 'history',
      icon: '📚',
      title: 'History',
      badge: blocksBadge(stm.recent_permanent?.count),
      data: member(rawStm, 'recent_permanent'),
    });
  }
  rows.push({
    type: 'chain',
    icon: '🔗',
    title: 'Chain',
    badge: data.chain ? blocksBadge(data.chain.total_blocks) : undefined,
    data: part('chain'),
  });
  return rows;
}

/** The "System State" card of the Blocks tab: a token gauge and one selectable row per section. */
export function SystemStatePanel({
  data,
  shortTermMemory,
  loading = false,
  favoriteColor = DEFAULT_ACCENT,
  selectedSection = null,
  onSectionSelect,
}: SystemStatePanelProps) {
  const [open, setOpen] = useState(false);
  if (loading) {
    return (
      <div className="system-state-panel loading" role="status">
        <span className="spinner" aria-hidden="true" />
        Loading context...
      </div>
    );
  }
  if (!data) return null;
  const tokens = shortTermMemory ? readRecord('ShortTermMemory', shortTermMemory).value : null;
  const gauge = tokenGauge(knownValue(tokens?.estimated_tokens), knownValue(tokens?.max_context_window));
  const rows = open ? panelRows(data, shortTermMemory) : [];
  return (
    <section className="system-state-panel" style={{ borderLeftColor: favoriteColor }} aria-label="System State">
      <button type="button" className="system-state-header" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        <span aria-hidden="true">🧬</span>
        <span className="system-state-title" style={{ color: favoriteColor }}>
          System State
        </span>
        {gauge && (
          <span className={`token-badge tone-${gauge.tone}`} title={gauge.tooltip} data-testid="token-badge">
            {gauge.text}
          </span>
        )}
        <span className="fold-mark">{open ? '▼' : '▶'}</span>
      </button>
      {open && (
        <ul className="system-state-rows">
          {rows.map((row) => {
            const selected = row.type === selectedSection;
            return (
              <li key={row.type}>
                {row.type === 'session' && <div className="system-state-divider">memories</div>}
                <button
                  type="button"
                  className={`system-state-row${selected ? ' selected' : ''}${row.disabled ? ' disabled' : ''}`}
                  aria-disabled={row.disabled || undefined}
                  aria-pressed={selected}
                  data-section={row.type}
                  onClick={() => {
                    if (row.disabled) return;
                    onSectionSelect?.(selected ? null : { type: row.type, data: row.data, title: row.title, icon: row.icon });
                  }}
                >
                  <span className="row-icon">{row.icon}</span>
                  <span className="row-title">{row.title}</span>
                  {row.badge !== undefined && (
                    <span className={`row-badge${row.badgeTone ? ` tone-${row.badgeTone}` : ''}`}>{row.badge}</span>
                  )}
                  <span className="row-mark">{selected ? '◀' : '▶'}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
