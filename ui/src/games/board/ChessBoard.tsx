// The board of the arena: the position from its FEN with legal-move hints, highlights and marks,
// the banners, the players with their captured pieces, the move control, the history, the game's
// figures, the records and the chat. It calls no command: everything goes through the arena's
// routines. This module (with the chess rules and board libraries) loads when a board first shows.
import { useEffect, useLayoutEffect, useMemo, useRef, type RefObject } from 'react';
import { Chessboard } from 'react-chessboard';
import type { ChessChatMessage, ChessMoveEntry, ChessPlayer, ChessStats } from '../../shell/generated/commands';
import type { Colour, GameMode, MoveOutcome } from '../types';
import { Banner, MoveControl, MoveHistory, PlayerRow } from './BoardParts';
import { capturedPieces, lastMoveStyles, materialBalance, readPosition, squareLabel, standing } from './position';
import { ChatPanel, GameStatsPanel, RecordPanel } from './SidePanels';
import { useClock, useMoveSounds } from './useBoardEffects';
import { useMoveInput } from './useMoveInput';

export interface ChessBoardProps {
  fen: string;
  playerColor: Colour;
  onMove(uci: string): Promise<MoveOutcome>;
  /** A move the board itself refused (no legal move to the square chosen), in words. */
  onRefused?(text: string): void;
  onRequestVelmMove(): void;
  onSendChat(message: string): Promise<void>;
  onRematch(): void;
  isVelmThinking: boolean;
  gameMode: GameMode;
  /** "white" or "black". */
  currentTurn?: string | null;
  whitePlayer: ChessPlayer;
  blackPlayer: ChessPlayer;
  moveHistory: ChessMoveEntry[];
  chatMessages: ChessChatMessage[];
  startTime?: string | null;
  permanentStats: ChessStats | null;
  whitePlayerStats: ChessStats | null;
  blackPlayerStats: ChessStats | null;
}

// What makes the board view's pieces Tab stops and keyboard drags of their own (half a square per
// arrow): the board is one Tab stop instead, its squares named, and the keys are the board's.
const PIECE_KEYS = ['tabindex', 'role', 'aria-roledescription', 'aria-describedby', 'aria-disabled', 'aria-pressed'];

/** Keeps the board view's pieces out of the focus order and the accessibility tree's buttons, as they come and go. */
function usePiecesOutOfFocus(board: RefObject<HTMLDivElement | null>) {
  useLayoutEffect(() => {
    const el = board.current;
    if (!el) return;
    const strip = () => {
      for (const piece of el.querySelectorAll('[aria-roledescription="draggable"], [tabindex]:not([data-cell])')) {
        for (const name of PIECE_KEYS) if (piece.hasAttribute(name)) piece.removeAttribute(name);
      }
    };
    strip();
    const observer = new MutationObserver(strip);
    observer.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['tabindex', 'role'] });
    return () => observer.disconnect();
  }, [board]);
}

