// The grid view's filters, sorts and group headings.
import { categoryById, type SkillRecord } from './skillTree';

export type StatusFilter = 'all' | 'unlocked' | 'locked';
export type TypeFilter = 'all' | 'sun' | 'planet' | 'moon';
export type SortKey = 'level' | 'name' | 'xp' | 'category';

export interface GridFilters {
  status: StatusFilter;
  branch: string;
  type: TypeFilter;
  sort: SortKey;
  search: string;
}

export type GridRow = { kind: 'heading'; key: string; text: string } | { kind: 'skill'; skill: SkillRecord };

const num = (v: unknown) => (typeof v === 'number' ? v : 0);

export function filterSkills(skills: SkillRecord[], f: GridFilters): SkillRecord[] {
  let out = skills;
  if (f.status === 'unlocked') out = out.filter((s) => s.unlocked === true);
  if (f.status === 'locked') out = out.filter((s) => s.unlocked !== true);
  if (f.branch !== 'all') out = out.filter((s) => s.category === f.branch);
  if (f.type !== 'all') out = out.filter((s) => s.nodeType === f.type);
  if (f.search.trim() !== '') {
    const q = f.search.toLowerCase();
    out = out.filter((s) => [s.name, s.description, s.toolCallReward].some((t) => typeof t === 'string' && t.toLowerCase().includes(q)));
  }
  const sorted = [...out];
  switch (f.sort) {
    case 'name':
      sorted.sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')));
      break;
    case 'level':
      sorted.sort((a, b) => num(b.level) - num(a.level));
      break;
    case 'xp':
      sorted.sort((a, b) => num(b.xp) - num(a.xp));
      break;
    case 'category':
      sorted.sort((a, b) => String(a.category ?? '').localeCompare(String(b.category ?? '')));
      break;
  }
  return sorted;
}

/** The sorted records with their group headings. */
export function gridRows(sorted: SkillRecord[], sort: SortKey): GridRow[] {
  const rows: GridRow[] = [];
  let previous: string | null = null;
  sorted.forEach((skill, i) => {
    if (sort === 'category') {
      if (i > 0 && skill.category !== previous) {
        const c = categoryById(skill.category);
        rows.push({ kind: 'heading', key: `h-${skill.category}-${i}`, text: c ? `${c.icon} ${c.name}` : String(skill.category) });
      }
      previous = skill.category;
    } else if (sort === 'level') {
      const low = Math.floor(num(skill.level) / 10) * 10;
      const group = String(low);
      if (group !== previous) rows.push({ kind: 'heading', key: `h-level-${low}`, text: `Level ${low}-${low + 9}` });
      previous = group;
    }
    rows.push({ kind: 'skill', skill });
  });
  return rows;
}
