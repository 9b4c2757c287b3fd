import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export function SettingsTab({ velm }: { velm: Velm | null }) {
  return <Placeholder name="SettingsTab" inputs={{ velm: velm?.name ?? null }} />;
}
