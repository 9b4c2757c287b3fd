// Texts and numbers shown on a relationship card, as pure functions of the record.
import { shortId } from '../common/velmLabels';
import type { Relationship, TraitScore, Velm } from '../shell/generated/commands';
import { WARNING_TRAITS } from './tables';
import { counted } from '../common/counted';

/** Rounds to the nearest whole number, halves upward. */
export function round(value: number): number {
  return Math.round(value);
}

/** The rounded mean of the values; 0 for none. */
export function average(values: number[]): number {
  return values.length === 0 ? 0 : round(values.reduce((a, b) => a + b, 0) / values.length);
}

export function cardKey(entityId: string, index: number): string {
  return `${entityId}-${index}`;
}

function matchedVelm(r: Relationship, velms: Velm[]): Velm | undefined {
  return velms.find((v) => v.velm_id === r.entity_id || (!!v.commitment && v.commitment === r.entity_id));
}

/** The name a card shows for the other party. */
export function displayName(r: Relationship, velms: Velm[]): string {
  if (r.entity_type === 'human') return r.entity_name || r.entity_id;
  const v = matchedVelm(r, velms);
  if (v) return `${v.name} (${shortId(v.velm_id)})`;
  if (r.entity_name) return `${r.entity_name} (${r.entity_id.slice(0, 8)}${r.entity_id.length > 8 ? '...' : ''})`;
  return r.entity_id.length > 12 ? `${r.entity_id.slice(0, 12)}...` : r.entity_id;
}

/** The other party's id whole (a card shows it shortened beside the name). */
export function wholeId(r: Relationship, velms: Velm[]): string {
  return matchedVelm(r, velms)?.velm_id ?? r.entity_id;
}

/** The name's colour: a matched velm's favourite colour, or null for the primary text colour. */
export function nameColor(r: Relationship, velms: Velm[]): string | null {
  if (r.entity_type !== 'velm') return null;
  return matchedVelm(r, velms)?.favorite_color || null;
}

/** Seconds since 1970 as the locale's date; "Never" when absent or 0. */
export function formatDate(seconds: number | null | undefined): string {
  return seconds ? new Date(seconds * 1000).toLocaleDateString() : 'Never';
}

/** How long ago the first contact was, in whole days, 30-day months and 12-month years. */
export function formatDuration(firstContact: number | null | undefined, nowSeconds: number): string {
  if (!firstContact) return 'N/A';
  const d = Math.floor((nowSeconds - firstContact) / 86400);
  if (d <= 0) return 'Today';
  if (d === 1) return '1 day';
  if (d < 30) return `${d} days`;
  const m = Math.floor(d / 30);
  if (m === 1) return '1 month';
  if (m < 12) return `${m} months`;
  const y = Math.floor(m / 12);
  return y === 1 ? '1 year' : `${y} years`;
}

/** A response time in seconds: 45s, 3m, 2h, 1d; "N/A" when absent or 0. */
export function formatResponseTime(seconds: number | null | undefined): string {
  if (!seconds) return 'N/A';
  if (seconds < 60) return `${round(seconds)}s`;
  if (seconds < 3600) return `${round(seconds / 60)}m`;
  if (seconds < 86400) return `${round(seconds / 3600)}h`;
  return `${round(seconds / 86400)}d`;
}

export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// ---- traits ----

export function traitLabel(name: string): string {
  return name.split('-').map(capitalize).join(' ');
}

export function isWarningTrait(name: string): boolean {
  return WARNING_TRAITS.includes(name);
}

/** The traits shown as badges: confident ones, or emerging ones of 40 and more; warnings first. */
export function badgeTraits(scores: Record<string, TraitScore>, maxDisplay: number, showEmerging: boolean): [string, TraitScore][] {
  const chosen = Object.entries(scores).filter(([, t]) => t.is_confident === true || (showEmerging && t.score >= 40));
  const warn = chosen.filter(([n]) => isWarningTrait(n));
  const rest = chosen.filter(([n]) => !isWarningTrait(n));
  const byScore = (a: [string, TraitScore], b: [string, TraitScore]) => b[1].score - a[1].score;
  return [...warn.sort(byScore), ...rest.sort(byScore)].slice(0, maxDisplay);
}

/** The number behind "+N more": every entry beyond maxDisplay, shown or not. */
export function moreCount(scores: Record<string, TraitScore>, maxDisplay: number): number {
  return Math.max(0, Object.keys(scores).length - maxDisplay);
}

export function traitOpacity(t: TraitScore): number {
  if (t.is_confident && t.score >= 75) return 1;
  return t.is_confident ? 0.9 : 0.6;
}

/** The badge's tooltip lines, joined by line breaks. */
export function traitTooltip(name: string, t: TraitScore, description: string | undefined): string {
  const lines = [description || name, `Confidence: ${round(t.score)}%`];
  if (t.evidence_count !== undefined && t.evidence_count !== null) lines.push(`Evidence: ${counted(t.evidence_count, 'evaluation')}`);
  lines.push(`First detected: ${t.first_detected ? new Date(t.first_detected * 1000).toLocaleDateString() : 'Unknown'}`);
  if ((t.volatility ?? 0) > 25) lines.push(`Volatility: ${round(t.volatility ?? 0)}% (inconsistent)`);
  lines.push(t.source === 'ai_direct' ? 'Source: AI detected' : t.source === 'both' ? 'Source: Metrics + AI' : 'Source: Metrics');
  return lines.join('\n');
}

/** The traits the card shows: those whose manual override is not false. */
export function visibleTraits(scores: Record<string, TraitScore>, overrides: Record<string, boolean>): Record<string, TraitScore> {
  return Object.fromEntries(Object.entries(scores).filter(([n]) => overrides[n] !== false));
}
