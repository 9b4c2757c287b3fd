// The Games tab in the real program, through the harness (harness.mjs):
//   node chess_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// "human": signed in with one velm, a game started as White, the user's moves played on the board (one
// clicked, one dragged), the velm's moves answered by the fake backend (its results file rewritten
// before each move; the velm's move and a move the rules refuse said in the page's live regions), a
// chat line sent, and Fool's Mate played to the end: the checkmate banner, the move history, the
// game's figures, the velm's record and the chat, and the end of the game recorded with the backend.
// "velms": two velms selected with Ctrl+Click play each other: White's velm is asked by itself after
// the start, its mate ends the game, and the end goes to the backend as 1-0.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

const FEN = {
  f3: 'rnbqkbnr/pppppppp/8/8/8/5P2/PPPPP1PP/RNBQKBNR b KQkq - 0 1',
  e5: 'rnbqkbnr/pppp1ppp/8/4p3/8/5P2/PPPPP1PP/RNBQKBNR w KQkq - 0 2',
  g4: 'rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2',
  qh4: 'rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3',
};
const move = (n, san, uci) => ({ move_number: n, player: n % 2 ? 'white' : 'black', san, uci });
const MOVES = [move(1, 'f3', 'f2f3'), move(2, 'e5', 'e7e5'), move(3, 'g4', 'g2g4'), move(4, 'Qh4#', 'd8h4')];
const hello = { sender_type: 'human', message: 'Good luck!' };
const taunt = { sender_type: 'velm', sender_id: 'v-nova', message: 'Watch your king.', move_number: 4 };

const base = {
  'list-velms': [velm('v-nova', 'Nova', { favorite_color: '#b47cff' })],
  'get-game-state': { success: true, has_active_game: false },
  'get-game-stats': { success: true, stats: { elo: 1250, wins: 3, losses: 1, draws: 0, total_games: 4, checkmate_wins: 1, total_xp_earned: 120 } },
  'start-game': {
    success: true,
    game_id: 'g-1',
    white_player: { type: 'human', name: 'Ada' },
    black_player: { id: 'v-nova', type: 'velm', name: 'Nova' },
  },
  'add-game-chat': { success: true, game_state: { chat_messages: [hello] } },
  'end-game': { success: true },
};

const options = (results) => adaProgram({ driverExe, velmsExe, fakeBackend, results });

