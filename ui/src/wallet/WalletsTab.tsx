import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export interface WalletsTabProps {
  velms: Velm[];
  selectedVelmIds: string[];
  onSelectVelm: (velmId: string) => void;
}

export function WalletsTab({ velms, selectedVelmIds, onSelectVelm }: WalletsTabProps) {
  return <Placeholder name="WalletsTab" inputs={{ velms, selectedVelmIds, onSelectVelm }} />;
}
