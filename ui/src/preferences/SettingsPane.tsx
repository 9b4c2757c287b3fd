import { useTabStore } from '../shell/TabStore';
import { useVelm } from '../shell/VelmStore';
import { SettingsTab } from './SettingsTab';

/** The Settings tab: the settings of the first velm selected in it. */
export default function SettingsPane() {
  const velm = useVelm(useTabStore((s) => s.selectionByTab.settings?.[0]));
  return <SettingsTab velm={velm} />;
}
