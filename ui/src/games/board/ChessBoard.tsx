// The board of the arena: the position from its FEN with legal-move hints, highlights and marks,
// the banners, the players with their captured pieces, the move control, the history, the game's
// figures, the records and the chat. It calls no command: everything goes through the arena's
// routines. This module (with the chess rules and board libraries) loads when a board first shows.
import { useMemo } from 'react';
import { Chessboard } from 'react-chessboard';
import type { ChessChatMessage, ChessMoveEntry, ChessPlayer, ChessStats } from '../../shell/generated/commands';
import type { Colour, GameMode, MoveOutcome } from '../types';
import { Banner, MoveControl, MoveHistory, PlayerRow } from './BoardParts';
import { capturedPieces, lastMoveStyles, materialBalance, readPosition, standing } from './position';
import { ChatPanel, GameStatsPanel, RecordPanel } from './SidePanels';
import { useClock, useMoveSounds } from './useBoardEffects';
import { useMoveInput } from './useMoveInput';

export interface ChessBoardProps {
  fen: string;
  playerColor: Colour;
  onMove(uci: string): Promise<MoveOutcome>;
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

export default function ChessBoard(props: ChessBoardProps) {
  const { fen, playerColor, gameMode, currentTurn, whitePlayer, blackPlayer, moveHistory, isVelmThinking } = props;
  const { chess, readable } = useMemo(() => readPosition(fen), [fen]);
  const stand = useMemo(() => standing(chess), [chess]);
  const captured = useMemo(() => capturedPieces(chess), [chess]);
  const balance = useMemo(() => materialBalance(chess), [chess]);
  const mayMove = gameMode === 'human-vs-velm' && currentTurn === playerColor;
  const input = useMoveInput(chess, mayMove, playerColor, props.onMove);
  const elapsed = useClock(props.startTime, fen, stand.over);
  useMoveSounds(moveHistory, fen, stand);

  const squareStyles = input.withCursor({ ...lastMoveStyles(moveHistory), ...input.hints, ...input.marks });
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
          className="chess-board-square"
          data-fen={fen}
          // The board's own keys, before the board view's drag by keyboard sees them (it moves half a square per arrow).
          onKeyDownCapture={(e) => {
            const focused = (e.target as HTMLElement).closest?.('[data-square]')?.getAttribute('data-square') ?? null;
            if (!stand.over && input.onKey(e.key, focused, bottom)) {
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
