import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export { ChatInterface, type ChatInterfaceProps } from './ChatInterface';

export function GroupChat({ selectedVelms, velms }: { selectedVelms: Velm[]; velms: Velm[] }) {
  return <Placeholder name="GroupChat" inputs={{ selectedVelms, velms }} />;
}
