import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import ChessBoard from './ChessBoard';
import { describe, expect, it, vi } from 'vitest';
import { ChessSounds } from '../sounds';
import type { ChessMoveEntry } from '../../shell/generated/commands';
import { capturedPieces, hintStyles, lastMoveStyles, loadPosition, materialBalance, squareLabel, standing, uciOf } from './position';
import { ChatPanel, senderLabel } from './SidePanels';
import { useMoveSounds } from './useBoardEffects';
import { squareAfterArrow, useMoveInput } from './useMoveInput';

const DOT = 'radial-gradient(circle, rgba(0,255,136,.3) 25%, transparent 25%)';
const RING = 'radial-gradient(circle, rgba(255,0,0,.4) 85%, transparent 85%)';

describe('chess board position', () => {
  it('promotes to a queen only when a pawn reaches the last rank', () => {
    expect(uciOf('e7', 'e8', { type: 'p', color: 'w' })).toBe('e7e8q');
    expect(uciOf('d2', 'd1', { type: 'p', color: 'b' })).toBe('d2d1q');
    expect(uciOf('e7', 'e8', { type: 'r', color: 'w' })).toBe('e7e8');
    expect(uciOf('e2', 'e1', { type: 'p', color: 'w' })).toBe('e2e1');
  });

  it('counts a promotion: White +8, one white pawn lost, no queen shown', () => {
    // The a-pawn queened on b8 (Black's knight had left it), nothing captured.
    const chess = loadPosition('rQbqkbnr/pppppppp/2n5/8/8/8/1PPPPPPP/RNBQKBNR b KQkq - 0 5');
    expect(materialBalance(chess)).toBe(8);
    expect(capturedPieces(chess)).toEqual({ white: ['♙'], black: [] });
    expect(capturedPieces(loadPosition('4k3/8/8/8/8/8/8/4K3 w - - 0 1'))).toEqual({
      white: ['♕', '♖', '♖', '♗', '♗', '♘', '♘', ...Array(8).fill('♙')],
      black: ['♛', '♜', '♜', '♝', '♝', '♞', '♞', ...Array(8).fill('♟')],
    });
  });

  it('shows rings on captures, dots elsewhere (en passant too), and the last move', () => {
    const chess = loadPosition('rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3');
    expect(hintStyles(chess, 'e5')).toEqual({ e6: { background: DOT }, f6: { background: DOT }, e5: { background: 'rgba(0, 255, 136, 0.4)' } });
    const capture = loadPosition('rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2');
    expect(hintStyles(capture, 'e4').d5).toEqual({ background: RING });
    expect(hintStyles(capture, 'e3')).toEqual({});
    const moves: ChessMoveEntry[] = [
      { move_number: 1, player: 'white', san: 'e4', uci: 'e2e4' },
      { move_number: 2, player: 'black', san: '?', uci: 'e7' },
    ];
    expect(lastMoveStyles(moves)).toEqual({ e2: { background: 'rgba(255, 255, 0, 0.4)' }, e4: { background: 'rgba(255, 255, 0, 0.5)' } });
  });

  it('reads an unreadable FEN as the initial position, and sees the draws a single FEN shows', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(standing(loadPosition('not a fen')).turn).toBe('white');
    expect(error).toHaveBeenCalledWith('Invalid FEN:', 'not a fen');
    expect(standing(loadPosition('k7/8/1Q6/8/8/8/8/K7 b - - 0 1'))).toMatchObject({ stalemate: true, draw: true, over: true });
    expect(standing(loadPosition('k7/8/8/8/8/8/8/K7 w - - 0 1')).draw).toBe(true);
    expect(standing(loadPosition('k7/8/8/8/8/8/8/KR6 w - - 100 80')).draw).toBe(true);
    expect(standing(loadPosition('rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3'))).toMatchObject({ checkmate: true, check: false, turn: 'white' });
  });
});

