import { useAuthStore } from '../shell/AuthStore';
import { selectedInListOrder, useTabStore } from '../shell/TabStore';
import type { TabPaneProps } from '../shell/tabRegistry';
import { useVelmStore } from '../shell/VelmStore';
import { BlockBrowser } from './BlockBrowser';

/** The Blocks tab: the memory blocks of the velms selected in it, in the list's order. */
export default function BlocksPane({ isCurrent }: TabPaneProps) {
  const velms = useVelmStore((s) => s.velms);
  const reload = useVelmStore((s) => s.reload);
  const selection = useTabStore((s) => s.selectionByTab.blocks) ?? [];
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  return (
    <BlockBrowser
      selectedVelms={selectedInListOrder(velms, selection)}
      userId={userId}
      password={password}
      isActive={isCurrent}
      onReload={reload}
    />
  );
}
