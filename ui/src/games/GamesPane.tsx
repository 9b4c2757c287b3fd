import { useTabStore } from '../shell/TabStore';
import { useVelmStore } from '../shell/VelmStore';
import { ChessArena } from './ChessArena';

/** The Games tab: the arena with the velms selected in it, in the velm list's order. */
export default function GamesPane() {
  const velms = useVelmStore((s) => s.velms);
  const selection = useTabStore((s) => s.selectionByTab.games) ?? [];
  const selected = velms.filter((v) => selection.includes(v.velm_id));
  return <ChessArena selected={selected} />;
}
