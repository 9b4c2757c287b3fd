// The window, its dialogs and the keyboard in the real program, through the harness (harness.mjs):
//   node keyboard_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// "keys": only keys are sent (no click): the user signs in, Tab reaches the roster and never a tab
// that is not shown, the arrow keys move in the roster and Enter picks a velm; Tab reaches the
// toolbar's "Backup", Enter opens its dialog and Escape closes it, the focus back on the button;
// Enter on the card's gear opens "Model Settings", which holds the focus, covers the tab bar,
// closes on Escape and gives the focus back to the gear; opened again, Revolver is switched on and
// Enter on "Save Changes" stores it. Enter on a card's picture turns the card over, as a click does.
// "layout": at 1280x720, with normal text and with the text 1.5 times as large, the tab labels do
// not touch, the creation and restore dialogs' buttons stay in view, the visualizer face's "Save Settings" can
// be seen whole and its error toast lies opaque over its own card, and the chess header and "Your
// turn!" are not cut; screenshots of each.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const ok = { success: true };
const KEY = { tab: '\uE004', enter: '\uE007', escape: '\uE00C', up: '\uE013', down: '\uE015', space: ' ' };

const VELMS = [velm('v-nova', 'Nova', { ai_model: 'gpt-5' }), velm('v-orion', 'Orion'), velm('v-vega', 'Vega')];

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': VELMS,
    'get-model-preferences': { success: true, revolver_mode: false, autonomous_mode: false },
    'get-configured-api-keys': { providers: ['openai', 'pinata_jwt'] },
    'get-available-models': {
      providers: [{ value: 'openai', label: 'OpenAI' }],
      models: { openai: [{ value: 'gpt-5', label: 'GPT-5' }, { value: 'o3', label: 'o3' }] },
      defaults: { openai: 'gpt-5' },
    },
    'set-model-lock': ok,
    'set-revolver-mode': ok,
    'set-autonomous-mode': ok,
    'set-revolver-mode-pool': ok,
    'set-autonomous-mode-pool': ok,
    'get-visualizer-settings': { enabled: true, waveform_style: 1, color_theme: 'velm-color', gradient_style: 'solid', sensitivity: 50, animation_smoothness: 'high', audio_offset_ms: 0, frequency_range: 100, output_monitor: 0 },
    'save-visualizer-settings': { success: false, error: 'Disk is full' },
    'get-game-state': { success: true, has_active_game: false },
    'get-game-stats': { success: true, stats: { elo: 1250, wins: 3, losses: 1, draws: 0, total_games: 4, checkmate_wins: 1, total_xp_earned: 120 } },
    'start-game': {
      success: true,
      game_id: 'g-1',
      white_player: { type: 'human', name: 'Ada Lovelace the First' },
      black_player: { id: 'v-nova', type: 'velm', name: 'Nova' },
    },
  },
});

// What holds the focus: its selector-like description, and whether it lies in a pane not shown.
const FOCUS = `
  const el = document.activeElement;
  if (!el || el === document.body) return { where: 'body' };
  const pane = el.closest('.tab-pane');
  if (!el.dataset.walkId) el.dataset.walkId = String((window.__walkIds = (window.__walkIds ?? 0) + 1));
  return {
    id: el.dataset.walkId,
    where: el.tagName.toLowerCase() + (el.dataset.velmId ? '[' + el.dataset.velmId + ']' : '') + (el.title ? '{' + el.title + '}' : '') + ':' + (el.innerText || el.placeholder || '').trim().slice(0, 30),
    velm: el.dataset.velmId ?? null,
    hiddenPane: !!pane && !pane.classList.contains('is-current'),
    inDialog: !!el.closest('[role=dialog]'),
    title: el.title || null,
    label: el.getAttribute('aria-label'),
    picture: el.classList.contains('velm-card-avatar-wrap'),
    card: el.closest('.velm-card-frame')?.dataset.velmId ?? null,
    text: (el.innerText || '').trim(),
  };`;
const focus = (program) => program.run(FOCUS);

