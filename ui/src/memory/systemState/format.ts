// The display rules of the System State panel and its section views: the token gauge, balances,
// mode and mood labels, skill, model and voice names, trust, relationship labels and model pools.
import { modelDisplayName } from '../../common/modelDisplayName';
import { featureApi } from '../../shell/featureApis';
import type { ContextRelationship, ContextSettings } from '../../shell/generated/commands';

export const DEFAULT_CONTEXT_WINDOW = 128000;
export const DEFAULT_ACCENT = '#00ff88';

export type Tone = 'green' | 'yellow' | 'red' | 'accent';

const upperFirst = (text: string): string => (text ? text[0].toUpperCase() + text.slice(1) : text);

/** Each blank-separated word with a capital first letter. */
export function capitalizeWords(text: string): string {
  return text
    .split(' ')
    .map((w) => upperFirst(w))
    .join(' ');
}

/** A fact or field key: underscores as spaces, words capitalised. */
export function keyLabel(key: string): string {
  return capitalizeWords(key.replace(/_/g, ' '));
}

/** Underscores shown as spaces (tool names). */
export function spaced(text: string): string {
  return text.replace(/_/g, ' ');
}

export function formatTokenCount(n: number): string {
  return n >= 1000 ? `~${(n / 1000).toFixed(1)}K` : `~${n}`;
}

export interface TokenGauge {
  tokens: number;
  window: number;
  percent: number;
  tone: Tone;
  text: string;
  tooltip: string;
}

/** The header badge's figures, or null when the preview names no tokens. */
export function tokenGauge(estimated: number | null | undefined, maxWindow: number | null | undefined): TokenGauge | null {
  const tokens = typeof estimated === 'number' && Number.isFinite(estimated) ? estimated : 0;
  if (tokens <= 0) return null;
  const window = typeof maxWindow === 'number' && maxWindow > 0 ? maxWindow : DEFAULT_CONTEXT_WINDOW;
  const percent = window > 0 ? (tokens / window) * 100 : 0;
  const tone: Tone = percent < 25 ? 'green' : percent < 60 ? 'yellow' : 'red';
  return {
    tokens,
    window,
    percent,
    tone,
    text: `${formatTokenCount(tokens)} tokens`,
    tooltip: `${percent.toFixed(1)}% of ${(window / 1000).toFixed(0)}K context window`,
  };
}

export function formatSats(sats: number | undefined | null): string {
  if (!sats) return '0 BCH';
  const bch = sats / 100000000;
  if (bch < 0.0001) return `${sats} sats`;
  return `${bch.toFixed(8)} BCH`;
}

export type ModeLabel = 'Revolver' | 'Autonomous' | 'Manual' | 'Auto';

export function modelModeLabel(settings: ContextSettings | undefined | null): ModeLabel {
  if (!settings) return 'Manual';
  const mode = typeof settings.model_mode === 'string' ? settings.model_mode.toLowerCase() : '';
  if (mode === 'revolver') return 'Revolver';
  if (mode === 'autonomous') return 'Autonomous';
  if (mode === 'manual') return 'Manual';
  if (settings.revolver_mode_enabled) return 'Revolver';
  if (settings.autonomous_mode_enabled) return 'Autonomous';
  if (settings.model_locked) return 'Manual';
  return 'Auto';
}

const MOOD_EMOJI: Record<string, string> = {
  happy: '😊',
  excited: '🤩',
  neutral: '😐',
  curious: '🤔',
  tired: '😴',
  stressed: '😰',
  sad: '😢',
  angry: '😠',
};

export function moodEmoji(mood: string | undefined | null): string {
  return MOOD_EMOJI[mood || 'neutral'] ?? '😐';
}

export function skillDisplayName(id: string | undefined | null): string {
  if (!id) return 'Unknown Skill';
  return featureApi('skill-names')?.(id) ?? keyLabel(id);
}

const CATEGORY_ICONS: Record<string, string> = {
  ai_reasoning: '🧠',
  social_intelligence: '🤝',
  technical_expertise: '💻',
  creative_expression: '🎨',
  knowledge_domains: '📚',
  security_privacy: '🛡️',
  games: '🎮',
};

export function categoryIcon(id: string | null | undefined): string {
  return (id && CATEGORY_ICONS[id]) || '⚡';
}

const TIER_ICONS: Record<string, string> = { sun: '☀️', planet: '🪐', moon: '🌙' };

export function tierIcon(tier: string | null | undefined): string {
  return (tier && TIER_ICONS[tier]) || '🌙';
}

const SPEECH_PROVIDERS: Record<string, string> = {
  openai: 'OpenAI',
  google: 'Google',
  gemini: 'Gemini',
  elevenlabs: 'ElevenLabs',
};

/**
 * The panel module's label of a model or voice text: the provider before the first colon,
 * looked up without regard to case, and the rest capitalised.
 */
export function modelLabel(text: string | undefined | null): string {
  if (!text) return 'None';
  const colon = text.indexOf(':');
  if (colon < 0) return upperFirst(text);
  const provider = text.slice(0, colon);
  const rest = text.slice(colon + 1);
  return `${SPEECH_PROVIDERS[provider.toLowerCase()] ?? upperFirst(provider)} - ${upperFirst(rest)}`;
}

/** A trust level or match score as a percent: values above 1 are already percents; never above 100. */
export function trustPercent(level: unknown): number {
  const t = typeof level === 'number' && Number.isFinite(level) ? level : 0;
  const percent = t > 1 ? Math.round(t) : Math.round(t * 100);
  return Math.min(100, percent);
}

