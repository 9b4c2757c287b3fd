import { useState } from 'react';
import '../memory.css';
import type { ActiveContext, ShortTermMemory } from '../../shell/generated/commands';
import type { SectionSelection } from './contextTypes';
import {
  blocksText,
  capitalizeWords,
  DEFAULT_ACCENT,
  formatSats,
  modelModeLabel,
  moodEmoji,
  tokenGauge,
  type Tone,
} from './format';

export interface SystemStatePanelProps {
  data?: ActiveContext | null;
  shortTermMemory?: ShortTermMemory | null;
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

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The rows of a context preview, in the panel's order; "memories" goes between Health and Session. */
export function panelRows(data: ActiveContext, stm: ShortTermMemory | null | undefined): Row[] {
  const rows: Row[] = [];
  const name = data.genesis_identity?.name || 'Velm';
  rows.push({ type: 'identity', icon: '🌟', title: 'Identity', data: data.genesis_identity });
  rows.push({
    type: 'velm_profile',
    icon: '🪞',
    title: `${name}'s Profile`,
    badge: String(num(data.velm_profile?.total_fields)),
    data: data.velm_profile,
  });
  rows.push({
    type: 'owner_info',
    icon: '👤',
    title: 'Owner Info',
    badge: String(num(data.owner_info?.total_fields)),
    data: data.owner_info,
  });
  const anchors = num(data.stats?.total_anchors);
  rows.push({
    type: 'stats',
    icon: '📊',
    title: 'Stats',
    badge: data.stats ? `${anchors} ${anchors === 1 ? 'anchor' : 'anchors'}` : undefined,
    data: data.stats,
  });
  const mode = modelModeLabel(data.settings);
  rows.push({
    type: 'settings',
    icon: '⚙️',
    title: 'Settings',
    badge: mode,
    data: data.settings ? { ...data.settings, model_mode: mode } : null,
  });
  // A preview without skill or relationship totals counts them as 0 rather than failing.
  rows.push({ type: 'skills', icon: '🎯', title: 'Skills', badge: `${num(data.skills?.totals?.total_xp)} XP`, data: data.skills });
  rows.push({
    type: 'relationships',
    icon: '👥',
    title: 'Relationships',
    badge: String(num(data.relationships?.count)),
    data: data.relationships,
  });
  if (data.wallet) {
    rows.push({
      type: 'financial',
      icon: '💰',
      title: 'Financial',
      badge: formatSats(data.wallet.balance_sats),
      badgeTone: 'green',
      data: data.wallet,
    });
  }
  rows.push({
    type: 'mood',
    icon: moodEmoji(data.mood?.current_mood),
    title: 'Mood',
    badge: data.mood ? capitalizeWords(data.mood.current_mood ?? 'neutral') : undefined,
    data: data.mood,
    disabled: !data.mood,
  });
  rows.push({
    type: 'health',
    icon: '💚',
    title: 'Health',
    badge: data.health ? (data.health.overall_status ?? '') : undefined,
    badgeTone: data.health ? (data.health.overall_status === 'healthy' ? 'green' : 'yellow') : undefined,
    data: data.health,
    disabled: !data.health,
  });
  rows.push({
    type: 'session',
    icon: '⚡',
    title: 'Session',
    badge: stm ? blocksText(num(stm.session?.count)) : undefined,
    data: { ...(data.session ?? {}), blocks: stm?.session },
  });
  if (stm) {
    rows.push({
      type: 'recalled',
      icon: '🔮',
      title: 'Recalled',
      badge: blocksText(num(stm.semantic_recalls?.count)),
      data: stm.semantic_recalls,
    });
    rows.push({
      type: 'history',
      icon: '📚',
      title: 'History',
      badge: blocksText(num(stm.recent_permanent?.count)),
      data: stm.recent_permanent,
    });
  }
  rows.push({
    type: 'chain',
    icon: '🔗',
    title: 'Chain',
    badge: data.chain ? blocksText(num(data.chain.total_blocks)) : undefined,
    data: data.chain,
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
  const gauge = tokenGauge(shortTermMemory?.estimated_tokens, shortTermMemory?.max_context_window);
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
