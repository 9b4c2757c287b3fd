// The Dashboard tab with many velms in the real program, through the harness (harness.mjs):
//   node dashboard_board_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with 120 velms, the grid holds only the cards in and near the view; a card selected
// stays selected when it is scrolled away and back; the search finds a velm far out of view; a card
// dragged with the pointer onto another's place moves there; a card moved with the keyboard keeps
// the focus, also while it is scrolled out of view.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const COUNT = 120;
const id = (i) => `v-${String(i).padStart(3, '0')}`;

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': Array.from({ length: COUNT }, (_, i) => velm(id(i), `Velm ${String(i).padStart(3, '0')}`)),
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
  },
});

// A WebDriver element reference, as the driver gives it (the origin of a pointer move).
const elementRef = (program, css) => program.session('POST', '/element', { using: 'css selector', value: css });
const frames = '[data-pane="velms"] .velm-card-frame';
const card = (i) => `${frames}[data-velm-id="${id(i)}"]`; // the roster beside it shows every velm too
const renderedIds = (program) => program.run(`return [...document.querySelectorAll(arguments[0])].map((e) => e.dataset.velmId);`, [frames]);
const scrollPane = (program, where) =>
  program.run(`const p = document.querySelector('[data-pane="velms"]'); p.scrollTop = arguments[0] === 'end' ? p.scrollHeight : 0; return true;`, [where]);
const focusedVelm = (program) => program.run(`return document.activeElement?.closest('.velm-card-frame')?.dataset.velmId ?? null;`);

await runScenario(
  'dashboard_board',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText(`${COUNT} of ${COUNT} velms`);
    await program.until('the first cards', () => program.count(frames).then((n) => n > 0), 20000);
    const first = await renderedIds(program);
    assert.ok(first.length < COUNT, `${first.length} cards rendered of ${COUNT}`);
    assert.deepEqual(first, first.map((_, i) => id(i)));
    program.screenshot(join(shots, 'dashboard_board_grid.png'));

    // Selection: a click on the card's front, kept across scrolling the card away and back.
    await program.click(`${card(1)} .velm-card-front-name`);
    await program.until('the selected card', () => program.count(`${card(1)}.is-selected`).then((n) => n === 1), 5000);
    await scrollPane(program, 'end');
    await program.until('the last card', () => program.count(card(COUNT - 1)).then((n) => n === 1), 5000);
    assert.equal(await program.count(card(1)), 0, 'the first cards are taken down out of view');
    await scrollPane(program, 'top');
    await program.until('the selection back in view', () => program.count(`${card(1)}.is-selected`).then((n) => n === 1), 5000);
    // A card built again shows its initial for the picture that failed before (none is stored).
    await program.until('the initial in place of the missing picture', () =>
      program.count(`${card(1)} .velm-card-face.is-current .velm-avatar-placeholder`).then((n) => n === 1), 5000);

    // Search: a velm far below the view.
    await program.type('.dashboard-search', 'Velm 097');
    await program.waitForText(`1 of ${COUNT} velms`, 5000);
    await program.until('the found card', () => renderedIds(program).then((ids) => ids.length === 1 && ids[0] === id(97)), 5000);
    await program.keys('\uE003'.repeat('Velm 097'.length)); // backspaces in the search field, which keeps the focus
    await program.waitForText(`${COUNT} of ${COUNT} velms`, 5000);

    // Drag with the pointer: the first card's avatar onto the third card's place.
    await program.steady(`${card(0)} .velm-card-avatar-wrap`);
    const handle = await elementRef(program, `${card(0)} .velm-card-avatar-wrap`);
    const target = await elementRef(program, `${card(2)} .velm-card-avatar-wrap`);
    await program.session('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: handle, x: 0, y: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerMove', origin: 'pointer', x: 20, y: 0, duration: 100 },
            { type: 'pointerMove', origin: target, x: 0, y: 0, duration: 300 },
            { type: 'pause', duration: 200 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await program.session('DELETE', '/actions').catch(() => {});
    await program.until('the dragged order', () => renderedIds(program).then((ids) => ids.slice(0, 3).join() === [id(1), id(2), id(0)].join()), 5000);

    // Drag with the keyboard: the focused handle of the fourth card, one place on; the focus stays
    // on that card, also while it is scrolled out of view.
    await program.run(`document.querySelector('${card(3)} .velm-card-avatar-wrap').focus(); return true;`);
    const sortable = `.dashboard-sortable[data-sortable-id="${id(3)}"]`;
    await program.keys(' ');
    await program.until('the keyboard drag', () => program.count(`${sortable} [aria-pressed="true"]`).then((n) => n === 1), 5000);
    await program.keys('\uE014'); // the right arrow
    await program.until('the card on its way', () => program.run(`return !!document.querySelector(arguments[0]).style.transform;`, [sortable]), 5000);
    await program.keys(' ');
    await program.until('the keyboard order', () => renderedIds(program).then((ids) => ids[3] === id(4) && ids[4] === id(3)), 5000);
    assert.equal(await focusedVelm(program), id(3));
    await scrollPane(program, 'end');
    await program.until('the last card again', () => program.count(card(COUNT - 1)).then((n) => n === 1), 5000);
    assert.equal(await focusedVelm(program), id(3), 'the focused card stays while out of view');
    await scrollPane(program, 'top');
    await program.until('the first cards again', () => program.count(card(1)).then((n) => n === 1), 5000);
    program.screenshot(join(shots, 'dashboard_board_moved.png'));
  },
  90000,
);
