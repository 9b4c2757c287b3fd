import type { ContextSkills, ContextSkillTotals } from '../../../shell/generated/commands';
import type { Read } from '../../../shell/readers';
import type { GroupState } from '../useGroupState';
import { Empty } from './parts';
import { SkillCategoryCard } from './SkillCategoryCard';
import { shownNum, text } from './values';

/** `totals`: the totals as read, where a count that did not read is unknown (else the data's). */
export function SkillsView({ data, groups, totals: read }: { data?: ContextSkills; groups: GroupState; totals?: Read<ContextSkillTotals> | null }) {
  const totals = read ?? data?.totals ?? {};
  const categories = Object.values(data?.categories ?? {});
  return (
    <div className="skills-section">
      <div className="skills-totals">
        <span>Total XP: {shownNum(totals.total_xp)}</span> <span>Unlocked: {shownNum(totals.unlocked_skills)}</span>{' '}
        <span>Categories: {shownNum(totals.categories)}</span>
      </div>
      {categories.length === 0 ? (
        <Empty icon="⚡">No skills recorded yet.</Empty>
      ) : (
        categories.map((c, i) => <SkillCategoryCard key={`${text(c.category_id)}-${i}`} category={c} groups={groups} />)
      )}
    </div>
  );
}
