import type { ContextSkillCategory } from '../../../shell/generated/commands';
import { categoryIcon, skillDisplayName, tierIcon } from '../format';
import type { GroupState } from '../useGroupState';
import { known, text } from './values';
import { counted } from '../../../common/counted';

/** One skill category, folded at first; folded, it names its first skills with experience. */
export function SkillCategoryCard({ category, groups }: { category: ContextSkillCategory; groups: GroupState }) {
  const id = `skills:${text(category.category_id)}:${text(category.category_name)}`;
  const open = groups.isOpen(id);
  const skills = category.skills ?? [];
  const withXp = skills.filter((s) => known(s.xp) > 0);
  const summary =
    withXp
      .slice(0, 3)
      .map((s) => `${skillDisplayName(s.skill_id ?? s.id)}: ${known(s.xp)}`)
      .join(', ') + (withXp.length > 3 ? ` +${withXp.length - 3} more` : '');
  return (
    <div className="skill-category">
      <button type="button" className="section-group-head" aria-expanded={open} onClick={() => groups.toggle(id)}>
        <span>{categoryIcon(category.category_id)}</span>
        <span>{text(category.category_name)}</span>
        <span className="muted">({counted(skills.length, 'skill')})</span>
        <span className="skill-xp">{known(category.total_xp)} XP</span>
        <span className="fold-mark">{open ? '▼' : '▶'}</span>
      </button>
      {!open && withXp.length > 0 && <div className="skill-summary muted">{summary}</div>}
      {open && (
        <ul className="skill-rows">
          {skills.map((s, i) => (
            <li key={`${text(s.skill_id ?? s.id)}-${i}`} className={`skill-row${i % 2 ? ' shaded' : ''}${s.unlocked ? '' : ' locked'}`}>
              <span>{tierIcon(s.tier)}</span>
              <span className="skill-name">{skillDisplayName(s.skill_id ?? s.id)}</span>
              {s.tool_unlock && <span title={`Unlocks: ${s.tool_unlock}`}>🔧</span>}
              {!s.unlocked && <span>🔒</span>}
              <span className="skill-level">
                Lv {known(s.level)} · {known(s.xp)} XP
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