export function trustTone(percent: number): Tone {
  return percent >= 80 ? 'green' : percent >= 60 ? 'accent' : 'yellow';
}

/** A recalled block's match: green from 0.8, accent from 0.6, yellow below. */
export function relevanceTone(score: number): Tone {
  return score >= 0.8 ? 'green' : score >= 0.6 ? 'accent' : 'yellow';
}

const STATUS_ICONS: Record<string, string> = {
  connected: '🤝',
  friend: '💚',
  close_friend: '💜',
  best_friend: '💛',
  blocked: '🚫',
};

export interface RelationshipLabel {
  id: string;
  kind: string;
  isOwner: boolean;
  icon: string;
  label: string;
  mark: string;
  status: string;
}

export function relationshipLabel(entry: ContextRelationship, userId: string): RelationshipLabel {
  const id = entry.entity_id || entry.name || '';
  const kind = entry.entity_type || (/^[0-9a-fA-F]{8}$/.test(id) ? 'velm' : 'human');
  const isOwner = Boolean(userId) && (id === userId || entry.name === userId);
  const name = entry.name || id;
  let icon: string;
  let label: string;
  let mark = '';
  if (kind === 'velm') {
    icon = '🤖';
    label = entry.name && entry.name !== id ? `${entry.name} (${id})` : id;
  } else if (isOwner) {
    icon = '👑';
    label = name;
    mark = '(owner)';
  } else {
    icon = '👤';
    label = name;
    mark = '(human)';
  }
  const status = entry.status ?? '';
  if (status && STATUS_ICONS[status]) icon = STATUS_ICONS[status];
  return { id, kind, isOwner, icon, label, mark, status: upperFirst(status) };
}

export const POOL_PROVIDERS: ReadonlyArray<{ id: string; label: string; color: string }> = [
  { id: 'openai', label: 'OpenAI', color: 'rose' },
  { id: 'anthropic', label: 'Anthropic', color: 'orange' },
  { id: 'google', label: 'Google', color: 'blue' },
  { id: 'venice', label: 'Venice', color: 'violet' },
  { id: 'deepseek', label: 'DeepSeek', color: 'cyan' },
  { id: 'xai', label: 'xAI', color: 'red' },
  { id: 'perplexity', label: 'Perplexity', color: 'lime' },
  { id: 'openrouter', label: 'OpenRouter', color: 'fuchsia' },
  { id: 'ollama', label: 'Ollama', color: 'slate' },
  { id: 'nanogpt', label: 'NanoGPT', color: 'amber' },
];

export interface PoolGroup {
  id: string;
  label: string;
  color: string;
  models: string[];
}

/** A model pool by provider, in the providers' order and "Other" last, models by display name. */
export function groupPool(pool: unknown[] | undefined | null): PoolGroup[] {
  const byProvider = new Map<string, string[]>();
  const other: string[] = [];
  for (const raw of pool ?? []) {
    if (typeof raw !== 'string') continue;
    const entry = raw.trim();
    if (!entry || /^\d+[bB]$/.test(entry)) continue;
    const colon = raw.indexOf(':');
    const provider = colon > 0 ? raw.slice(0, colon).toLowerCase() : '';
    if (colon > 0 && POOL_PROVIDERS.some((p) => p.id === provider)) {
      const list = byProvider.get(provider) ?? [];
      list.push(raw.slice(colon + 1));
      byProvider.set(provider, list);
    } else {
      other.push(raw);
    }
  }
  const groups: PoolGroup[] = [];
  for (const p of POOL_PROVIDERS) {
    const models = byProvider.get(p.id);
    if (models?.length) groups.push({ ...p, models: models.map(modelDisplayName) });
  }
  if (other.length) groups.push({ id: 'other', label: 'Other', color: 'gray', models: other.map(modelDisplayName) });
  return groups;
}

export const WAVEFORM_STYLES = [
  'Classic Bars',
  'Symmetric Bars',
  'Smooth Waveform',
  'Radial Spectrum',
  'Dot Matrix',
  'Polygon Morph',
  'Water Ripples',
  'Spectrum Rings',
  'VU Meters',
  'Avatar Glow',
  'Avatar Spectrum',
  'Avatar Cosmic',
];

export function waveformStyleName(style: number | null | undefined): string {
  const n = style ?? 1;
  return WAVEFORM_STYLES[n - 1] ?? `Style ${n}`;
}

export function colorThemeLabel(theme: string | null | undefined): string {
  return theme ? capitalizeWords(theme.replace(/-/g, ' ')) : 'Velm Color';
}

/** Block times: above 10^12 they are milliseconds, otherwise Unix seconds. */
export function blockTimeMs(value: number): number {
  return value > 1e12 ? value : value * 1000;
}

export function localDate(value: number): string {
  return new Date(blockTimeMs(value)).toLocaleDateString();
}

export function localDateTime(value: number): string {
  return new Date(blockTimeMs(value)).toLocaleString();
}

export const COUNTED_BLOCK_TYPES = ['GENESIS', 'MESSAGE', 'ACTION', 'SUMMARY', 'GAME'];

/** The block-type list of Stats and Chain: the five known types with a count above 0, in data order. */
export function blockTypeCounts(counts: Record<string, number> | undefined | null): Array<[string, number]> {
  return Object.entries(counts ?? {}).filter(
    ([type, n]) => COUNTED_BLOCK_TYPES.includes(type) && typeof n === 'number' && n > 0,
  );
}

/** "N block" or "N blocks". */
export function blocksText(n: number | undefined): string {
  const count = n ?? 0;
  return `${count.toLocaleString()} ${count === 1 ? 'block' : 'blocks'}`;
}
