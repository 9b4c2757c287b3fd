import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UNREADABLE_REPLY } from '../common/plainError';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridge, type FakeHandler } from '../shell/fakeBridge';
import { velm } from '../test/fixtures';
import type { ChessBoardProps } from './board/ChessBoard';
import { ChessArena } from './ChessArena';
import { resultOf } from './game';
import type { ChessGameState } from '../shell/generated/commands';

// The board as the arena hands it its inputs; the real one is tested on its own.
const board: { props: ChessBoardProps | null } = { props: null };
vi.mock('./board/ChessBoard', () => ({
  default: (p: ChessBoardProps) => {
    board.props = p;
    return <div data-testid="board">{p.fen}</div>;
  },
}));

const NOVA = velm('nova');
const ORION = velm('orion');
const AFTER_E4 = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1';
const AFTER_E5 = 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2';
const FOOLS_MATE = 'rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3';

const flush = () => act(async () => await vi.advanceTimersByTimeAsync(0));
const wait = (ms: number) => act(async () => await vi.advanceTimersByTimeAsync(ms));

function activeGame(overrides: Record<string, unknown> = {}) {
  return {
    game_id: 'g1',
    game_type: 'chess',
    fen: AFTER_E5,
    moves: [],
    white_player: { type: 'human', name: 'Ada' },
    black_player: { id: 'nova', type: 'velm', name: 'Nova' },
    status: 'active',
    current_turn: 'white',
    total_moves: 2,
    chat_messages: [],
    pending_draw_offer: null,
    start_time: '2026-01-01T00:00:00Z',
    your_color: 'white',
    ...overrides,
  };
}

let fake: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  board.props = null;
  useAuthStore.getState().login('ada', '/data/ada', 'pw');
});
afterEach(() => {
  vi.useRealTimers();
});

function bridge(handlers: Record<string, FakeHandler>) {
  fake = installFakeBridge({ fallback: { result: { success: true } }, handlers });
  return fake;
}
const noGame = { success: true, has_active_game: false };