/** Presses Tab until the focus matches `wanted`; every stop on the way is checked. */
async function tabTo(program, what, wanted, limit = 80) {
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await program.keys(KEY.tab);
    const f = await focus(program);
    seen.push(f.where);
    assert.equal(f.hiddenPane, false, `Tab reached a tab that is not shown: ${f.where}`);
    if (wanted(f)) return f;
  }
  throw new Error(`Tab never reached ${what}; stops: ${seen.join(' | ')}`);
}

/** Presses Tab `presses` times; the focus stays inside the open dialog (`what`) at each stop. */
async function tabStaysInside(program, what, presses) {
  for (let i = 0; i < presses; i++) {
    await program.keys(KEY.tab);
    const f = await focus(program);
    assert.equal(f.inDialog, true, `Tab left ${what} for ${f.where}`);
  }
}

async function keysScenario(program) {
  // Sign in: the username field has the focus, Enter submits.
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
  await program.until('the username focused', () => focus(program).then((f) => f.where.includes('Enter your username')));
  await program.keys('ada' + KEY.tab + 'secret' + KEY.enter);
  await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"));
  await program.waitForText('VELMS (3 loaded)');
  // The focus is in the opened tab (the Dashboard), not on the page body.
  await program.until('the focus in the Dashboard', () =>
    program.run("return !!document.activeElement?.closest('.tab-pane.is-current[data-pane=\"velms\"]');"), 15000);

  // Tab through the whole window once, from the top to where it starts over: no stop lies in a tab
  // that is not shown (the Chat, Blocks, ... panes lie behind the Dashboard's in the page).
  await program.run('document.activeElement?.blur();');
  const walked = [];
  const ids = new Set();
  for (let i = 0; ; i++) {
    assert.ok(i < 300, `Tab did not come round within 300 presses: ${walked.slice(-5).join(' | ')}`);
    await program.keys(KEY.tab);
    const f = await focus(program);
    assert.equal(f.hiddenPane, false, `Tab reached a tab that is not shown: ${f.where} (after ${walked.slice(-3).join(' | ')})`);
    if (f.where === 'body' || ids.has(f.id)) break;
    ids.add(f.id);
    walked.push(f.where);
  }
  assert.ok(walked.some((w) => w.includes('Save') || w.includes('Delete')), `the walk did not pass the cards: ${walked.join(' | ')}`);
  // Back to the top: the focus on the page body again.
  await program.run('document.activeElement?.blur();');

  // The roster: one Tab stop, the arrow keys move, Enter picks (on the Dashboard tab a pick is the
  // velm's selection there).
  const first = await tabTo(program, 'the roster', (f) => f.velm !== null);
  assert.equal(first.velm, 'v-nova');
  await program.keys(KEY.down + KEY.down);
  assert.equal((await focus(program)).velm, 'v-vega');
  await program.keys(KEY.up);
  assert.equal((await focus(program)).velm, 'v-orion');
  await program.keys(KEY.enter);
  await program.until('Orion picked', () =>
    program.run(`return document.querySelector('.roster [data-velm-id="v-orion"]').getAttribute('aria-selected') === 'true';`));
  // Tab leaves the roster at once (its other items are no Tab stops).
  await program.keys(KEY.tab);
  assert.equal((await focus(program)).velm, null, 'Tab moved to another roster item');
  program.screenshot(join(shots, 'keyboard_roster.png'));

  // The dashboard's toolbar: Tab reaches its "Backup" button, Enter opens the dialog with the focus
  // in it, Tab stays inside, Escape closes it and the focus is back on the button.
  const backupTitle = 'Backup your entire account and all Velms to an encrypted file';
  await tabTo(program, 'the toolbar\'s "Backup"', (f) => f.text === 'Backup' && f.title === backupTitle);
  await program.keys(KEY.enter);
  await program.waitForText('Export your entire account');
  await program.until('the focus in the Backup dialog', () => focus(program).then((f) => f.inDialog));
  program.screenshot(join(shots, 'keyboard_backup_dialog.png'));
  await tabStaysInside(program, 'the Backup dialog', 4);
  await program.keys(KEY.escape);
  await program.until('the Backup dialog closed', () => program.count('[role=dialog][aria-label="Backup"]').then((n) => n === 0));
  const afterBackup = await focus(program);
  assert.equal(afterBackup.title, backupTitle, `the focus went to ${afterBackup.where}`);
  assert.equal(program.backendLog().some((l) => /^export-account-backup/.test(l.command)), false, 'the closed dialog sent a backup');

  // The gear of Nova's card opens the dialog; the focus goes in.
  await tabTo(program, "Nova's gear", (f) => f.title === 'Model settings (Lock / Revolver mode)');
  const gearCard = await program.run(`return document.activeElement.closest('.velm-card-frame')?.dataset.velmId;`);
  assert.equal(gearCard, 'v-nova');
  await program.keys(KEY.enter);
  await program.waitForText('Configure model behavior for Nova');
  await program.until('the focus in the dialog', () => focus(program).then((f) => f.inDialog));
  // It covers the window: the tab bar's buttons and the roster lie under its overlay.
  const covered = await program.run(`
    const overlay = document.querySelector('[role=dialog][aria-label="Model Settings"]');
    const points = [...document.querySelectorAll('[role=tab]'), document.querySelector('.roster-item')].map((el) => {
      const r = el.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    });
    return points.every((hit) => overlay.contains(hit));`);
  assert.equal(covered, true, 'the tab bar or the roster is not covered by the Model Settings dialog');
  program.screenshot(join(shots, 'keyboard_model_settings.png'));
  // Tab stays inside while it is open.
  await tabStaysInside(program, 'the open dialog', 12);
  await program.keys(KEY.escape);
  await program.until('the dialog closed', () => program.count('[aria-label="Model Settings"]').then((n) => n === 0));
  const back = await focus(program);
  assert.equal(back.title, 'Model settings (Lock / Revolver mode)', `the focus went to ${back.where}`);

  // Opened again: Revolver on and saved, all with keys.
  await program.keys(KEY.enter);
  await program.until('the revolver switch', () => program.count('[role="switch"][aria-label="Revolver"]'));
  await tabTo(program, 'the Revolver switch', (f) => f.label === 'Revolver', 30);
  await program.keys(KEY.enter);
  await program.until('Revolver on', () =>
    program.run(`return document.querySelector('[role="switch"][aria-label="Revolver"]').getAttribute('aria-checked') === 'true';`));
  await tabTo(program, '"Save Changes"', (f) => f.text === 'Save Changes', 40);
  await program.keys(KEY.enter);
  await program.until('the dialog closed after saving', () => program.count('[aria-label="Model Settings"]').then((n) => n === 0));
  const stored = program.backendLog().find((l) => l.command === 'set-revolver-mode');
  assert.ok(stored, 'set-revolver-mode was not sent');
  assert.ok(JSON.stringify(stored.args).includes('true'), `set-revolver-mode sent ${JSON.stringify(stored.args)}`);

  // Enter on Nova's picture turns the card over (and starts no drag).
  await tabTo(program, "Nova's picture", (f) => f.picture && f.card === 'v-nova');
  await program.keys(KEY.enter);
  await program.until('the card turned over', () =>
    program.run(`return document.querySelector('.velm-card-frame[data-velm-id="v-nova"]').dataset.face === '1';`));
  assert.equal(await program.count('[aria-roledescription="sortable"][aria-pressed="true"]'), 0, 'Enter started a drag');
}

