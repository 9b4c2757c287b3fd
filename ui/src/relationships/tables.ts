// The fixed tables of the relationship screens: statuses, metric groups, clearance profiles,
// owner-info fields and warning traits.
import type { ClearanceProfileData, Relationship } from '../shell/generated/commands';

export interface StatusInfo {
  status: string;
  label: string;
  icon: string;
  color: string;
}

export const RELATIONSHIP_STATUSES: StatusInfo[] = [
  { status: 'owner', label: 'Owner', icon: '👑', color: '#ffd700' },
  { status: 'best_friend', label: 'Best Friend', icon: '💖', color: '#ff69b4' },
  { status: 'close_friend', label: 'Close Friends', icon: '💕', color: '#ff1493' },
  { status: 'friend', label: 'Friends', icon: '💚', color: '#00ff88' },
  { status: 'acquaintance', label: 'Acquaintances', icon: '👋', color: '#ffaa00' },
  { status: 'stranger', label: 'Strangers', icon: '🤝', color: '#888888' },
  { status: 'unmet', label: 'Unmet', icon: '❓', color: '#666666' },
  { status: 'suspicious', label: 'Suspicious', icon: '🤨', color: '#ff8800' },
  { status: 'rival', label: 'Rivals', icon: '⚔️', color: '#ff6600' },
  { status: 'enemy', label: 'Enemies', icon: '💢', color: '#ff3333' },
  { status: 'blocked', label: 'Blocked', icon: '🚫', color: '#cc0000' },
];

export function statusIcon(status: string): string {
  return RELATIONSHIP_STATUSES.find((s) => s.status === status)?.icon ?? '🤝';
}

export interface Metric {
  key: string;
  label: string;
  value: number;
  color: string;
}

export interface MetricGroupInfo {
  id: string;
  title: string;
  icon: string;
  metrics: Metric[];
}

type MetricField = keyof Relationship & string;
const GROUPS: { id: string; title: string; icon: string; metrics: [MetricField, string, string][] }[] = [
  { id: 'coreTrust', title: 'Core Trust', icon: '🔒', metrics: [
    ['honesty', 'Honesty', '#2196F3'], ['reliability', 'Reliability', '#4CAF50'], ['support', 'Support', '#ff6347'],
    ['loyalty', 'Loyalty', '#dc143c'], ['respect', 'Respect', '#ba55d3']] },
  { id: 'emotionalBond', title: 'Emotional Bond', icon: '💖', metrics: [
    ['friendship', 'Friendship', '#ff69b4'], ['affection', 'Affection', '#ff1493'], ['warmth', 'Warmth', '#ffa07a'],
    ['understanding', 'Understanding', '#ff8c69']] },
  { id: 'personalGrowth', title: 'Personal Growth', icon: '🌱', metrics: [
    ['admiration', 'Admiration', '#ffd700'], ['empowerment', 'Empowerment', '#32cd32'], ['openness', 'Openness', '#87ceeb'],
    ['patience', 'Patience', '#9370db']] },
  { id: 'connectionQuality', title: 'Connection Quality', icon: '✨', metrics: [
    ['engagement', 'Engagement', '#00bcd4'], ['depth', 'Depth', '#3f51b5'], ['humor', 'Humor', '#ffeb3b'],
    ['compatibility', 'Compatibility', '#20b2aa'], ['responsiveness', 'Responsiveness', '#00ff7f'], ['expertise', 'Expertise', '#9C27B0']] },
  { id: 'negativeDynamics', title: 'Negative Dynamics', icon: '⚠️', metrics: [
    ['antagonism', 'Antagonism', '#dc143c'], ['resentment', 'Resentment', '#b22222'], ['annoyance', 'Annoyance', '#ff6347'],
    ['distrust', 'Distrust', '#8b0000'], ['rivalry', 'Rivalry', '#daa520'], ['tension', 'Tension', '#ff4500'],
    ['condescension', 'Condescension', '#cd5c5c'], ['manipulation', 'Manipulation', '#8b0000'],
    ['dismissiveness', 'Dismissiveness', '#ff6347'], ['betrayal', 'Betrayal', '#800000']] },
];

