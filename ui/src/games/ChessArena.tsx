// The games tab's arena: the set-up card while no game is on screen, else the header and the board
// (its module, with the chess rules and board libraries, loaded when a board is first shown).
import { lazy, Suspense, useRef } from 'react';
import { FOCUS_NEXT, useFocusKept } from '../common/focus';
import { useAuthStore } from '../shell/AuthStore';
import type { Velm } from '../shell/generated/commands';
import { ArenaHeader } from './ArenaHeader';
import { SetupCard } from './SetupCard';
import { useChessArena } from './useChessArena';
import { useGameControls } from './useGameControls';
import { useGameStats } from './useGameStats';
import { userColour } from './game';
import './games.css';

const ChessBoard = lazy(() => import('./board/ChessBoard'));

/** `selected`: the velms selected in the tab, in the velm list's order; the first two play. */
export function ChessArena({ selected }: { selected: Velm[] }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const firstId = selected[0]?.velm_id ?? null;
  const secondId = selected[1]?.velm_id ?? null;
  const arena = useChessArena({ userId, password, firstId, secondId });
  const controls = useGameControls(arena);
  const stats = useGameStats(userId, password, firstId, secondId, arena.setNotice);
  const { game, mode, notice, outcome } = arena;
  const root = useRef<HTMLDivElement>(null);
  // After a start, a move asked of a velm, a resignation or the game's end the focus is on the
  // result: a control of the result's banner, else the board (once it has loaded); back at the set-up
  // card (or after a start that failed), on "Start Game".
  useFocusKept(root, FOCUS_NEXT.chess);

  // The arena's two live regions stay in the page, empty while there is nothing to say, so that
  // what comes into them is read out: the alert says what was refused or failed, the status how a
  // game ended or, meanwhile, the velm's last move.
  const noticeLine = (
    <div className={notice ? 'chess-notice' : 'chess-live-idle'} role="alert">
      {notice && (
        <>
          <span>{notice}</span>
          <button type="button" className="chess-notice-close" aria-label="Dismiss" onClick={() => arena.setNotice(null)}>
            ×
          </button>
        </>
      )}
    </div>
  );

  const said = outcome ?? (arena.view === 'playing' ? arena.news : null);
  const outcomeLine = (
    <div className={outcome ? 'chess-outcome' : said ? 'chess-news' : 'chess-live-idle'} role="status">
      {said}
    </div>
  );

  if (arena.view === 'idle') {
    return (
      <div className="chess-arena" ref={root}>
        {outcomeLine}
        {noticeLine}
        <SetupCard
          selected={selected}
          mode={mode}
          onMode={arena.setMode}
          choice={arena.choice}
          onChoice={arena.setChoice}
          error={arena.error}
          busy={arena.busy}
          onStart={() => void arena.start()}
        />
      </div>
    );
  }
  return (
    <div className="chess-arena is-playing" ref={root}>
      <ArenaHeader
        game={game}
        onOfferDraw={() => void controls.offerDraw()}
        onRespond={(accepting) => void controls.respondToDraw(accepting)}
        onResign={() => void controls.resign()}
        onAbandon={() => void controls.abandon()}
      />
      {outcomeLine}
      {noticeLine}
      {game && (
        <Suspense fallback={<div className="chess-loading text-tertiary">Loading board...</div>}>
          <ChessBoard
            fen={game.fen}
            playerColor={mode === 'velm-vs-velm' ? 'white' : userColour(game)}
            onMove={arena.userMove}
            onRefused={arena.setNotice}
            onRequestVelmMove={() => void arena.velmMove()}
            onSendChat={controls.sendChat}
            onRematch={() => void arena.rematch()}
            isVelmThinking={arena.busy}
            gameMode={mode}
            currentTurn={game.current_turn}
            whitePlayer={game.white_player}
            blackPlayer={game.black_player}
            moveHistory={game.moves ?? []}
            chatMessages={game.chat_messages ?? []}
            startTime={game.start_time}
            permanentStats={stats.first}
            whitePlayerStats={mode === 'velm-vs-velm' ? stats.first : null}
            blackPlayerStats={mode === 'velm-vs-velm' ? stats.second : null}
          />
        </Suspense>
      )}
    </div>
  );
}
