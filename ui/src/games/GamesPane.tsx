import { useTabStore } from '../shell/TabStore';
import type { Velm } from '../shell/generated/commands';
import { useVelmStore } from '../shell/VelmStore';
import { ChessArena } from './ChessArena';

/** The Games tab: the arena with the first two velms selected in it. */
export default function GamesPane() {
  const velms = useVelmStore((s) => s.velms);
  const selection = useTabStore((s) => s.selectionByTab.games) ?? [];
  const players = selection
    .slice(0, 2)
    .map((id) => velms.find((v) => v.velm_id === id) ?? null)
    .filter((v): v is Velm => v !== null);
  return <ChessArena velms={velms} players={players} />;
}
