import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export interface BlockBrowserProps {
  selectedVelms: Velm[];
  userId: string;
  password: string;
  isActive: boolean;
  onReload: () => void;
}

export function BlockBrowser({ selectedVelms, userId, isActive, onReload }: BlockBrowserProps) {
  return <Placeholder name="BlockBrowser" inputs={{ selectedVelms, userId, isActive, onReload }} />;
}