/** The window at 1280x720 (its inner size as close as the window manager gives). */
async function windowAt(program, width, height) {
  await program.session('POST', '/window/rect', { x: 0, y: 0, width, height });
  return program.until(`a ${width}x${height} window`, async () => {
    const size = await program.run('return [window.innerWidth, window.innerHeight];');
    return size[0] <= width && size[1] <= height && size[0] > width - 100 && size[1] > height - 150 ? size : false;
  });
}

// Which of the elements are cut by the window's edges or by a box that clips them.
const CUT_OF = `
  function cutOf(elements) {
    const vw = window.innerWidth, vh = window.innerHeight;
    return elements.filter((el) => el.getClientRects().length > 0).flatMap((el) => {
      const r = el.getBoundingClientRect();
      const out = r.left < -0.5 || r.top < -0.5 || r.right > vw + 0.5 || r.bottom > vh + 0.5;
      let clipped = false;
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const q = p.getBoundingClientRect();
        if (r.left < q.left - 0.5 || r.right > q.right + 0.5 || r.top < q.top - 0.5 || r.bottom > q.bottom + 0.5) clipped = true;
      }
      return out || clipped ? [(el.innerText || el.className).trim().slice(0, 40) + ' ' + JSON.stringify([r.left, r.top, r.right, r.bottom].map(Math.round))] : [];
    });
  }`;