describe('chess board input', () => {
  const PROMOTE = '7k/4P3/8/8/8/8/8/K7 w - - 0 1';
  it('plays a promotion by click and by drop, always to a queen; a second own piece moves the selection', async () => {
    const onMove = vi.fn(async () => ({ success: true }));
    const chess = loadPosition(PROMOTE);
    const { result } = renderHook(() => useMoveInput(chess, true, 'white', onMove));
    act(() => result.current.onSquareClick('e7'));
    expect(result.current.hints.e8).toEqual({ background: DOT });
    act(() => result.current.onSquareClick('a1'));
    expect(Object.keys(result.current.hints).sort()).toEqual(['a1', 'a2', 'b1', 'b2']);
    act(() => result.current.onSquareClick('e7'));
    act(() => result.current.onSquareClick('e8'));
    expect(onMove).toHaveBeenLastCalledWith('e7e8q');
    expect(result.current.hints).toEqual({});
    let accepted = false;
    act(() => void (accepted = result.current.onDrop('e7', 'e8')));
    expect(accepted).toBe(true);
    expect(onMove).toHaveBeenLastCalledWith('e7e8q');
    expect(result.current.onDrop('e7', 'e6')).toBe(false);
    expect(result.current.onDrop('e7', 'd8')).toBe(false);
    expect(result.current.onDrop('e7', null)).toBe(false);
    expect(onMove).toHaveBeenCalledTimes(2);
  });

  it('says which move the rules refuse, by click, by keys and by drop', () => {
    const onRefused = vi.fn();
    const chess = loadPosition(PROMOTE);
    const { result } = renderHook(() => useMoveInput(chess, true, 'white', async () => ({ success: true }), onRefused));
    act(() => result.current.onSquareClick('e7'));
    act(() => result.current.onSquareClick('e5'));
    expect(onRefused).toHaveBeenLastCalledWith('e7 to e5 is not a legal move.');
    expect(result.current.hints).toEqual({});
    // Enter on the piece, an arrow away, Enter again: the same refusal.
    act(() => void result.current.setFocused('e7'));
    act(() => void result.current.onKey('Enter', 'white'));
    act(() => void result.current.onKey('ArrowDown', 'white'));
    act(() => void result.current.onKey('Enter', 'white'));
    expect(onRefused).toHaveBeenLastCalledWith('e7 to e6 is not a legal move.');
    expect(result.current.onDrop('e7', 'd8')).toBe(false);
    expect(onRefused).toHaveBeenLastCalledWith('e7 to d8 is not a legal move.');
    // The piece picked up and put back on its square is no move at all.
    act(() => result.current.onSquareClick('e7'));
    act(() => result.current.onSquareClick('e7'));
    expect(onRefused).toHaveBeenCalledTimes(3);
  });

  it('takes no click while the user may not move, but marks squares; logs a refused move', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const onMove = vi.fn(async () => ({ success: false, error: 'Not your turn' }));
    const chess = loadPosition(PROMOTE);
    const { result, rerender } = renderHook(({ may }) => useMoveInput(chess, may, 'white', onMove), { initialProps: { may: false } });
    act(() => result.current.onSquareClick('e7'));
    expect(result.current.hints).toEqual({});
    act(() => result.current.onRightClick('c3'));
    expect(result.current.marks).toEqual({ c3: { background: 'rgba(255, 0, 0, 0.4)' } });
    act(() => result.current.onRightClick('c3'));
    expect(result.current.marks).toEqual({});
    rerender({ may: true });
    act(() => result.current.onSquareClick('e7'));
    await act(async () => result.current.onSquareClick('e8'));
    expect(error).toHaveBeenCalledWith('Move failed:', 'Not your turn');
  });
});