async function humanAgainstVelm(program) {
  /** What the fake answers the user's next move and the velm's reply to it. */
  const script = (userFen, userMoves, velmState) =>
    writeFileSync(
      join(program.dir, 'results.json'),
      JSON.stringify({
        ...base,
        'make-move': { success: true, fen: userFen, move_number: userMoves, game_over: false },
        'request-velm-move': { success: true, game_state: velmState },
      }),
    );
  const boardFen = () => program.run("const b = document.querySelector('[data-fen]'); return b && b.getAttribute('data-fen');");
  const waitForFen = (fen, what) => program.until(what, () => boardFen().then((f) => f === fen), 20000);
  const play = async (from, to) => {
    await program.click(`[data-square="${from}"]`);
    await program.click(`[data-square="${to}"]`);
  };
  /** Drags the piece on one square to another with the pointer. */
  const drag = async (from, to) => {
    const square = async (sq) => ({ 'element-6066-11e4-a52e-4f735466cecf': await program.find(`[data-square="${sq}"]`) });
    const [a, b] = [await square(from), await square(to)];
    await program.steady(`[data-square="${from}"]`);
    await program.session('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: a, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', origin: a, x: 0, y: -20, duration: 150 },
          { type: 'pointerMove', origin: b, x: 0, y: 10, duration: 250 },
          { type: 'pointerMove', origin: b, x: 0, y: 0, duration: 100 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await program.session('DELETE', '/actions').catch(() => {});
  };
  const requests = (command) => program.backendLog().filter((l) => l.command === command);

  await program.signIn('ada', 'secret');
  await program.openTabFor('Games', 'v-nova', 'Select a Velm from the sidebar to play chess');
  await program.waitForText('Selected Velms:');
  await program.clickButton('White');
  await program.painted();
  program.screenshot(join(shots, 'chess_setup.png'));
  await program.clickButton('Start Game');
  await program.until('the board', () => program.count('[data-square="e2"]').then((n) => n === 1), 30000);
  await program.waitForText('Your turn!');
  const start = requests('start-game');
  assert.deepEqual(start[0].args, ['ada', '--velm-id', 'v-nova', '--game-type', 'chess', '--opponent-type', 'human', '--velm-color', 'black']);
  assert.deepEqual(start[0].secrets, { password: 'secret' });

  // 1. f3 e5
  script(FEN.f3, 1, { fen: FEN.e5, moves: MOVES.slice(0, 2), total_moves: 2, status: 'active' });
  await play('f2', 'f3');
  await waitForFen(FEN.e5, 'the velm’s first move');
  assert.deepEqual(requests('make-move')[0].args, ['ada', '--velm-id', 'v-nova', '--move', 'f2f3', '--player-type', 'human']);
  // The page's status region says what the velm played; a move the rules refuse is said in its alert.
  const region = (role) => program.run(`return document.querySelector('.chess-arena [role="${role}"]')?.innerText.trim() ?? null;`);
  await program.until('the velm’s move said', () => region('status').then((t) => t === `Nova played ${MOVES[1].san}.`), 10000);
  await play('a2', 'a5');
  await program.until('the refused move said', () => region('alert').then((t) => (t ?? '').includes('a2 to a5 is not a legal move.')), 10000);
  assert.equal(requests('make-move').length, 1, 'no refused move sent');
  assert.deepEqual(requests('request-velm-move')[0].args, ['ada', '--velm-id', 'v-nova']);

  // A chat line from the user.
  await program.type('input[placeholder="Trash talk..."]', 'Good luck!');
  await program.clickButton('Send');
  await program.until('the chat line', () => program.run("return document.querySelector('.chess-chat-box').innerText.includes('Good luck!');"));
  assert.deepEqual(requests('add-game-chat')[0].args, ['ada', '--velm-id', 'v-nova', '--message', 'Good luck!', '--sender-type', 'human']);
  assert.equal(await program.read('input[placeholder="Trash talk..."]', 'el.value'), '');

  // 2. g4 (dragged) Qh4#
  script(FEN.g4, 3, { fen: FEN.qh4, moves: MOVES, total_moves: 4, status: 'completed', is_game_over: true, is_checkmate: true, chat_messages: [hello, taunt] });
  await drag('g2', 'g4');
  await waitForFen(FEN.qh4, 'the mate');
  await program.waitForText('Checkmate! Black wins!');
  const ended = await program.until('the end of the game recorded', () => requests('end-game').length > 0 && requests('end-game'), 10000);
  assert.deepEqual(ended[0].args, ['ada', '--velm-id', 'v-nova', '--result', '0-1', '--termination', 'checkmate']);
  assert.deepEqual(requests('make-move')[1].args, ['ada', '--velm-id', 'v-nova', '--move', 'g2g4', '--player-type', 'human']);
  assert.equal(requests('request-velm-move').length, 2);

  const text = await program.text();
  for (const part of ['Rematch', 'Move History', 'Qh4#', 'Elo Rating', '1250', 'Watch your king.', '(move 4)', 'Material', 'Equal']) {
    assert.ok(text.includes(part), `${part} in the page`);
  }
  assert.ok(!text.includes('Your turn!'), 'no move control after the mate');
  const history = await program.run("return [...document.querySelectorAll('.chess-history-list li')].map((l) => l.innerText.replace(/\\s+/g, ' ').trim());");
  assert.deepEqual(history, ['1. f3 e5', '2. g4 Qh4#']);
  await program.painted();
  program.screenshot(join(shots, 'chess_checkmate.png'));
}

// Scholar's mate, one move before the end: White's velm plays Qxf7#.
const BEFORE_MATE = 'r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4';
const SCHOLARS_MATE = 'r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4';

async function velmAgainstVelm(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (2 loaded)');
  await program.openTab('Games');
  await program.waitForText('Select a Velm from the sidebar to play chess');
  await program.click('.roster [data-velm-id="v-nova"]');
  const orion = await program.find('.roster [data-velm-id="v-orion"]');
  await program.steady('.roster [data-velm-id="v-orion"]');
  await program.session('POST', '/actions', {
    actions: [
      { type: 'key', id: 'keyboard', actions: [{ type: 'pause' }, { type: 'keyDown', value: '\uE009' }, { type: 'pause' }, { type: 'keyUp', value: '\uE009' }] },
      {
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': orion }, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          { type: 'pause' },
        ],
      },
    ],
  });
  await program.session('DELETE', '/actions').catch(() => {});
  await program.clickText('button', 'Velm vs Velm', { exact: true, enabled: true });
  await program.clickButton('Start Game');
  await program.waitForText('Checkmate! White wins!', 20000);
  const requests = (command) => program.backendLog().filter((l) => l.command === command);
  assert.deepEqual(requests('start-game')[0].args, [
    'ada', '--velm-id', 'v-nova', '--game-type', 'chess', '--opponent-type', 'velm', '--velm-color', 'white', '--opponent-id', 'v-orion',
  ]);
  assert.deepEqual(requests('request-velm-move').map((r) => r.args), [['ada', '--velm-id', 'v-nova']]);
  const ended = await program.until('the end recorded', () => requests('end-game').length > 0 && requests('end-game'), 10000);
  assert.deepEqual(ended[0].args, ['ada', '--velm-id', 'v-nova', '--result', '1-0', '--termination', 'checkmate']);
  const text = await program.text();
  for (const part of ['Player Stats', '1300', '2W', 'Orion', '(Velm)', 'Qxf7#', 'Mate in one.']) {
    assert.ok(text.replace(/\s+/g, ' ').includes(part), `${part} in the page`);
  }
  assert.equal(await program.count('input[placeholder="Trash talk..."]'), 0, 'the chat is read-only');
  await program.painted();
  program.screenshot(join(shots, 'chess_velms.png'));
}

const velmsResults = {
  ...base,
  'list-velms': [velm('v-nova', 'Nova', { favorite_color: '#b47cff' }), velm('v-orion', 'Orion')],
  'get-game-stats': { success: true, stats: { elo: 1300, wins: 2, losses: 0, draws: 1, total_games: 3 } },
  'start-game': {
    success: true,
    game_id: 'g-2',
    fen: BEFORE_MATE,
    white_player: { id: 'v-nova', type: 'velm', name: 'Nova' },
    black_player: { id: 'v-orion', type: 'velm', name: 'Orion' },
  },
  'request-velm-move': {
    success: true,
    game_state: {
      fen: SCHOLARS_MATE,
      moves: [move(7, 'Qxf7#', 'h5f7')],
      total_moves: 7,
      status: 'completed',
      is_checkmate: true,
      is_game_over: true,
      chat_messages: [{ sender_type: 'velm', sender_id: 'v-nova', message: 'Mate in one.' }],
    },
  },
};

if (scenario === 'velms') await runScenario('chess velms', options(velmsResults), velmAgainstVelm);
else await runScenario('chess game', options(base), humanAgainstVelm);