describe('chess arena', () => {
  it('restores the first velm’s game; a switch to a velm without one returns to idle and sends nothing into the old game', async () => {
    bridge({
      get_game_state: (a) => (a.velmId === 'nova' ? { success: true, has_active_game: true, game: activeGame() } : noGame),
      make_move: () => ({ success: true, fen: AFTER_E4, move_number: 3, game_over: false }),
    });
    const view = render(<ChessArena selected={[NOVA]} />);
    await flush();
    expect(screen.getByTestId('board').textContent).toBe(AFTER_E5);
    expect(fake.callsOf('get_game_state').map((c) => c.args)).toEqual([{ userId: 'ada', password: 'pw', velmId: 'nova' }]);

    // The user's move leaves the velm on turn: its move would be asked for 500 ms later ...
    await act(async () => void (await board.props!.onMove('e2e4')));
    expect(fake.callsOf('make_move')[0].args).toEqual({ userId: 'ada', password: 'pw', velmId: 'nova', chessMove: 'e2e4', playerType: 'human' });
    expect(board.props!.currentTurn).toBe('black');
    // ... but another velm is picked first.
    view.rerender(<ChessArena selected={[ORION]} />);
    await wait(2000);
    expect(fake.callsOf('request_velm_move')).toEqual([]);
    expect(screen.queryByTestId('board')).toBeNull();
    expect(screen.getByText('Chess Arena')).toBeTruthy();
    expect(fake.callsOf('get_game_state').map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
  });

  it('says in its live regions what the velm played and which move was refused', async () => {
    const e5 = [
      { move_number: 1, player: 'white', san: 'e4', uci: 'e2e4' },
      { move_number: 1, player: 'black', san: 'e5', uci: 'e7e5' },
    ];
    bridge({
      get_game_state: () => ({ success: true, has_active_game: true, game: activeGame({ fen: AFTER_E4.replace(' b ', ' w '), current_turn: 'white' }) }),
      make_move: () => ({ success: true, fen: AFTER_E4, move_number: 1, game_over: false }),
      request_velm_move: () => ({ success: true, game_state: { fen: AFTER_E5, status: 'active', moves: e5 } }),
    });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    // Both regions are in the page before anything is said, so that what comes is read out.
    const status = () => screen.getByRole('status');
    const alert = () => screen.getByRole('alert');
    expect([status().textContent, alert().textContent]).toEqual(['', '']);
    await act(async () => void (await board.props!.onMove('e2e4')));
    await wait(600);
    expect(status().textContent).toBe('Nova played e5.');
    // A move the board refuses is said in the alert; the user's next move clears the status line,
    // and one made out of turn is said in the alert too.
    act(() => board.props!.onRefused!('e2 to e5 is not a legal move.'));
    expect(alert().textContent).toContain('e2 to e5 is not a legal move.');
    await act(async () => void (await board.props!.onMove('d2d4')));
    expect(status().textContent).toBe('');
    await act(async () => void (await board.props!.onMove('g1f3')));
    expect(alert().textContent).toContain('Not your turn');
  });

  it('drops a record that arrives for a velm no longer first', async () => {
    let release: (v: unknown) => void = () => undefined;
    bridge({
      get_game_state: (a) => (a.velmId === 'orion' ? { success: true, has_active_game: true, game: activeGame() } : noGame),
      get_game_stats: (a) => (a.velmId === 'nova' ? new Promise((r) => (release = r)) : { success: true, stats: { elo: 1400 } }),
    });
    const view = render(<ChessArena selected={[NOVA]} />);
    await flush();
    view.rerender(<ChessArena selected={[ORION]} />);
    await flush();
    release({ success: true, stats: { elo: 999 } });
    await flush();
    expect(board.props!.permanentStats).toEqual({ elo: 1400 });
  });

  it('refuses a move while the restored game names no turn, until the velm has moved', async () => {
    bridge({
      get_game_state: () => ({ success: true, has_active_game: true, game: activeGame({ current_turn: undefined, your_color: undefined }) }),
      request_velm_move: () => ({ success: true, game_state: { fen: AFTER_E4.replace(' b ', ' w '), status: 'active' } }),
    });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    await expect(board.props!.onMove('e2e4')).resolves.toEqual({ success: false, error: 'Not your turn' });
    expect(fake.callsOf('make_move')).toEqual([]);
    await act(async () => board.props!.onRequestVelmMove());
    expect(board.props!.currentTurn).toBe('white');
    expect(board.props!.playerColor).toBe('white');
  });

  it('lets two velms play 500 ms apart, asks the velm on turn, and records a checkmate as 0-1', async () => {
    const states: ChessGameState[] = [
      { fen: AFTER_E4, status: 'active', moves: [{ move_number: 1, player: 'white', san: 'e4', uci: 'e2e4' }] },
      { fen: AFTER_E5, status: 'active', pending_draw_offer: null, chat_messages: [{ sender_type: 'velm', sender_id: 'orion', message: 'hm' }] },
      { fen: FOOLS_MATE, is_checkmate: true, is_game_over: true, status: 'completed' },
    ];
    let served = 0;
    bridge({
      get_game_state: () => noGame,
      start_game: () => ({
        success: true,
        game_id: 'g2',
        white_player: { id: 'nova', type: 'velm', name: 'Nova' },
        black_player: { id: 'orion', type: 'velm', name: 'Orion' },
      }),
      request_velm_move: () => ({ success: true, game_state: states[served++] }),
      get_game_stats: (a) => ({ success: true, stats: { elo: a.velmId === 'nova' ? 1300 : 1100 } }),
    });
    render(<ChessArena selected={[NOVA, ORION]} />);
    await flush();
    fireEvent.click(screen.getByText('Velm vs Velm'));
    fireEvent.click(screen.getByText('Start Game'));
    await flush();
    expect(fake.callsOf('start_game')[0].args).toEqual({
      userId: 'ada', password: 'pw', velmId: 'nova', gameType: 'chess', opponentType: 'velm', opponentId: 'orion', velmColor: 'white',
    });
    const asked = () => fake.callsOf('request_velm_move').map((c) => c.args.velmId);
    for (const [next, expected] of [[1, ['nova']], [2, ['nova', 'orion']], [3, ['nova', 'orion', 'nova']]] as const) {
      await wait(499);
      expect(asked()).toHaveLength(next - 1);
      await wait(1);
      expect(asked()).toEqual(expected);
    }
    expect(board.props!.chatMessages).toEqual([{ sender_type: 'velm', sender_id: 'orion', message: 'hm' }]);
    expect(fake.callsOf('end_game').map((c) => c.args)).toEqual([
      { userId: 'ada', password: 'pw', velmId: 'nova', result: '0-1', termination: 'checkmate' },
    ]);
    await wait(5000);
    expect(asked()).toHaveLength(3);
    // The records, first velm then second, one after the other.
    expect(fake.callsOf('get_game_stats').map((c) => [c.args.velmId, c.args.gameType])).toEqual([['nova', 'chess'], ['orion', 'chess']]);
    expect([board.props!.whitePlayerStats, board.props!.blackPlayerStats]).toEqual([{ elo: 1300 }, { elo: 1100 }]);
  });

  it.each<[string, ChessGameState, string, string]>([
    ['White mates', { fen: 'k7/8/8/8/8/8/8/K7 b - - 0 1', is_checkmate: true }, '1-0', 'checkmate'],
    ['Black mates', { fen: FOOLS_MATE, is_checkmate: true, is_draw: true }, '0-1', 'checkmate'],
    ['stalemate', { fen: 'k7/8/8/8/8/8/8/K7 w - - 0 1', is_stalemate: true, is_draw: true }, '1/2-1/2', 'stalemate'],
    ['draw', { fen: 'k7/8/8/8/8/8/8/K7 w - - 0 1', is_draw: true }, '1/2-1/2', 'draw'],
    ['over without a reason', { fen: 'k7/8/8/8/8/8/8/K7 w - - 0 1', is_game_over: true }, 'draw', 'unknown'],
  ])('maps the end of a velm’s move: %s', (_name, state, result, termination) => {
    expect(resultOf(state)).toEqual({ result, termination });
  });

  it('plays Black, swaps colours at each rematch, and lets the velm open by itself when it has White', async () => {
    let humanWhite = false;
    bridge({
      get_game_state: () => noGame,
      start_game: (a) => {
        humanWhite = a.velmColor === 'black';
        const velmSide = { id: 'nova', type: 'velm', name: 'Nova' };
        const human = { type: 'human', name: 'Ada' };
        return { success: true, game_id: 'g', white_player: humanWhite ? human : velmSide, black_player: humanWhite ? velmSide : human };
      },
      make_move: () => ({ success: true, fen: FOOLS_MATE, game_over: true }),
    });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    expect(screen.getByRole('button', { name: 'Black', pressed: false })).toBeTruthy();
    fireEvent.click(screen.getByText('Black'));
    expect(screen.getByRole('button', { name: 'Black', pressed: true })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Human vs Velm', pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByText('Start Game'));
    await flush();
    const colours = () => fake.callsOf('start_game').map((c) => c.args.velmColor);
    expect(colours()).toEqual(['white']);
    expect(board.props!.playerColor).toBe('black');
    await wait(1000);
    expect(fake.callsOf('request_velm_move')).toEqual([]); // the velm waits for "Request Move"

    await act(async () => board.props!.onRematch());
    expect(colours()).toEqual(['white', 'black']);
    expect(board.props!.playerColor).toBe('white');
    await wait(1000);
    expect(fake.callsOf('request_velm_move')).toEqual([]);
    // A finished move without result or termination is recorded as unknown.
    await act(async () => void (await board.props!.onMove('e2e4')));
    expect(fake.callsOf('end_game')[0].args).toMatchObject({ result: 'unknown', termination: 'unknown' });

    await act(async () => board.props!.onRematch());
    expect(colours()).toEqual(['white', 'black', 'white']);
    expect(board.props!.playerColor).toBe('black');
    await wait(499);
    expect(fake.callsOf('request_velm_move')).toEqual([]);
    await wait(1);
    expect(fake.callsOf('request_velm_move')).toHaveLength(1);
  });

  it('shows a refused velm move and asks for nothing more; a failed chat send rejects so the text stays', async () => {
    bridge({
      get_game_state: () => ({ success: true, has_active_game: true, game: activeGame({ current_turn: 'black' }) }),
      request_velm_move: () => ({ success: false, error: 'Model unavailable' }),
      add_game_chat: () => ({ success: false, error: 'Chat is closed' }),
    });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    await act(async () => board.props!.onRequestVelmMove());
    expect(screen.getByRole('alert').textContent).toContain('Model unavailable');
    await wait(2000);
    expect(fake.callsOf('request_velm_move')).toHaveLength(1);
    let rejected = false;
    await act(async () => {
      await board.props!.onSendChat('gg').catch(() => (rejected = true));
    });
    expect(rejected).toBe(true);
    expect(fake.callsOf('add_game_chat')[0].args).toMatchObject({ message: 'gg', senderType: 'human' });
    expect(screen.getByRole('alert').textContent).toContain('Chat is closed');
  });

  it('offers, answers and resigns with the user’s colour; a resignation returns to idle after 2 s; abandon always does', async () => {
    bridge({
      get_game_state: () => ({ success: true, has_active_game: true, game: activeGame({ your_color: 'black', current_turn: 'white' }) }),
      offer_draw: () => ({ success: true }),
      abandon_game: () => ({ success: false, error: 'No game' }),
    });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    fireEvent.click(screen.getByText('Offer Draw'));
    await flush();
    expect(fake.callsOf('offer_draw')[0].args).toMatchObject({ offeringPlayer: 'black' });
    expect(screen.getByText('Draw offered...')).toBeTruthy();
    expect((screen.getByText('Offer Draw') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Resign'));
    await flush();
    expect(fake.callsOf('resign_game')[0].args).toMatchObject({ resigningPlayer: 'black' });
    expect((screen.getByText('Resign') as HTMLButtonElement).disabled).toBe(true);
    // The result is said on the board's screen and stays on the set-up screen after it.
    expect(screen.getByRole('status').textContent).toBe('You resigned. Ada wins.');
    await wait(1999);
    expect(screen.getByTestId('board')).toBeTruthy();
    await wait(1);
    expect(screen.queryByTestId('board')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('You resigned. Ada wins.');

    // A restored game again (another user session), abandoned: idle even though the backend refused.
    act(() => useAuthStore.getState().setPassword('pw2'));
    await flush();
    expect(screen.getByTestId('board')).toBeTruthy();
    fireEvent.click(screen.getByText('Abandon'));
    await flush();
    expect(screen.queryByTestId('board')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('No game');
  });

  it.each<[string, () => unknown, string, string | null]>([
    ['a refusal with its reason', () => ({ success: false, error: 'Nova is busy' }), 'Nova is busy', null],
    ['a refusal without one', () => ({ success: false, error: '' }), 'Failed to start game', null],
    ['a failed call', () => Promise.reject('Sidecar not ready'), 'Failed to start game: Sidecar not ready.', null],
    ['a failed call without a reason', () => Promise.reject(''), 'Failed to start game: no reason given.', null],
    [
      'a reply that could not be read',
      () => Promise.reject('Failed to parse start-game response: missing field `success`'),
      `Failed to start game: ${UNREADABLE_REPLY}`,
      'Failed to parse start-game response: missing field `success`',
    ],
  ])('a start that fails with %s says so in plain words on the set-up card', async (_name, reply, sentence, details) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridge({ get_game_state: () => noGame, start_game: reply });
    render(<ChessArena selected={[NOVA]} />);
    await flush();
    fireEvent.click(screen.getByText('Start Game'));
    await flush();
    const alert = screen.getAllByRole('alert').find((e) => e.classList.contains('chess-error'))!;
    expect(alert.querySelector('.error-text-sentence')!.textContent).toBe(sentence);
    expect(alert.querySelector('pre')?.textContent ?? null).toBe(details);
    expect(screen.queryByTestId('board')).toBeNull();
  });
});