describe('chess board keys', () => {
  it.each([
    ['e2', 'ArrowUp', 'white', 'e3'],
    ['e2', 'ArrowDown', 'white', 'e1'],
    ['e2', 'ArrowLeft', 'white', 'd2'],
    ['e2', 'ArrowRight', 'white', 'f2'],
    ['e7', 'ArrowUp', 'black', 'e6'],
    ['e7', 'ArrowLeft', 'black', 'f7'],
    ['a1', 'ArrowLeft', 'white', 'a1'],
    ['h8', 'ArrowUp', 'white', 'h8'],
    ['a1', 'ArrowUp', 'black', 'a1'],
    ['e2', 'Tab', 'white', 'e2'],
  ] as const)('%s with %s, %s at the bottom, goes to %s', (from, key, bottom, to) => {
    expect(squareAfterArrow(from, key, bottom)).toBe(to);
  });

  const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
  it.each([
    ['white', 'e2', ['ArrowUp', 'ArrowUp'], 'e2e4'],
    ['white', 'g1', ['ArrowUp', 'ArrowUp', 'ArrowRight'], 'g1h3'],
    ['black', 'e7', ['ArrowUp', 'ArrowUp'], 'e7e5'],
  ] as const)('as %s, Enter on %s, then %j and Space plays %s: the focus one square per arrow', (colour, from, keys, uci) => {
    const onMove = vi.fn(async () => ({ success: true }));
    const chess = loadPosition(colour === 'white' ? START : START.replace(' w ', ' b '));
    const { result } = renderHook(() => useMoveInput(chess, true, colour, onMove));
    act(() => result.current.setFocused(from));
    act(() => void expect(result.current.onKey('Enter', colour)).toBe(true));
    expect(result.current.selected).toBe(from);
    for (const key of keys) act(() => void expect(result.current.onKey(key, colour)).toBe(true));
    expect(result.current.focused).toBe(uci.slice(2));
    act(() => void result.current.onKey(' ', colour));
    expect(onMove.mock.calls).toEqual([[uci]]);
    expect(result.current.selected).toBeNull();
  });

  it('starts at the bottom left corner; the arrows read the board even while the user may not move; Escape puts the piece back; an illegal target plays nothing', () => {
    const onMove = vi.fn(async () => ({ success: true }));
    const chess = loadPosition(START);
    expect(renderHook(() => useMoveInput(chess, true, 'black', onMove)).result.current.focused).toBe('h8');
    const { result, rerender } = renderHook(({ may }) => useMoveInput(chess, may, 'white', onMove), { initialProps: { may: false } });
    expect(result.current.focused).toBe('a1');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowUp']) act(() => void expect(result.current.onKey(key, 'white')).toBe(true));
    expect(result.current.focused).toBe('e2');
    // Not the user's turn: Enter is the board's, and picks nothing up.
    act(() => void expect(result.current.onKey('Enter', 'white')).toBe(true));
    expect(result.current.selected).toBeNull();
    rerender({ may: true });
    expect(result.current.onKey('Escape', 'white')).toBe(false);
    expect(result.current.onKey('a', 'white')).toBe(false);
    // A piece of the other side picks nothing up.
    act(() => result.current.setFocused('e7'));
    act(() => void result.current.onKey('Enter', 'white'));
    expect(result.current.selected).toBeNull();
    act(() => result.current.setFocused('e2'));
    act(() => void result.current.onKey('Enter', 'white'));
    act(() => void expect(result.current.onKey('Escape', 'white')).toBe(true));
    expect([result.current.selected, result.current.hints]).toEqual([null, {}]);
    act(() => void result.current.onKey('Enter', 'white'));
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp']) act(() => void result.current.onKey(key, 'white'));
    act(() => void result.current.onKey('Enter', 'white'));
    expect(onMove).not.toHaveBeenCalled();
    expect(result.current.selected).toBeNull();
    // A piece of the user's as the target takes the selection over.
    act(() => result.current.setFocused('e2'));
    act(() => void result.current.onKey('Enter', 'white'));
    act(() => void result.current.onKey('ArrowLeft', 'white'));
    act(() => void result.current.onKey('Enter', 'white'));
    expect(result.current.selected).toBe('d2');
    expect(Object.keys(result.current.hints).sort()).toEqual(['d2', 'd3', 'd4']);
  });

  it.each([
    ['e2', null, 'e2, white pawn'],
    ['e2', 'e2', 'e2, white pawn, selected'],
    ['g8', 'e2', 'g8, black knight'],
    ['e4', null, 'e4, empty'],
    ['d1', null, 'd1, white queen'],
    ['e8', null, 'e8, black king'],
  ] as const)('names %s (%s picked up) "%s"', (square, selected, label) => {
    expect(squareLabel(loadPosition(START), square, selected)).toBe(label);
  });
});

