import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import type { Velm } from '../shell/generated/commands';
import { velm } from '../test/fixtures';
import { filterSkills, gridRows, type GridFilters } from './skills/grid';
import { layoutSkillTree } from './skills/layout';
import { buildDefaultSkills, type SkillRecord } from './skills/skillTree';
import { avatarSource, SkillsTab } from './SkillsTab';

// The canvas itself is the graph library's; these tests read what the tab hands it.
interface MapProps {
  nodes: unknown[];
  current?: string | null;
  moves?: number;
  avatarPresses?: number;
  side: (minimap: ReactNode) => ReactNode;
  children?: ReactNode;
}
const mapProps: MapProps[] = [];
vi.mock('./skills/StarMap', () => ({
  default: (props: MapProps) => {
    mapProps.push(props);
    return (
      <>
        {props.side(null)}
        {props.children}
        <div data-testid="star-map">{props.nodes.length} nodes</div>
      </>
    );
  },
}));

const NOVA = velm('nova');
const ORION = velm('orion');

function setup(config: FakeBridgeConfig, shown: Velm | null = NOVA) {
  mapProps.length = 0;
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const view = render(<SkillsTab velms={[NOVA, ORION]} velm={shown} />);
  return { fake, view };
}

const savedList = (fake: ReturnType<typeof installFakeBridge>) =>
  fake.callsOf('save_velm_skills').map((c) => JSON.parse(c.args.skillsJson as string) as { skills: SkillRecord[]; last_updated: string });