/** The five metric groups of one relationship; Negative Dynamics lists only its metrics above 0. */
export function metricGroups(r: Relationship): MetricGroupInfo[] {
  return GROUPS.map((g) => ({
    id: g.id,
    title: g.title,
    icon: g.icon,
    metrics: g.metrics
      .map(([key, label, color]) => ({ key, label, color, value: Number(r[key]) || 0 }))
      .filter((m) => g.id !== 'negativeDynamics' || m.value > 0),
  }));
}

export const CLEARANCE_PROFILE_ORDER = ['none', 'public', 'professional', 'social', 'trusted', 'inner_circle', 'family'] as const;

function profile(name: string, level: number, description: string, categories: string[], fields: string[], excluded_fields: string[], icon: string, color: string): ClearanceProfileData {
  return { name, level, description, categories, fields, excluded_fields, icon, color };
}

export const DEFAULT_CLEARANCE_PROFILES: Record<string, ClearanceProfileData> = {
  none: profile('none', 0, 'No access to owner information', [], [], ['*'], '🚫', '#666666'),
  public: profile('public', 1, 'Name and occupation only', ['standard'], ['name', 'nickname', 'occupation'], [], '🌐', '#888888'),
  professional: profile('professional', 2, 'Work-related information', ['standard'], ['name', 'nickname', 'occupation', 'employer', 'job_title'], ['home_address', 'personal_phone'], '💼', '#4a90e2'),
  social: profile('social', 3, 'Social and casual information', ['standard', 'social'], ['name', 'nickname', 'occupation', 'hobbies', 'interests'], ['financial'], '🎉', '#f5a623'),
  trusted: profile('trusted', 4, 'Extended personal details', ['standard', 'social', 'personal'], [], ['financial', 'medical'], '🤝', '#7ed321'),
  inner_circle: profile('inner_circle', 5, 'Nearly full access', ['standard', 'social', 'personal', 'sensitive'], [], ['passwords'], '💚', '#50e3c2'),
  family: profile('family', 6, 'Complete access to all information', ['*'], ['*'], [], '❤️', '#e91e63'),
};

/** The built-in profiles overlaid by the backend's: a backend entry replaces the one of its name. */
export function overlayProfiles(backend: Record<string, ClearanceProfileData> | null | undefined): Record<string, ClearanceProfileData> {
  return { ...DEFAULT_CLEARANCE_PROFILES, ...(backend ?? {}) };
}

const CLEARANCE_LABELS: Record<string, string> = {
  none: 'None', public: 'Minimal', professional: 'Limited', social: 'Standard', trusted: 'Extended', inner_circle: 'Full', family: 'Complete',
};

export function clearanceLabel(id: string): string {
  return CLEARANCE_LABELS[id] ?? id.charAt(0).toUpperCase() + id.slice(1);
}

const CHIP_COLORS: Record<string, string> = {
  family: '#ec4899', inner_circle: '#22c55e', trusted: '#10b981', social: '#eab308', professional: '#3b82f6', public: '#9ca3af',
};

/** The chip colour of a profile; `dim` for none and any name outside the table. */
export function clearanceChipColor(id: string): { color: string; dim: boolean } {
  const color = CHIP_COLORS[id];
  return color ? { color, dim: false } : { color: '#6b7280', dim: true };
}

export const OWNER_INFO_FIELDS: { key: string; label: string; category: string }[] = [
  { key: 'name', label: 'Full Name', category: 'standard' },
  { key: 'nickname', label: 'Nickname', category: 'standard' },
  { key: 'occupation', label: 'Occupation', category: 'standard' },
  { key: 'employer', label: 'Employer', category: 'standard' },
  { key: 'email', label: 'Email', category: 'standard' },
  { key: 'phone', label: 'Phone', category: 'standard' },
  { key: 'address', label: 'Address', category: 'standard' },
  { key: 'birthday', label: 'Birthday', category: 'dates' },
  { key: 'anniversary', label: 'Anniversary', category: 'dates' },
  { key: 'hobbies', label: 'Hobbies', category: 'preferences' },
  { key: 'favorites', label: 'Favorites', category: 'preferences' },
  { key: 'medical', label: 'Medical Info', category: 'medical' },
];

export const WARNING_TRAITS = [
  'manipulative', 'gaslighting', 'toxic', 'narcissistic', 'passive-aggressive', 'controlling', 'two-faced', 'deceptive',
  'disloyal', 'love-bombing', 'ghosting', 'breadcrumbing', 'jealous', 'petty', 'condescending', 'antagonistic',
];