describe('chess board sounds and chat', () => {
  it('plays one sound when the list grows, for the latest position; none at first, none for a new position alone', () => {
    const play = vi.spyOn(ChessSounds, 'playMoveSound').mockImplementation(() => undefined);
    const e4: ChessMoveEntry = { move_number: 1, player: 'white', san: 'e4', uci: 'e2e4' };
    const take: ChessMoveEntry = { move_number: 2, player: 'black', san: 'Qxe4+', uci: 'h4e4' };
    const { rerender } = renderHook(({ moves, fen }) => useMoveSounds(moves, fen, { checkmate: false, check: fen === 'checked', draw: false }), {
      initialProps: { moves: [e4], fen: 'a' },
    });
    rerender({ moves: [e4], fen: 'b' });
    expect(play).not.toHaveBeenCalled();
    rerender({ moves: [e4, e4, take], fen: 'checked' });
    expect(play.mock.calls).toEqual([[true, true, false, false]]);
    rerender({ moves: [e4], fen: 'c' });
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('labels senders and keeps a line that failed to send in the input', async () => {
    const white = { id: 'nova', name: 'Nova' };
    const black = { id: 'orion', name: 'Orion' };
    expect(senderLabel({ sender_type: 'human', message: '' }, white, black)).toBe('You');
    expect(senderLabel({ sender_type: 'velm', sender_id: 'nova', message: '' }, white, black)).toBe('Nova');
    expect(senderLabel({ sender_type: 'velm', sender_id: 'vega', message: '' }, white, black)).toBe('Orion');
    expect(senderLabel({ sender_type: 'velm', message: '' }, {}, {})).toBe('Velm');

    let fail = true;
    const onSendChat = vi.fn(async () => {
      if (fail) throw new Error('not sent');
    });
    render(
      <ChatPanel
        gameMode="human-vs-velm"
        messages={[{ sender_type: 'velm', sender_id: 'orion', message: 'Your move.', move_number: 0 }]}
        whitePlayer={white}
        blackPlayer={black}
        onSendChat={onSendChat}
      />,
    );
    expect(screen.queryByText(/\(move/)).toBeNull();
    const input = screen.getByPlaceholderText('Trash talk...') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSendChat).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: '  check this  ' } });
    await act(async () => fireEvent.keyDown(input, { key: 'Enter' }));
    expect(onSendChat).toHaveBeenLastCalledWith('check this');
    expect(input.value).toBe('  check this  ');
    fail = false;
    await act(async () => fireEvent.click(screen.getByText('Send')));
    expect(input.value).toBe('');
  });

  it('keeps the input usable while a line goes: a line entered meanwhile goes after it, in order; lines not sent go back before what is typed', async () => {
    const sends: Array<{ line: string; resolve: () => void; reject: (e: Error) => void }> = [];
    const onSendChat = vi.fn((line: string) => new Promise<void>((resolve, reject) => sends.push({ line, resolve, reject })));
    render(<ChatPanel gameMode="human-vs-velm" messages={[]} whitePlayer={{}} blackPlayer={{}} onSendChat={onSendChat} />);
    const input = screen.getByPlaceholderText('Trash talk...') as HTMLInputElement;
    const enter = async (text: string) => {
      fireEvent.change(input, { target: { value: text } });
      await act(async () => fireEvent.keyDown(input, { key: 'Enter' }));
    };
    await enter('good luck');
    expect(input.disabled).toBe(false);
    await enter('have fun');
    await enter('gg');
    // One at a time: the second waits for the first.
    expect(sends.map((s) => s.line)).toEqual(['good luck']);
    expect(input.value).toBe('');
    await act(async () => sends[0].resolve());
    expect(sends.map((s) => s.line)).toEqual(['good luck', 'have fun']);
    fireEvent.change(input, { target: { value: 'typed since' } });
    // The second fails: it and the one behind it come back, in order, before what was typed since.
    await act(async () => sends[1].reject(new Error('not sent')));
    expect(sends).toHaveLength(2);
    expect(input.value).toBe('have fun gg typed since');
    // The queue goes on with the next line entered.
    await enter('again');
    expect(sends.map((s) => s.line)).toEqual(['good luck', 'have fun', 'again']);
  });
});