const CUT = CUT_OF + 'return cutOf([...document.querySelectorAll(arguments[0])]);';
const cut = (program, css) => program.run(CUT, [css]);

// Pairs of tab labels that touch or overlap.
const TOUCHING_TABS = `
  const r = [...document.querySelectorAll('[role=tab]')].map((t) => t.getBoundingClientRect());
  return r.slice(1).flatMap((b, i) => (b.left - r[i].right < 4 ? [i] : []));`;

/** Turns a velm's card until the face is shown (a click on the picture, then on the turn corner). */
async function turnTo(program, velmId, face) {
  const card = `.velm-card-frame[data-velm-id="${velmId}"]`;
  for (let i = 0; i < 3; i++) {
    const now = Number(await program.read(card, 'el.dataset.face'));
    if (now === face) return;
    await program.click(now === 0 ? `${card} .velm-card-avatar-wrap` : `${card} .velm-card-face.is-current .velm-card-corner-left`);
    await program.until(`the card off face ${now}`, () =>
      program.run('return document.querySelector(arguments[0]).dataset.face !== arguments[1];', [card, String(now)]));
  }
}

async function layoutScenario(program) {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (3 loaded)');
  const size = await windowAt(program, 1280, 720);
  console.log(`window inner size ${size.join('x')}`);

  for (const [name, scale] of [['1x', '100%'], ['1.5x', '150%']]) {
    // The desktop's text scale: every size given in rem grows with the root font size.
    await program.run('document.documentElement.style.fontSize = arguments[0];', [scale]);
    program.screenshot(join(shots, `layout_${name}_tabs.png`));
    assert.deepEqual(await program.run(TOUCHING_TABS), [], `tab labels touch at ${name}`);
    assert.deepEqual(await cut(program, '[role=tab]'), [], `tab labels cut at ${name}`);

    // The creation dialog: its buttons in view on the step with the most in it.
    await program.openTab('Dashboard');
    await program.clickText('button', 'New Velm');
    await program.waitForText('Basic Information');
    program.screenshot(join(shots, `layout_${name}_create.png`));
    assert.deepEqual(await cut(program, '[aria-label="Create New Velm"] .modal-actions button'), [], `creation dialog buttons cut at ${name}`);
    await program.type('input[placeholder="e.g., Athena, Hermes, Apollo..."]', 'Athena');
    await program.type('textarea', 'A patient tutor.');
    await program.clickButton('Next');
    await program.clickButton('Next');
    await program.waitForText('Voice & Blockchain Configuration');
    program.screenshot(join(shots, `layout_${name}_create_step3.png`));
    assert.deepEqual(await cut(program, '[aria-label="Create New Velm"] .modal-actions button'), [], `creation dialog buttons cut on step 3 at ${name}`);
    // Escape after a name was typed asks before the draft is dropped; Enter on its focused "Keep
    // Editing" keeps it, and "Discard" drops it.
    await program.keys(KEY.escape);
    await program.waitForText('Discard this velm?');
    await program.keys(KEY.enter);
    await program.until('the question answered', () => program.count('[aria-label="Discard this velm?"]').then((n) => n === 0));
    assert.equal(await program.count('[aria-label="Create New Velm"]'), 1, `the draft kept at ${name}`);
    await program.keys(KEY.escape);
    await program.clickButton('Discard');
    await program.until('the creation dialog closed', () => program.count('[aria-label="Create New Velm"]').then((n) => n === 0));

    // The toolbar's Restore dialog (the tallest of the others): its buttons stay in view too.
    await program.clickText('button', 'Restore', { exact: true });
    await program.waitForText('Restore from Backup');
    program.screenshot(join(shots, `layout_${name}_restore.png`));
    assert.deepEqual(await cut(program, '[aria-label="Restore from Backup"] .modal-actions button'), [], `restore dialog buttons cut at ${name}`);
    await program.keys(KEY.escape);
    await program.until('the restore dialog closed', () => program.count('[aria-label="Restore from Backup"]').then((n) => n === 0));

    // Nova's visualizer face: "Save Settings" can be brought into view whole, and a refused save's
    // toast lies over Nova's card (in its frame, beside the turning card), opaque.
    await turnTo(program, 'v-nova', 2);
    await program.waitForText('Audio Visualizer Settings');
    const save = '.velm-card-frame[data-velm-id="v-nova"] .velm-card-face.is-current .velm-card-actions button';
    // The card brought into view as a whole (the dashboard scrolls); the button is then in view
    // without scrolling the face.
    await program.run(`document.querySelector('.velm-card-frame[data-velm-id="v-nova"]').scrollIntoView({ block: 'nearest' });`);
    program.screenshot(join(shots, `layout_${name}_visualizer.png`));
    assert.deepEqual(await cut(program, save), [], `"Save Settings" cut at ${name}`);
    // The toast is shown for two seconds, which a busy machine may spend before a poll comes
    // round: the page itself notes it as it appears (where it lies, its background, whether it is
    // cut), and the test reads that note.
    await program.run(CUT_OF + `
      window.__toast = null;
      const note = () => {
        const t = document.querySelector('.velm-toast');
        if (!t || window.__toast) return;
        const m = getComputedStyle(t).backgroundColor.match(/rgba?\\(([^)]*)\\)/)[1].split(',').map(Number);
        window.__toast = { text: t.innerText, frame: t.parentElement.dataset.velmId ?? null, inCard: !!t.closest('.velm-card'), alpha: m.length === 4 ? m[3] : 1, cut: cutOf([t]) };
        observer.disconnect();
      };
      const observer = new MutationObserver(note);
      observer.observe(document.body, { childList: true, subtree: true });`);
    await program.clickText(save, 'Save Settings');
    const toast = await program.until('the toast', () => program.run('return window.__toast;'));
    program.screenshot(join(shots, `layout_${name}_visualizer_toast.png`));
    assert.ok(toast.text.includes('Error: Disk is full'), `the toast says "${toast.text}"`);
    assert.deepEqual({ ...toast, text: undefined }, { text: undefined, frame: 'v-nova', inCard: false, alpha: 1, cut: [] }, `the toast at ${name}`);
    await turnTo(program, 'v-nova', 0);

    // The chess header and the turn line, in a game against Nova.
    await program.openTab('Games');
    if ((await program.count('.chess-header')) === 0) {
      await program.click('.roster [data-velm-id="v-nova"]');
      await program.clickText('button', 'Start Game', { enabled: true });
    }
    await program.waitForText('Your turn!');
    program.screenshot(join(shots, `layout_${name}_chess.png`));
    assert.deepEqual(await cut(program, '.chess-header button, .chess-header-players > span, .chess-turn'), [], `chess header cut at ${name}`);
    assert.deepEqual(await cut(program, '.chess-your-turn'), [], `"Your turn!" cut at ${name}`);
    const board = await program.until('the board', () =>
      program.run(`const q = document.querySelector('.chess-board-square'); return q && Math.round(q.getBoundingClientRect().width);`));
    assert.ok(board >= 200, `the board is ${board} px wide at ${name}`);
  }
}

await runScenario(`keyboard ${scenario}`, options, scenario === 'keys' ? keysScenario : layoutScenario, 240000);
