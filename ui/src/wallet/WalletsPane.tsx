import type { TabPaneProps } from '../shell/tabRegistry';
import { useTabStore } from '../shell/TabStore';
import { useVelmStore } from '../shell/VelmStore';
import { WalletsTab } from './WalletsTab';

/**
 * The Wallets tab ("economy"): shows the velm selected on this tab, also while another tab is on
 * show, so its reloads serve its own selection; selects through the roster's rule without modifiers.
 */
export default function WalletsPane({ tabId }: TabPaneProps) {
  const velms = useVelmStore((s) => s.velms);
  const selection = useTabStore((s) => s.selectionByTab[tabId]) ?? [];
  const toggleSelection = useTabStore((s) => s.toggleSelection);
  return <WalletsTab velms={velms} selectedVelmIds={selection} onSelectVelm={(velmId) => toggleSelection(velmId, false, false)} />;
}
