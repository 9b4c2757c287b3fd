import { describe, expect, it } from 'vitest';
import type { TraitScore } from '../shell/generated/commands';
import { velm } from '../test/fixtures';
import { average, badgeTraits, displayName, formatDuration, formatResponseTime, moreCount, nameColor, traitLabel, traitOpacity, traitTooltip, visibleTraits } from './format';
import { relationship } from './testing';
import { clearanceLabel, metricGroups, overlayProfiles, statusIcon } from './tables';

const NOW = 1_800_000_000;
const DAY = 86400;

describe('card formats', () => {
  it.each([
    [null, 'N/A'],
    [0, 'N/A'],
    [NOW - 3600, 'Today'],
    [NOW - DAY, '1 day'],
    [NOW - 10 * DAY, '10 days'],
    [NOW - 29 * DAY, '29 days'],
    [NOW - 30 * DAY, '1 month'],
    [NOW - 45 * DAY, '1 month'],
    [NOW - 359 * DAY, '11 months'],
    [NOW - 360 * DAY, '1 year'],
    [NOW - 400 * DAY, '1 year'],
    [NOW - 800 * DAY, '2 years'],
  ])('first contact %s is %s ago in 30-day months', (first, text) => {
    expect(formatDuration(first, NOW)).toBe(text);
  });

  it.each([
    [undefined, 'N/A'], [0, 'N/A'], [45, '45s'], [59.6, '60s'], [90, '2m'], [180, '3m'], [7200, '2h'], [86400, '1d'], [200000, '2d'],
  ])('response time %s shows %s', (s, text) => {
    expect(formatResponseTime(s)).toBe(text);
  });

  it.each([
    [[10, 20, 35], 22],
    [[0.4], 0],
    [[62.5], 63],
    [[], 0],
  ])('the average of %j is %i', (values, avg) => {
    expect(average(values)).toBe(avg);
  });

  it.each([
    ['a human with a name', relationship('h-1', { entity_type: 'human', entity_name: 'Ada' }), 'Ada'],
    ['a human without a name', relationship('h-1', { entity_type: 'human' }), 'h-1'],
    ['a loaded velm by id', relationship('nova-123456789', {}), 'Nova (nova-123...)'],
    ['a loaded velm by commitment', relationship('c0ffee', { entity_name: 'x' }), 'Nova (nova-123...)'],
    ['a named stranger with a long id', relationship('abcdefghijk', { entity_name: 'Zed' }), 'Zed (abcdefgh...)'],
    ['a named stranger with a short id', relationship('abcdefgh', { entity_name: 'Zed' }), 'Zed (abcdefgh)'],
    ['a nameless 20-character id', relationship('01234567890123456789'), '012345678901...'],
  ])('the name of %s', (_, r, text) => {
    expect(displayName(r, [velm('nova-123456789', { name: 'Nova', commitment: 'c0ffee' })])).toBe(text);
  });

  it('colours only a matched velm by its favourite colour', () => {
    const velms = [velm('v1', { favorite_color: '#123456' })];
    expect(nameColor(relationship('v1'), velms)).toBe('#123456');
    expect(nameColor(relationship('v1', { entity_type: 'human' }), velms)).toBeNull();
    expect(nameColor(relationship('v2'), velms)).toBeNull();
  });

  it('shows a status outside the table with the handshake', () => {
    expect(statusIcon('owner')).toBe('👑');
    expect(statusIcon('mystery')).toBe('🤝');
  });

  it('lists Negative Dynamics only with its metrics above 0', () => {
    expect(metricGroups(relationship('a')).find((g) => g.id === 'negativeDynamics')!.metrics).toEqual([]);
    const g = metricGroups(relationship('a', { rivalry: 5 })).find((x) => x.id === 'negativeDynamics')!;
    expect(g.metrics).toEqual([{ key: 'rivalry', label: 'Rivalry', color: '#daa520', value: 5 }]);
    expect(metricGroups(relationship('a')).map((x) => x.metrics.length)).toEqual([5, 4, 4, 6, 0]);
  });

  it('overlays the backend profiles on the built-in table', () => {
    const social = { name: 'social', level: 3, description: 'Ours', categories: [], fields: [], excluded_fields: [], icon: '🥳', color: '#fff' };
    const map = overlayProfiles({ social, custom: { ...social, name: 'custom' } });
    expect(map.social.icon).toBe('🥳');
    expect(map.public.icon).toBe('🌐');
    expect(clearanceLabel('social')).toBe('Standard');
    expect(clearanceLabel('custom')).toBe('Custom');
  });
});

const t = (score: number, is_confident: boolean, extra: Partial<TraitScore> = {}): TraitScore => ({ score, is_confident, ...extra });

describe('trait badges', () => {
  it('puts warning traits first, then by score, and counts "+N more" over every entry', () => {
    const scores = {
      kind: t(90, true),
      honest: t(80, true),
      petty: t(45, false),
      toxic: t(70, true),
      calm: t(39, false),
      warm: t(60, true),
      funny: t(50, true),
      loyal: t(85, true),
      brave: t(55, true),
    };
    expect(badgeTraits(scores, 6, true).map(([n]) => n)).toEqual(['toxic', 'petty', 'kind', 'loyal', 'honest', 'warm']);
    expect(moreCount(scores, 6)).toBe(3);
    expect(badgeTraits(scores, 8, false).map(([n]) => n)).not.toContain('petty');
  });

  it('selects emerging traits from 40 and counts dropped ones too', () => {
    const scores: Record<string, TraitScore> = Object.fromEntries(
      [...'abc'].map((n) => [n, t(50, true)]).concat([...'defghij'].map((n) => [n, t(39.9, false)])),
    );
    expect(badgeTraits(scores, 6, true)).toHaveLength(3);
    expect(moreCount(scores, 6)).toBe(4);
    expect(badgeTraits({ x: t(40, false) }, 6, true)).toHaveLength(1);
  });

  it.each([
    [t(75, true), 1], [t(74.6, true), 0.9], [t(99, false), 0.6],
  ])('opacity of %j is %d', (score, opacity) => {
    expect(traitOpacity(score)).toBe(opacity);
  });

  it('writes the tooltip lines in order, leaving out the empty ones', () => {
    expect(traitTooltip('two-faced', t(74.6, true, { evidence_count: 3, volatility: 25, source: 'both' }), undefined)).toBe(
      'two-faced\nConfidence: 75%\nEvidence: 3 evaluations\nFirst detected: Unknown\nSource: Metrics + AI',
    );
    expect(traitTooltip('x', t(10, true, { volatility: 30.4, source: 'ai_direct' }), 'Desc').split('\n')).toEqual([
      'Desc', 'Confidence: 10%', 'First detected: Unknown', 'Volatility: 30% (inconsistent)', 'Source: AI detected',
    ]);
    expect(traitLabel('passive-aggressive')).toBe('Passive Aggressive');
  });

  it('hides a trait whose override is false', () => {
    expect(Object.keys(visibleTraits({ a: t(1, true), b: t(1, true), c: t(1, true) }, { a: false, b: true }))).toEqual(['b', 'c']);
  });
});
