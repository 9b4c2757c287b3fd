import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export function SkillsTab({ velms, velm }: { velms: Velm[]; velm: Velm | null }) {
  return <Placeholder name="SkillsTab" inputs={{ velms, velm: velm?.name ?? null }} />;
}