describe('skills tab loading', () => {
  it.each([
    ['no list', { success: true, skills: null }],
    ['an empty list', { success: true, skills: [] }],
  ])('stores and shows the default list after a success with %s', async (_, result) => {
    const { fake } = setup({ replies: { get_velm_skills: { result }, save_velm_skills: { result: { success: true } } } });
    await screen.findByText('142 nodes');
    const saved = savedList(fake);
    expect(saved).toHaveLength(1);
    expect(saved[0].skills).toEqual(buildDefaultSkills());
    expect(saved[0].last_updated).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Object.keys(saved[0])).toEqual(['skills', 'last_updated']);
    expect(fake.callsOf('save_velm_skills')[0].args).toMatchObject({ userId: 'ada', velmId: 'nova' });
  });

  it.each([
    ['xp', 'lots'],
    ['level', { n: 2 }],
    ['unlocked', 'yes'],
    ['id', 7],
  ])('leaves out a skill whose %s does not read, names it, shows the rest and writes nothing back', async (key, mistyped) => {
    const skills: unknown[] = buildDefaultSkills().map((s) => ({ ...s, unlocked: false }));
    skills[1] = { ...(skills[1] as object), [key]: mistyped };
    const { fake } = setup({ replies: { get_velm_skills: { result: { success: true, skills } }, save_velm_skills: { result: { success: true } } } });
    const notice = await screen.findByRole('alert');
    expect(notice.textContent).toContain(`skills[1].${key}: ${JSON.stringify(mistyped)}`);
    const drawn = Number((await screen.findByText(/^\d+ nodes$/)).textContent!.split(' ')[0]);
    expect(drawn).toBeGreaterThan(100);
    expect(drawn).toBeLessThan(142);
    expect(document.body.textContent).not.toContain('NaN');
    expect(fake.callsOf('save_velm_skills')).toHaveLength(0);
  });

  it('shows the defaults and the error, but stores nothing, on success false', async () => {
    const { fake } = setup({ replies: { get_velm_skills: { result: { success: false, error: 'store busy' } } } });
    await screen.findByText('Skills could not be loaded: store busy');
    expect(screen.getByText('142 nodes')).toBeTruthy();
    expect(fake.callsOf('save_velm_skills')).toHaveLength(0);
  });

  it('shows the defaults and stores nothing when the call fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { fake } = setup({ replies: { get_velm_skills: { error: 'Sidecar not ready' } } });
    await screen.findByText('142 nodes');
    expect(log).toHaveBeenCalledWith('Failed to load skills:', 'Sidecar not ready');
    expect(fake.callsOf('save_velm_skills')).toHaveLength(0);
  });

  it('unlocks a locked sun and stores the whole list once; a stored list is saved no more', async () => {
    const stored = buildDefaultSkills();
    stored[14] = { ...stored[14], unlocked: false, xp: 7 };
    const { fake, view } = setup({ replies: { get_velm_skills: { result: { success: true, skills: stored } }, save_velm_skills: { result: { success: true } } } });
    await waitFor(() => expect(fake.callsOf('save_velm_skills')).toHaveLength(1));
    const [doc] = savedList(fake);
    expect(doc.skills[14]).toEqual({ ...stored[14], unlocked: true });
    expect(Object.keys(doc.skills[14])).toEqual(Object.keys(stored[14]));
    expect(doc.skills.filter((s, i) => s !== stored[i] && JSON.stringify(s) !== JSON.stringify(stored[i]))).toHaveLength(1);
    fake.setReply('get_velm_skills', { result: { success: true, skills: doc.skills } });
    view.rerender(<SkillsTab velms={[NOVA, ORION]} velm={ORION} />);
    await waitFor(() => expect(fake.callsOf('get_velm_skills')).toHaveLength(2));
    await act(async () => undefined);
    expect(fake.callsOf('save_velm_skills')).toHaveLength(1);
  });

  it('drops the late reply of a velm that is no longer selected', async () => {
    let answerNova: (v: unknown) => void = () => undefined;
    const novaList = buildDefaultSkills().slice(0, 14);
    const { fake, view } = setup({
      handlers: {
        get_velm_skills: (args) =>
          args.velmId === 'nova' ? new Promise((ok) => (answerNova = ok)) : { success: true, skills: buildDefaultSkills() },
      },
    });
    view.rerender(<SkillsTab velms={[NOVA, ORION]} velm={ORION} />);
    await screen.findByText('142 nodes');
    await act(async () => answerNova({ success: true, skills: novaList }));
    expect(screen.getByText('142 nodes')).toBeTruthy();
    expect(fake.callsOf('save_velm_skills')).toHaveLength(0);
  });

  it('reloads after an unlock, lays the map out anew and keeps the panel on the skill', async () => {
    // One branch keeps the grid small.
    const before = buildDefaultSkills().slice(0, 14).map((s) => (s.id === 'ai_reasoning' ? { ...s, xp: 120 } : s));
    const after = before.map((s) => (s.id === 'pattern_recognition' ? { ...s, unlocked: true, level: 3 } : s));
    const { fake } = setup({
      replies: {
        get_velm_skills: [{ result: { success: true, skills: before } }, { result: { success: true, skills: after } }],
        unlock_skill: { result: { success: true } },
      },
    });
    await screen.findByText('15 nodes');
    fireEvent.click(screen.getByText('📋 Grid View'));
    fireEvent.click(document.querySelector('[data-skill-id="pattern_recognition"]')!);
    fireEvent.click(screen.getByRole('button', { name: '🔓 Unlock This Skill' }));
    await screen.findByText('✅ Unlocked');
    expect(fake.callsOf('get_velm_skills')).toHaveLength(2);
    expect(fake.callsOf('save_velm_skills')).toHaveLength(0);
    expect(screen.getByRole('complementary', { name: 'Skill details' }).textContent).toContain('Pattern Recognition');
    fireEvent.click(screen.getByText('🌳 Tree View'));
    const laidOut = mapProps.filter((p) => p.nodes.length === 15).map((p) => p.nodes);
    expect(laidOut.at(-1)).not.toEqual(laidOut[0]);
  });

  it('without a velm shows the prompt to select one and calls nothing', () => {
    const { fake } = setup({}, null);
    expect(screen.getByText('Select a Velm')).toBeTruthy();
    expect(screen.getByText('Choose a velm from the roster to view their skill tree')).toBeTruthy();
    expect(fake.calls).toHaveLength(0);
  });

  it('shows the tools box of the default list', async () => {
    setup({ replies: { get_velm_skills: { result: { success: true, skills: buildDefaultSkills() } } } });
    await screen.findByText('Skill Tools (8)');
    expect(screen.getByText('Core Tools (6)')).toBeTruthy();
    expect(screen.getByText('17')).toBeTruthy();
  });

  it('filters and sorts the grid, with its menus', async () => {
    const skills = buildDefaultSkills();
    skills[0] = { ...skills[0], level: 12, xp: 40 };
    setup({ replies: { get_velm_skills: { result: { success: true, skills } } } });
    await screen.findByText('142 nodes');
    fireEvent.click(screen.getByText('📋 Grid View'));
    expect(screen.getByText('141 / 141 skills')).toBeTruthy();
    fireEvent.click(screen.getByText('All Types ▾'));
    fireEvent.click(screen.getByRole('menuitem', { name: '🌟 Suns' }));
    expect(screen.getByText('8 / 141 skills')).toBeTruthy();
    expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual(['Level 10-19', 'Level 0-9']);
    expect(screen.getByLabelText('Search skills')).toBe(screen.getByPlaceholderText('🔍 Search skills...'));
    fireEvent.change(screen.getByPlaceholderText('🔍 Search skills...'), { target: { value: 'zzz' } });
    expect(screen.getByText('No skills found')).toBeTruthy();
    fireEvent.click(screen.getByText('Sort: Level ▾'));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('keeps the focus in a filter menu by the keyboard and gives it back to its button', async () => {
    setup({ replies: { get_velm_skills: { result: { success: true, skills: buildDefaultSkills() } } } });
    await screen.findByText('142 nodes');
    fireEvent.click(screen.getByText('📋 Grid View'));
    const button = screen.getByText('All Types ▾');
    button.focus();
    fireEvent.click(button);
    const rows = await screen.findAllByRole('menuitem');
    await waitFor(() => expect(document.activeElement).toBe(rows[0]));
    fireEvent.keyDown(rows[0], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1], { key: 'ArrowUp' });
    fireEvent.keyDown(rows[0], { key: 'ArrowUp' });
    expect(document.activeElement).toBe(rows.at(-1));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);

    fireEvent.click(button);
    const suns = await screen.findByRole('menuitem', { name: '🌟 Suns' });
    await waitFor(() => expect(document.activeElement).not.toBe(button));
    fireEvent.click(suns);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement?.textContent).toContain('▾');
    expect(screen.getByText('8 / 141 skills')).toBeTruthy();
  });
});

