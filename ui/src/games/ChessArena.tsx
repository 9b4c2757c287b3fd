import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/types';

export function ChessArena({ velms, players }: { velms: Velm[]; players: Velm[] }) {
  return <Placeholder name="ChessArena" inputs={{ velms, players }} />;
}
