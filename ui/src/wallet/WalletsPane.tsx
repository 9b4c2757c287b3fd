import { useTabStore } from '../shell/TabStore';
import { useVelmStore } from '../shell/VelmStore';
import { WalletsTab } from './WalletsTab';

/** The Wallets tab ("economy"): selects through the roster's rule without modifiers. */
export default function WalletsPane() {
  const velms = useVelmStore((s) => s.velms);
  const selection = useTabStore((s) => s.selectionByTab[s.currentTab]) ?? [];
  const toggleSelection = useTabStore((s) => s.toggleSelection);
  return <WalletsTab velms={velms} selectedVelmIds={selection} onSelectVelm={(velmId) => toggleSelection(velmId, false, false)} />;
}
