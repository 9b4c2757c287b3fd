import { useTabStore } from '../shell/TabStore';
import { useVelm, useVelmStore } from '../shell/VelmStore';
import { SkillsTab } from './SkillsTab';

/** The Skills tab: the skills of the first velm selected in it. */
export default function SkillsPane() {
  const velms = useVelmStore((s) => s.velms);
  const velm = useVelm(useTabStore((s) => s.selectionByTab.skills?.[0]));
  return <SkillsTab velms={velms} velm={velm} />;
}
