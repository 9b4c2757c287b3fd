import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export function ChessArena({ velms, players }: { velms: Velm[]; players: Velm[] }) {
  return <Placeholder name="ChessArena" inputs={{ velms, players }} />;
}