describe('the skill tree by the keyboard', () => {
  const treeItems = () => screen.getAllByRole('treeitem');
  const focusedId = () => (document.activeElement as HTMLElement | null)?.dataset.nodeId;
  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

  it('is one Tab stop whose arrow keys move the focus, kept across a new list and an opened panel', async () => {
    const skills = buildDefaultSkills();
    const { view } = setup({ replies: { get_velm_skills: { result: { success: true, skills } } } });
    await screen.findByText('142 nodes');
    const tree = screen.getByRole('tree', { name: 'Skill tree' });
    // The velm and its eight suns; only the velm is in the Tab order.
    expect(treeItems()).toHaveLength(9);
    expect(treeItems().filter((t) => t.tabIndex === 0).map((t) => t.dataset.nodeId)).toEqual(['avatar']);
    expect(treeItems()[0].getAttribute('aria-expanded')).toBe('true');
    expect(treeItems()[1]).toMatchObject({ textContent: 'AI Reasoning, sun, Level 0, 0/1000 XP' });
    expect(treeItems()[1].getAttribute('aria-level')).toBe('2');

    act(() => treeItems()[0].focus());
    expect(mapProps.at(-1)?.current).toBe('avatar');
    press('ArrowDown');
    press('ArrowRight');
    expect(treeItems()[1].getAttribute('aria-expanded')).toBe('true');
    press('ArrowRight');
    expect(focusedId()).toBe('pattern_recognition');
    press('ArrowDown');
    const at = focusedId();
    expect(at).toBe(skills.find((s) => s.nodeType === 'planet' && s.parentSkill === 'ai_reasoning' && s.id !== 'pattern_recognition')?.id);
    expect(mapProps.at(-1)).toMatchObject({ current: at, moves: 4 });
    expect(tree.querySelectorAll('[tabindex="0"]')).toHaveLength(1);

    // Enter does what a click does: the skill's panel opens, the focus stays on the node.
    press('Enter');
    expect(screen.getByRole('complementary', { name: 'Skill details' })).toBeTruthy();
    expect(focusedId()).toBe(at);
    expect(treeItems().find((t) => t.dataset.nodeId === at)?.getAttribute('aria-selected')).toBe('true');

    // Another velm: a new list and a new layout, the focus where it was.
    view.rerender(<SkillsTab velms={[NOVA, ORION]} velm={ORION} />);
    await waitFor(() => expect(mapProps.at(-1)?.nodes).not.toBe(mapProps[0].nodes));
    await act(async () => undefined);
    expect(focusedId()).toBe(at);
    press('ArrowLeft');
    expect(focusedId()).toBe('ai_reasoning');

    // Leaving the tree, the map no longer shows a current node.
    act(() => screen.getByText('🌳 Tree View').focus());
    await waitFor(() => expect(mapProps.at(-1)?.current).toBeNull());
  });

  it('hands the Tab stop to the first node when the current one is no longer drawn, and Enter on the velm shows its XP', async () => {
    const skills = buildDefaultSkills();
    const { fake, view } = setup({ replies: { get_velm_skills: { result: { success: true, skills } } } });
    await screen.findByText('142 nodes');
    act(() => treeItems()[0].focus());
    press('End');
    expect(focusedId()).toBe('finance');
    fake.setReply('get_velm_skills', { result: { success: true, skills: skills.filter((s) => s.category !== 'finance') } });
    view.rerender(<SkillsTab velms={[NOVA, ORION]} velm={ORION} />);
    await screen.findByText('128 nodes');
    expect(treeItems().filter((t) => t.tabIndex === 0).map((t) => t.dataset.nodeId)).toEqual(['avatar']);
    act(() => treeItems()[0].focus());
    press(' ');
    expect(mapProps.at(-1)?.avatarPresses).toBe(1);
    expect(screen.queryByRole('complementary', { name: 'Skill details' })).toBeNull();
  });
});

