import { useTabStore } from '../shell/TabStore';
import { useVelm, useVelmStore } from '../shell/VelmStore';
import { RelationshipsTab } from './RelationshipsTab';

/** The Relationships tab: the relationships of the first velm selected in the current tab. */
export default function RelationshipsPane() {
  const velms = useVelmStore((s) => s.velms);
  const velm = useVelm(useTabStore((s) => s.selectionByTab[s.currentTab]?.[0]));
  return <RelationshipsTab velms={velms} velm={velm} />;
}
