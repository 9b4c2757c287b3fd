import { describe, expect, it } from 'vitest';
import { buildDefaultSkills, coreToolIds, formatXP, skillCategories, skillDefinitions, toolEntry } from './skillTree';

describe('skill tree tables', () => {
  const list = buildDefaultSkills();

  it('has 8 suns, 40 planets and 93 moons with their defaults', () => {
    const count = (t: string) => list.filter((s) => s.nodeType === t);
    expect(list).toHaveLength(141);
    expect(count('sun').every((s) => s.unlocked && s.maxXP === 1000)).toBe(true);
    expect(count('sun')).toHaveLength(8);
    expect(count('planet').every((s) => !s.unlocked && s.maxXP === 500)).toBe(true);
    expect(count('planet')).toHaveLength(40);
    expect(count('moon').every((s) => !s.unlocked && s.maxXP === 250)).toBe(true);
    expect(count('moon')).toHaveLength(93);
    expect(list.every((s) => s.level === 0 && s.xp === 0 && s.tier === 'novice' && s.evidence.length === 0)).toBe(true);
    expect(skillCategories.map((c) => skillDefinitions[c.id].length)).toEqual([14, 16, 18, 19, 16, 16, 28, 14]);
  });

  it.each([
    [0, 'ai_reasoning', 'sun', 'AI Reasoning'],
    [1, 'pattern_recognition', 'planet', 'Pattern Recognition'],
    [2, 'trend_detection', 'moon', 'Trend Detection'],
    [14, 'social_intelligence', 'sun', 'Social Intelligence'],
    [48, 'creative_expression', 'sun', 'Creative Expression'],
    [67, 'memory_recall', 'sun', 'Memory & Recall'],
    [72, 'documentation', 'planet', 'Documentation'],
    [73, 'keyword_search_skill', 'moon', 'Keyword Search'],
    [140, 'cashtoken_operations', 'moon', 'CashToken Operations'],
  ])('record %i is %s (%s, "%s")', (index, id, nodeType, name) => {
    expect(list[index]).toMatchObject({ id, nodeType, name });
  });

  it('hangs every node from its own category, moons naming their planet as prerequisite', () => {
    const byId = new Map(list.map((s) => [s.id, s]));
    expect(byId.size).toBe(141);
    for (const s of list) {
      if (s.nodeType === 'sun') expect(s.parentSkill).toBeUndefined();
      if (s.nodeType === 'planet') expect([s.parentSkill, s.prerequisite]).toEqual([s.category, undefined]);
      if (s.nodeType === 'moon') {
        const planet = byId.get(s.parentSkill!)!;
        expect(planet.nodeType).toBe('planet');
        expect(planet.category).toBe(s.category);
        expect(s.prerequisite).toBe(s.parentSkill);
      }
    }
    expect(byId.get('root_cause_analysis')!.parentSkill).toBe('learning_from_failure');
    expect(byId.get('procedures')!.parentSkill).toBe('knowledge_storage');
  });

  it('grants tools as the tree says, none twice', () => {
    const tools = list.flatMap((s) => (s.toolCallReward ? [s.toolCallReward] : []));
    expect(new Set(tools).size).toBe(tools.length);
    const noTool = new Set(['ai_reasoning', 'social_intelligence', 'board_games']);
    for (const s of list) {
      const expected = s.nodeType !== 'moon' || !noTool.has(s.category);
      expect(s.toolCallReward !== undefined, s.id).toBe(expected);
    }
    expect(tools).toHaveLength(8 + 40 + 93 - (8 + 10 + 22));
    const granted = new Set(tools);
    expect(coreToolIds.filter((t) => !granted.has(t))).toEqual([
      'get_system_state', 'update_system_state', 'get_skill_tree', 'web_search', 'browse_url', 'process_document',
    ]);
    expect(toolEntry('nope')).toEqual({ name: 'nope', description: '', icon: '🔧' });
  });

  it('writes the keys of a record in order, leaving out absent optional ones', () => {
    const [sun] = list;
    const planet = list[1];
    const moonWithout = list.find((s) => s.id === 'trend_detection')!;
    const moonWith = list.find((s) => s.id === 'unit_tests')!;
    expect(Object.keys(JSON.parse(JSON.stringify(moonWith)))).toEqual([
      'id', 'name', 'description', 'category', 'nodeType', 'tier', 'level', 'xp', 'maxXP', 'unlocked',
      'prerequisite', 'parentSkill', 'toolCallReward', 'icon', 'evidence',
    ]);
    expect(JSON.stringify(sun)).not.toMatch(/parentSkill|prerequisite/);
    expect(JSON.stringify(planet)).not.toMatch(/prerequisite/);
    expect(JSON.stringify(moonWithout)).not.toMatch(/toolCallReward/);
  });

  it('gives fresh records on every call', () => {
    const again = buildDefaultSkills();
    expect(again).toEqual(list);
    again[0].xp = 5;
    again[0].evidence.push('b1');
    expect(buildDefaultSkills()[0]).toMatchObject({ xp: 0, evidence: [] });
  });

  it.each([
    [12, '12'], [12.46, '12.5'], [0.05, '0.1'], [12.04, '12'], [99.5, '99.5'], [2.25, '2.3'],
  ])('formatXP(%s) is %s', (x, text) => expect(formatXP(x)).toBe(text));
});
