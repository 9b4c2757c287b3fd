import { useTabStore } from '../shell/TabStore';
import { SettingsTab } from './SettingsTab';

/** The Settings tab, with the first velm the roster selected for it. */
export default function SettingsPane() {
  const selected = useTabStore((s) => s.selectionByTab.settings?.[0] ?? null);
  return <SettingsTab selectedVelmId={selected} />;
}