export default function ChessBoard(props: ChessBoardProps) {
  const { fen, playerColor, gameMode, currentTurn, whitePlayer, blackPlayer, moveHistory, isVelmThinking } = props;
  const { chess, readable } = useMemo(() => readPosition(fen), [fen]);
  const stand = useMemo(() => standing(chess), [chess]);
  const captured = useMemo(() => capturedPieces(chess), [chess]);
  const balance = useMemo(() => materialBalance(chess), [chess]);
  const mayMove = gameMode === 'human-vs-velm' && currentTurn === playerColor;
  const input = useMoveInput(chess, mayMove, playerColor, props.onMove, props.onRefused);
  const elapsed = useClock(props.startTime, fen, stand.over);
  useMoveSounds(moveHistory, fen, stand);

  const squareStyles = { ...lastMoveStyles(moveHistory), ...input.hints, ...input.marks };
  const board = useRef<HTMLDivElement>(null);
  usePiecesOutOfFocus(board);
  // The focus follows the arrows while it is on the board.
  useEffect(() => {
    const el = board.current;
    if (!el?.contains(document.activeElement)) return;
    el.querySelector<HTMLElement>(`[data-cell="${input.focused}"]`)?.focus();
  }, [input.focused]);
  const bottom: Colour = gameMode === 'velm-vs-velm' ? 'white' : playerColor;
  const top: Colour = bottom === 'white' ? 'black' : 'white';
  const player = (c: Colour) => (c === 'white' ? whitePlayer : blackPlayer);
  const row = (c: Colour, isBottom: boolean) => (
    <PlayerRow
      colour={c}
      player={player(c)}
      onTurn={currentTurn === c}
      you={isBottom && gameMode === 'human-vs-velm'}
      captured={c === 'white' ? captured.black : captured.white}
    />
  );
  const onTurnPlayer = currentTurn === 'white' ? whitePlayer : blackPlayer;
  const onTurnName = onTurnPlayer?.name || (currentTurn === 'white' ? 'White' : 'Black');

  return (
    <div className="chess-board-layout">
      <MoveHistory moves={moveHistory} />
      <div className="chess-board-column">
        <Banner standing={stand} onRematch={props.onRematch} />
        {row(top, false)}
        <div
          ref={board}
          className="chess-board-square"
          role="group"
          aria-label="Chess board"
          data-fen={fen}
          // The board's own keys, before the board view sees them.
          onKeyDownCapture={(e) => {
            if (!(e.target as HTMLElement).closest?.('[data-cell]')) return;
            if (stand.over && (e.key === 'Enter' || e.key === ' ')) return;
            if (input.onKey(e.key, bottom)) {
              e.preventDefault();
              e.stopPropagation();
            }
          }}
        >
          <Chessboard
            options={{
              // The board view cannot draw a text it does not understand (an unknown letter would
              // end the whole tab): it then shows the position the rules fell back to.
              position: readable ? fen : chess.fen(),
              boardOrientation: bottom,
              showNotation: true,
              allowDragging: mayMove && !stand.over,
              squareStyles,
              boardStyle: { borderRadius: '8px', boxShadow: '0 4px 12px rgba(0, 0, 0, 0.4)' },
              darkSquareStyle: { backgroundColor: '#1a3a2a' },
              lightSquareStyle: { backgroundColor: '#2d5a42' },
              // Each square is a named control; only the one with the board's focus is a Tab stop.
              squareRenderer: ({ square, children }) => (
                <div
                  role="button"
                  className="chess-square"
                  data-cell={square}
                  tabIndex={square === input.focused ? 0 : -1}
                  aria-label={squareLabel(chess, square, input.selected)}
                  onFocus={() => input.setFocused(square)}
                  style={{ width: '100%', height: '100%', ...squareStyles[square] }}
                >
                  {children}
                </div>
              ),
              onSquareClick: ({ square }) => input.onSquareClick(square),
              onSquareRightClick: ({ square }) => input.onRightClick(square),
              onPieceDrop: ({ sourceSquare, targetSquare }) => mayMove && !stand.over && input.onDrop(sourceSquare, targetSquare),
            }}
          />
        </div>
        {row(bottom, true)}
        {!stand.over && (
          <MoveControl gameMode={gameMode} mayMove={mayMove} thinking={isVelmThinking} onTurnName={onTurnName} onRequest={props.onRequestVelmMove} />
        )}
      </div>
      <div className="chess-side-column">
        <GameStatsPanel elapsed={elapsed} moves={moveHistory.length} balance={balance} />
        <RecordPanel
          gameMode={gameMode}
          permanentStats={props.permanentStats}
          whitePlayerStats={props.whitePlayerStats}
          blackPlayerStats={props.blackPlayerStats}
          whitePlayer={whitePlayer}
          blackPlayer={blackPlayer}
        />
        <ChatPanel gameMode={gameMode} messages={props.chatMessages} whitePlayer={whitePlayer} blackPlayer={blackPlayer} onSendChat={props.onSendChat} />
      </div>
    </div>
  );
}