describe('chess board view', () => {
  const props = {
    playerColor: 'black' as const,
    onMove: async () => ({ success: true }),
    onRequestVelmMove: () => undefined,
    onSendChat: async () => undefined,
    onRematch: () => undefined,
    isVelmThinking: false,
    gameMode: 'human-vs-velm' as const,
    currentTurn: 'white' as const,
    whitePlayer: { id: 'nova', name: 'Nova' },
    blackPlayer: { name: 'Ada' },
    moveHistory: [],
    chatMessages: [],
    permanentStats: null,
    whitePlayerStats: null,
    blackPlayerStats: null,
  };

  it('is one Tab stop whose named squares the arrows reach, the board view never dragging a piece; Enter picks up and drops', async () => {
    const onMove = vi.fn(async () => ({ success: true }));
    const { container } = render(
      <ChessBoard {...props} playerColor="white" currentTurn="white" whitePlayer={{ name: 'Ada' }} blackPlayer={{ id: 'nova', name: 'Nova' }} onMove={onMove} fen="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" />,
    );
    const board = container.querySelector<HTMLElement>('[role="group"][aria-label="Chess board"]')!;
    // The pieces are neither Tab stops nor buttons of their own (they come and go with the moves).
    const stops = () => [...board.querySelectorAll<HTMLElement>('[tabindex]')].filter((el) => el.tabIndex >= 0);
    expect(stops().map((el) => el.getAttribute('aria-label'))).toEqual(['a1, white rook']);
    expect(board.querySelectorAll('[role="button"]:not([data-cell]), [aria-roledescription]')).toHaveLength(0);
    expect(board.querySelectorAll('[data-cell][role="button"]')).toHaveLength(64);
    stops()[0].focus();
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key, code: key === ' ' ? 'Space' : key });
    const label = () => document.activeElement?.getAttribute('aria-label');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowUp']) press(key);
    expect(label()).toBe('e2, white pawn');
    press('Enter');
    expect(label()).toBe('e2, white pawn, selected');
    press('ArrowUp');
    press('ArrowUp');
    expect(label()).toBe('e4, empty');
    expect(stops().map((el) => el.getAttribute('aria-label'))).toEqual(['e4, empty']);
    press(' ');
    expect(onMove.mock.calls).toEqual([['e2e4']]);
    expect(board.querySelectorAll('[aria-roledescription="draggable"]')).toHaveLength(0);
  });

  it('puts the user at the bottom, and shows an unreadable position as the initial one without failing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { container } = render(<ChessBoard {...props} fen="not a fen" />);
    expect(error).toHaveBeenCalledWith('Invalid FEN:', 'not a fen');
    expect(container.querySelectorAll('[data-square]')).toHaveLength(64);
    const rows = [...container.querySelectorAll('.chess-player-row')].map((r) => r.textContent);
    expect(rows).toEqual(['Nova(Velm)', 'Ada(You)']);
    expect(screen.getByText('Request Move')).toBeTruthy();
    expect(screen.getByText('No moves yet')).toBeTruthy();
    expect(screen.getByText('Equal')).toBeTruthy();
  });
});
