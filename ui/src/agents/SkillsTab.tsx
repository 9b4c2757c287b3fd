import { EmptyState } from '../common/EmptyState';
import { lazy, Suspense, useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { FOCUS_NEXT, useFocusKept } from '../common/focus';
import { GlassButton } from '../common/GlassButton';
import { useAuthStore } from '../shell/AuthStore';
import { convertFileSrc, errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import { replyError, useCommand } from '../shell/useCommand';
import { filterSkills, gridRows, type GridFilters, type SortKey, type StatusFilter, type TypeFilter } from './skills/grid';
import { layoutSkillTree, totalXP, type MapEdge, type MapNode } from './skills/layout';
import { SkillDetailsPanel } from './skills/SkillDetailsPanel';
import { SkillsMenu } from './skills/SkillsMenu';
import { SkillTreeNav, useSkillTreeNav } from './skills/SkillTreeNav';
import { buildDefaultSkills, categoryById, readSkills, coreToolIds, formatXP, skillCategories, toolEntry, type SkillRecord } from './skills/skillTree';
import './skills/skills.css';
import { counted } from '../common/counted';

const StarMap = lazy(() => import('./skills/StarMap'));

/** The velm's avatar: its URL, its local file, or the avatar the backend keeps in its chain folder. */
export function avatarSource(velm: Velm, userId: string | null, dataDir: string | null): string | null {
  if (velm.avatar_url) return velm.avatar_url;
  if (velm.avatar_local_path) return convertFileSrc(velm.avatar_local_path);
  if (userId && velm.name && velm.velm_id) {
    return convertFileSrc(`${dataDir ?? ''}/users/${userId}/velms/${velm.name}_${velm.velm_id}/chain/${velm.velm_id}_avatar.png`);
  }
  return null;
}

function skillListDocument(skills: SkillRecord[]): string {
  return JSON.stringify({ skills, last_updated: new Date().toISOString() });
}

interface Shown {
  skills: SkillRecord[];
  nodes: MapNode[];
  edges: MapEdge[];
}

const empty: Shown = { skills: [], nodes: [], edges: [] };

type MenuName = 'status' | 'branch' | 'type' | 'sort';

const STATUS_LABELS: Record<StatusFilter, string> = { all: 'All Status', unlocked: '🔓 Unlocked', locked: '🔒 Locked' };
const TYPE_LABELS: Record<TypeFilter, string> = { all: 'All Types', sun: '🌟 Suns', planet: '🪐 Planets', moon: '🌙 Moons' };
const SORT_LABELS: Record<SortKey, string> = { level: 'Sort: Level', name: 'Sort: Name', xp: 'Sort: XP', category: 'Sort: Branch' };

export function SkillsTab({ velms, velm }: { velms: Velm[]; velm: Velm | null }) {
  void velms;
  const userId = useAuthStore((s) => s.userId);
  const dataDir = useAuthStore((s) => s.dataDir);
  const [shown, setShown] = useState<Shown>(empty);
  const [notice, setNotice] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [view, setView] = useState<'tree' | 'grid'>('tree');
  const [filters, setFilters] = useState<GridFilters>({ status: 'all', branch: 'all', type: 'all', sort: 'level', search: '' });
  const [legendOpen, setLegendOpen] = useState(true);
  const [toolsOpen, setToolsOpen] = useState(true);
  const [menu, setMenu] = useState<MenuName | null>(null);
  const nav = useSkillTreeNav(shown.nodes);
  const [treeFocused, setTreeFocused] = useState(false);
  const [moves, setMoves] = useState(0);
  const [avatarPresses, setAvatarPresses] = useState(0);
  const searchId = useId();
  const tabBox = useRef<HTMLDivElement>(null);
  const getSkills = useCommand('get_velm_skills');
  // Every load takes a number; a load overtaken by another (another velm, another user) changes nothing.
  const loadSeq = useRef(0);

  const show = useCallback(
    (target: Velm, skills: SkillRecord[]) => {
      const avatar = avatarSource(target, userId, dataDir);
      const total = totalXP(skills);
      setShown({ skills, ...layoutSkillTree(target, skills, avatar, total) });
    },
    [userId, dataDir],
  );

  const velmKey = velm ? JSON.stringify(velm) : null;
  useEffect(() => {
    const mine = ++loadSeq.current;
    const current = () => mine === loadSeq.current;
    if (!velm || !userId) {
      setShown(empty);
      setNotice(null);
      return;
    }
    const target = velm;
    const args = { userId, velmId: target.velm_id };
    void (async () => {
      try {
        const outcome = await getSkills.run(args);
        if (outcome.status === 'stale' || !current()) return;
        if (outcome.status === 'failed' && outcome.result === undefined) throw outcome.error;
        const reply = outcome.result!;
        let skills: SkillRecord[];
        let save = false;
        let refused: string | null = null;
        let unknown: string[] = [];
        if (reply.success === false) {
          // Shown, not stored: a passing error must not overwrite the velm's progress.
          refused = replyError('get_velm_skills', reply);
          skills = buildDefaultSkills();
        } else if (!Array.isArray(reply.skills) || reply.skills.length === 0) {
          skills = buildDefaultSkills();
          save = true;
        } else {
          let changed = false;
          const read = readSkills(reply.skills);
          unknown = read.unreadable;
          skills = read.skills.map((s) => {
            if (s.nodeType === 'sun' && s.unlocked !== true) {
              changed = true;
              return { ...s, unlocked: true };
            }
            return s;
          });
          // A list with entries that did not read is not written back: they would be lost.
          save = changed && unknown.length === 0;
        }
        if (save) {
          const saved = await command('save_velm_skills', { ...args, skillsJson: skillListDocument(skills) });
          refused = replyError('save_velm_skills', saved);
        }
        if (!current()) return;
        setNotice(refused ? `Skills could not be loaded: ${refused}` : unknown.length > 0 ? `Skills left out, shown as unknown: ${unknown.join('; ')}` : null);
        show(target, skills);
      } catch (error) {
        if (!current()) return;
        console.error('Failed to load skills:', errorText(error));
        setNotice(null);
        show(target, buildDefaultSkills());
      }
    })();
    // The load follows the velm's record and the user, nothing else.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the load follows the velm's record and the user only
  }, [velmKey, userId]);

  useEffect(() => () => void loadSeq.current++, []);

  const reload = useCallback(async () => {
    if (!velm || !userId) return;
    const mine = ++loadSeq.current;
    const target = velm;
    try {
      const reply = await command('get_velm_skills', { userId, velmId: target.velm_id });
      if (mine !== loadSeq.current) return;
      if (reply.success === true && Array.isArray(reply.skills)) show(target, reply.skills as SkillRecord[]);
    } catch (error) {
      console.error('Failed to reload skills:', errorText(error));
    }
  }, [velm, userId, show]);

  const { skills } = shown;
  const selected = selectedId ? skills.find((s) => s.id === selectedId) : undefined;
  // In a narrow tab the opened panel takes the place of the Branches and Tools column: a focus
  // left on a control of the hidden column (a Skill Tools row) goes to the panel.
  const sideColumn = useRef<HTMLDivElement>(null);
  useFocusKept(sideColumn, FOCUS_NEXT.skillsColumn);
  const rows = useMemo(() => gridRows(filterSkills(skills, filters), filters.sort), [skills, filters]);
  const shownCount = rows.filter((r) => r.kind === 'skill').length;
  const skillTools = useMemo(
    () => skills.filter((s) => s.unlocked === true && s.toolCallReward).sort((a, b) => (b.level ?? 0) - (a.level ?? 0)),
    [skills],
  );
  const coreTools = useMemo(() => {
    const granted = new Set(skills.map((s) => s.toolCallReward).filter(Boolean));
    return coreToolIds.filter((id) => !granted.has(id));
  }, [skills]);

  if (!velm) {
    return (
      <div className="skills-tab skills-empty">
        <EmptyState icon="🌟" title="Select a Velm" text="Choose a velm from the roster to view their skill tree" />
      </div>
    );
  }

  const set = <K extends keyof GridFilters>(key: K, value: GridFilters[K]) => {
    setFilters((f) => ({ ...f, [key]: value }));
    setMenu(null);
  };
  const dropdown = (name: MenuName, label: string, items: Array<[string, string, () => void]>) => (
    <SkillsMenu label={label} open={menu === name} onToggle={() => setMenu(menu === name ? null : name)} onClose={() => setMenu(null)} items={items} />
  );
  const branch = categoryById(filters.branch);
  // The tree view's column beside the map: the Branches and Tools boxes and the map's minimap. It
  // may scroll, so it is in the Tab order for the keys to scroll it too.
  const side = (minimap: ReactNode) => (
    <div className="skills-side" role="region" aria-label="Branches and tools" tabIndex={0} ref={sideColumn}>
      <div className="skills-box skills-legend">
        <button type="button" className="skills-box-head" aria-expanded={legendOpen} onClick={() => setLegendOpen(!legendOpen)}>
          Branches {legendOpen ? '▾' : '▸'}
        </button>
        {legendOpen &&
          skillCategories.map((c) => {
            const xp = skills.filter((s) => s.category === c.id).reduce((sum, s) => sum + (s.xp ?? 0), 0);
            return (
              <div className="skills-legend-row" key={c.id} data-category={c.id}>
                <span className="skills-dot" style={{ background: c.color }} />
                <span className="skills-row-text">{c.icon} {c.name}</span>
                <span className={`skills-badge${xp > 0 ? ' is-lit' : ''}`}>{xp}</span>
              </div>
            );
          })}
      </div>
      <div className="skills-box skills-tools">
        <button type="button" className="skills-box-head" aria-expanded={toolsOpen} onClick={() => setToolsOpen(!toolsOpen)}>
          🔓 Tools <span className="skills-badge">{coreToolIds.length}</span> {toolsOpen ? '▾' : '▸'}
        </button>
        {toolsOpen && (
          <div className="skills-tools-lists">
            {skillTools.length > 0 && (
              <>
                <h4>Skill Tools ({skillTools.length})</h4>
                {skillTools.map((s) => (
                  <button type="button" className="skills-tool-row" key={s.id} onClick={() => setSelectedId(s.id)}>
                    <span className="skills-dot" style={{ background: categoryById(s.category)?.color ?? '#888' }} />
                    <span className="skills-row-text">{s.icon} {s.name}</span>
                    <span className="skills-small">Lvl {s.level ?? 0} • {s.toolCallReward}</span>
                  </button>
                ))}
              </>
            )}
            {coreTools.length > 0 && (
              <>
                <h4>Core Tools ({coreTools.length})</h4>
                {coreTools.map((id) => {
                  const info = toolEntry(id);
                  return (
                    <div className="skills-tool-row" key={id}>
                      <span className="skills-row-text">{info.icon} {info.name}</span>
                      <span className="skills-small">{info.description}</span>
                    </div>
                  );
                })}
              </>
            )}
          </div>
        )}
      </div>
      {minimap}
    </div>
  );
  const treeNav = (
    <SkillTreeNav
      nodes={shown.nodes}
      nav={nav}
      selectedId={selectedId}
      onMoved={() => setMoves((m) => m + 1)}
      onActivate={(id) => {
        if (id === 'avatar') setAvatarPresses((n) => n + 1);
        else setSelectedId(id);
      }}
      onFocusChange={setTreeFocused}
    />
  );

  return (
    <div className={`skills-tab${selected ? ' has-panel' : ''}`} ref={tabBox}>
      <div className="skills-main">
        <div className="skills-bar">
          <GlassButton variant={view === 'tree' ? 'primary' : 'ghost'} size="sm" onClick={() => setView('tree')}>
            🌳 Tree View
          </GlassButton>
          <GlassButton variant={view === 'grid' ? 'primary' : 'ghost'} size="sm" onClick={() => setView('grid')}>
            📋 Grid View
          </GlassButton>
          {notice && <span className="skills-notice" role="alert">{notice}</span>}
        </div>
        {view === 'tree' ? (
          <div className="skills-tree">
            <Suspense
              fallback={
                <>
                  {side(null)}
                  <div className="skills-map">{treeNav}</div>
                </>
              }
            >
              <StarMap
                nodes={shown.nodes}
                edges={shown.edges}
                onSelect={(id) => {
                  setSelectedId(id);
                  nav.follow(id);
                }}
                side={side}
                current={treeFocused ? nav.stop : null}
                moves={moves}
                avatarPresses={avatarPresses}
              >
                {treeNav}
              </StarMap>
            </Suspense>
          </div>
        ) : (
          <div className="skills-grid-view">
            <div className="skills-filters">
              <label className="skills-search-label" htmlFor={searchId}>
                Search skills
              </label>
              <input
                id={searchId}
                className="glass-input skills-search"
                placeholder="🔍 Search skills..."
                value={filters.search}
                onChange={(e) => setFilters((f) => ({ ...f, search: e.target.value }))}
              />
              {dropdown('status', STATUS_LABELS[filters.status], (Object.keys(STATUS_LABELS) as StatusFilter[]).map((k) => [k, STATUS_LABELS[k], () => set('status', k)]))}
              {dropdown('branch', branch ? branch.name : 'All Branches', [
                ['all', 'All Branches', () => set('branch', 'all')],
                ...skillCategories.map((c): [string, string, () => void] => [c.id, `${c.icon} ${c.name}`, () => set('branch', c.id)]),
              ])}
              {dropdown('type', TYPE_LABELS[filters.type], (Object.keys(TYPE_LABELS) as TypeFilter[]).map((k) => [k, TYPE_LABELS[k], () => set('type', k)]))}
              {dropdown('sort', SORT_LABELS[filters.sort], (Object.keys(SORT_LABELS) as SortKey[]).map((k) => [k, SORT_LABELS[k], () => set('sort', k)]))}
              <span className="skills-count">{shownCount} / {counted(skills.length, 'skill')}</span>
            </div>
            {shownCount === 0 ? (
              <div className="skills-none">
                <div className="skills-empty-icon">🔍</div>
                <h3>No skills found</h3>
                <p>Try adjusting your filters or search query</p>
              </div>
            ) : (
              <div className="skills-grid">
                {rows.map((row) =>
                  row.kind === 'heading' ? (
                    <h3 className="skills-group" key={row.key}>{row.text}</h3>
                  ) : (
                    <SkillCard key={row.skill.id} skill={row.skill} all={skills} selected={row.skill.id === selectedId} onSelect={setSelectedId} />
                  ),
                )}
              </div>
            )}
          </div>
        )}
      </div>
      {selected && (
        <SkillDetailsPanel
          skill={selected}
          category={categoryById(selected.category)}
          allSkills={skills}
          velmId={velm.velm_id}
          onClose={() => setSelectedId(null)}
          onSkillUnlocked={() => void reload()}
        />
      )}
    </div>
  );
}

function SkillCard({ skill, all, selected, onSelect }: { skill: SkillRecord; all: SkillRecord[]; selected: boolean; onSelect: (id: string) => void }) {
  const category = categoryById(skill.category);
  const color = category?.color ?? '#888';
  const percent = skill.maxXP ? Math.min(100, ((skill.xp ?? 0) / skill.maxXP) * 100) : 0;
  const parent = skill.parentSkill ? all.find((s) => s.id === skill.parentSkill) : undefined;
  return (
    <button
      type="button"
      className={`skills-card${selected ? ' is-selected' : ''}${skill.unlocked === true ? '' : ' is-locked'}`}
      data-skill-id={skill.id}
      style={selected ? { borderColor: color, boxShadow: `0 0 16px ${color}88` } : undefined}
      onClick={() => onSelect(skill.id)}
    >
      <div className="skills-card-stripe" style={{ background: color }} />
      {skill.unlocked !== true && <div className="skills-card-lock">🔒</div>}
      <div className="skills-card-title" style={{ color }}>
        {skill.icon} {skill.name}
      </div>
      <div className="skills-small">{category?.name ?? 'Unknown'} • {skill.nodeType}</div>
      <p className="skills-card-desc">{skill.description}</p>
      <div className="skills-card-numbers">
        <span>Level {skill.level ?? 0}</span>
        <span>{formatXP(skill.xp ?? 0)} / {skill.maxXP ?? 0} XP</span>
      </div>
      <div className="skills-progress"><div style={{ width: `${percent}%`, background: color }} /></div>
      {skill.toolCallReward && <div className="skills-small">🛠️ Tool: {skill.toolCallReward}</div>}
      {parent && <div className="skills-small">Parent: {parent.icon} {parent.name}</div>}
    </button>
  );
}
