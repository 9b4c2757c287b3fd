import type { ContextSkills } from '../../../shell/generated/commands';
import type { GroupState } from '../useGroupState';
import { Empty } from './parts';
import { SkillCategoryCard } from './SkillCategoryCard';
import { num, text } from './values';

export function SkillsView({ data, groups }: { data?: ContextSkills; groups: GroupState }) {
  const totals = data?.totals ?? {};
  const categories = Object.values(data?.categories ?? {});
  return (
    <div className="skills-section">
      <div className="skills-totals">
        <span>Total XP: {num(totals.total_xp)}</span> <span>Unlocked: {num(totals.unlocked_skills)}</span>{' '}
        <span>Categories: {num(totals.categories)}</span>
      </div>
      {categories.length === 0 ? (
        <Empty icon="⚡">No skills recorded yet.</Empty>
      ) : (
        categories.map((c, i) => <SkillCategoryCard key={`${text(c.category_id)}-${i}`} category={c} groups={groups} />)
      )}
    </div>
  );
}