describe('grid rows', () => {
  const base: GridFilters = { status: 'all', branch: 'all', type: 'all', sort: 'level', search: '' };
  const rec = (id: string, level: number, category = 'coding'): SkillRecord =>
    ({ ...buildDefaultSkills()[0], id, name: id, level, category, description: `about ${id}` });

  it('groups levels by tens, every group with its heading', () => {
    const rows = gridRows(filterSkills([rec('a', 5), rec('b', 100), rec('c', 0), rec('d', 12)], base), 'level');
    expect(rows.map((r) => (r.kind === 'heading' ? r.text : r.skill.id))).toEqual(['Level 100-109', 'b', 'Level 10-19', 'd', 'Level 0-9', 'a', 'c']);
  });

  it('heads every category group but the first', () => {
    const rows = gridRows(filterSkills([rec('a', 0, 'finance'), rec('b', 0, 'coding'), rec('c', 0, 'finance')], { ...base, sort: 'category' }), 'category');
    expect(rows.map((r) => (r.kind === 'heading' ? r.text : r.skill.id))).toEqual(['b', '💰 Finance', 'a', 'c']);
  });

  it.each([
    ['   ', 3],
    [' about', 0],
    ['about', 2],
    ['ABOUT A', 1],
    [' b', 1],
  ])('search %j keeps %i', (search, n) => {
    const list = [rec('a', 0), rec('b', 0), rec('c', 0)];
    list[1].description = 'x b';
    expect(filterSkills(list, { ...base, search })).toHaveLength(n);
  });
});

describe('star map layout', () => {
  // A seeded generator, so a layout can be repeated.
  function seeded(seed: number) {
    let s = seed;
    return () => ((s = (s * 16807) % 2147483647) - 1) / 2147483646;
  }

  it('places every node around its parent with its edges', () => {
    const skills = buildDefaultSkills();
    const { nodes, edges } = layoutSkillTree(NOVA, skills, null, 0, seeded(7));
    expect(nodes).toHaveLength(142);
    expect(edges).toHaveLength(141);
    expect(nodes[0]).toMatchObject({ id: 'avatar', position: { x: -400, y: -400 } });
    const centre = (id: string) => {
      const n = nodes.find((x) => x.id === id)!;
      return { x: n.position.x + n.width / 2, y: n.position.y + n.height / 2 };
    };
    const suns = nodes.filter((n) => n.type === 'sun');
    for (const sun of suns) {
      const c = centre(sun.id);
      const r = Math.hypot(c.x, c.y);
      expect(r).toBeGreaterThanOrEqual(900 - 1e-6);
      expect(r).toBeLessThanOrEqual(2500 + 1e-6);
    }
    for (const n of nodes.filter((x) => x.type === 'planet' || x.type === 'moon')) {
      const data = n.data as { skill: SkillRecord; orbitRadius: number };
      const parent = centre(data.skill.parentSkill!);
      const d = Math.hypot(centre(n.id).x - parent.x, centre(n.id).y - parent.y);
      expect(d).toBeCloseTo(data.orbitRadius, 6);
      if (n.type === 'planet') expect(d).toBeGreaterThanOrEqual(300);
      else expect(d).toBeGreaterThanOrEqual(50);
    }
    expect(edges.find((e) => e.id === 'edge-avatar-coding')!.style).toEqual({ stroke: '#FFD700', strokeWidth: 2, strokeDasharray: '5,5' });
    expect(edges.find((e) => e.id === 'edge-coding-testing')).toMatchObject({ animated: false, style: { stroke: '#444', strokeWidth: 1.5 } });
    expect(layoutSkillTree(NOVA, skills, null, 0, seeded(7))).toEqual({ nodes, edges });
    expect(layoutSkillTree(NOVA, skills, null, 0, seeded(8)).nodes[1].position).not.toEqual(nodes[1].position);
  });

  it('pushes a sun away from one placed too close, within the ring', () => {
    // Every draw 0: all suns start at radius 900, 45° apart (about 689 apart), so each but the first is moved.
    const { nodes } = layoutSkillTree(NOVA, buildDefaultSkills(), null, 0, () => 0);
    const radii = nodes.filter((n) => n.type === 'sun').map((n) => (n.data as { orbitRadius: number }).orbitRadius);
    expect(radii[0]).toBe(900);
    expect(radii.slice(1).every((r) => r !== 900)).toBe(true);
    expect(radii.every((r) => r >= 900 && r <= 2500)).toBe(true);
  });

  it('leaves out nodes whose parent is not drawn', () => {
    const skills = buildDefaultSkills().filter((s) => s.id !== 'coding' && s.id !== 'pattern_recognition');
    const ids = new Set(layoutSkillTree(NOVA, skills, null, 0).nodes.map((n) => n.id));
    expect(ids.has('testing')).toBe(false);
    expect(ids.has('trend_detection')).toBe(false);
    expect(ids.has('root_cause_analysis')).toBe(true);
  });

  it('takes the avatar from the record, then its file, then the chain folder', () => {
    expect(avatarSource(velm('n', { avatar_url: 'https://x/a.png' }), 'ada', '/d')).toBe('https://x/a.png');
    expect(avatarSource(velm('n', { name: 'Nova' }), 'ada', '/d')).toContain(encodeURIComponent('/d/users/ada/velms/Nova_n/chain/n_avatar.png').slice(0, 3));
    expect(avatarSource(velm('n', { name: '' }), 'ada', '/d')).toBeNull();
    expect(avatarSource(velm('n'), null, '/d')).toBeNull();
  });
});
