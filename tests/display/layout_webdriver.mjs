// The frame and the velm cards in a 1280x720 window, at the desktop's normal text size and at 1.5
// times it (GDK_DPI_SCALE=1.5, as a desktop with large text starts the program), through the
// harness (harness.mjs):
//   node layout_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The tab labels stay inside the bar, apart and whole; every control of each face of a card stays
// inside the card (the sweep form with "Confirm Sweep" and its ✕ included) and no button's label is
// cut; the visualizer face's "✓ Settings Saved" lies over its own card. Model Settings, opened and
// closed with the pointer, gives the focus back to the card's gear. Screenshots of each.
// GDK_DPI_SCALE=1.5 makes the web view zoom the whole page (a 1280x720 window shows 853x480 CSS
// pixels), where WebDriver's own click misses its element: every click here is the X server's
// pointer (xdotool) at the element's middle, scaled by the page's zoom.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';
import { pointer, pointerPress, signedInAt } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const ok = { success: true };
const NOVA_WALLET = 'bitcoincash:pq4ql3ph6738xuv2cycduvkpu4rdwqge5q2uxdfg6f';
const VELMS = [
  velm('v-nova', 'Nova', {
    ai_model: 'gpt-5',
    home_blockchain: 'bitcoincash',
    creator: 'ada',
    memory_blocks_count: 1204,
    wallet_address: NOVA_WALLET,
    recipient_address: 'bitcoincash:zq4ql3ph6738xuv2cycduvkpu4rdwqge5qhkyhd0hs',
    nft_category_id: 'ab'.repeat(32),
    mint_txid: 'cd'.repeat(32),
    commitment: 'c-nova-5e21',
    birth_timestamp: 1767323045,
  }),
  velm('v-orion', 'Orion'),
  velm('v-vega', 'Vega'),
];

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {},
  results: {
    'list-velms': VELMS,
    'get-model-preferences': { success: true, model_locked: false, revolver_mode: false, autonomous_mode: false },
    'get-configured-api-keys': { providers: ['openai', 'pinata_jwt'] },
    'get-available-models': {
      providers: [{ value: 'openai', label: 'OpenAI' }],
      models: { openai: [{ value: 'gpt-5', label: 'GPT-5' }, { value: 'o3', label: 'o3' }] },
      defaults: { openai: 'gpt-5' },
    },
    'get-wallet-info': { success: true, balance_sats: 123456789, wallet_address: NOVA_WALLET },
    'get-wallet-security': { success: true, addresses_with_keys: [], whitelists: {} },
    'get-visualizer-settings': { enabled: true, waveform_style: 1, color_theme: 'velm-color', gradient_style: 'solid', sensitivity: 50, animation_smoothness: 'high', audio_offset_ms: 0, frequency_range: 100, output_monitor: 0 },
    'save-visualizer-settings': ok,
    'set-model-lock': ok,
  },
});

const press = pointerPress;

// The tab labels: each inside the bar and the window and whole, and apart from the next.
const TAB_BAR = `
  const bar = document.querySelector('[role=tablist]').getBoundingClientRect();
  const vw = window.innerWidth;
  const tabs = [...document.querySelectorAll('[role=tab]')];
  const faults = [];
  tabs.forEach((t, i) => {
    const r = t.getBoundingClientRect();
    const name = t.innerText.trim();
    if (r.left < Math.max(bar.left, 0) - 0.5 || r.right > Math.min(bar.right, vw) + 0.5) faults.push(name + ' outside the bar ' + JSON.stringify([r.left, r.right, bar.right, vw].map(Math.round)));
    if (r.top < bar.top - 0.5 || r.bottom > bar.bottom + 0.5) faults.push(name + ' above or below the bar');
    if (t.scrollWidth > t.clientWidth + 1) faults.push(name + ' cut inside its button');
    const next = tabs[i + 1];
    if (next && next.getBoundingClientRect().left - r.right < 4) faults.push(name + ' touches ' + next.innerText.trim());
  });
  return { faults, sizes: tabs.map((t) => getComputedStyle(t).fontSize), names: tabs.map((t) => t.innerText.trim()) };`;

// The controls of a velm's shown face (or of a part of it): each inside the card's box and inside
// the part, none cut inside itself; the face does not scroll sideways.
const CARD_CONTROLS = `
  const [velmId, partCss] = arguments;
  const frame = document.querySelector('.velm-card-frame[data-velm-id="' + velmId + '"]');
  const face = frame.querySelector('.velm-card-face.is-current');
  const card = face.getBoundingClientRect();
  const part = partCss ? face.querySelector(partCss) : face;
  if (!part) return ['no ' + partCss];
  const box = part.getBoundingClientRect();
  const faults = [];
  if (face.scrollWidth > face.clientWidth + 1) faults.push('the face scrolls sideways ' + face.scrollWidth + '>' + face.clientWidth);
  const controls = [...part.querySelectorAll('button, input, select, textarea, [role=button], [role=combobox], [aria-haspopup]')].filter((e) => e.getClientRects().length);
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    const name = (el.innerText || el.placeholder || el.title || el.className).trim().slice(0, 30);
    for (const [what, b] of [['card', card], ['box', box]]) {
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) faults.push(name + ' past the ' + what + "'s edge " + JSON.stringify([r.left, r.right, b.left, b.right].map(Math.round)));
    }
    if (el.tagName === 'BUTTON' && el.scrollWidth > el.clientWidth + 1) faults.push(name + ' cut inside its button');
  }
  return controls.length ? faults : ['no controls in ' + (partCss || 'the face')];`;

const cardControls = (program, velmId, part) => program.run(CARD_CONTROLS, [velmId, part ?? null]);
const card = (id) => `.velm-card-frame[data-velm-id="${id}"]`;

/** Turns a velm's card until the face is shown (a click on the picture, then on the turn corner). */
async function turnTo(program, velmId, face) {
  for (let i = 0; i < 3; i++) {
    const now = Number(await program.run('return document.querySelector(arguments[0]).dataset.face;', [card(velmId)]));
    if (now === face) return;
    await pointer(program, now === 0 ? `${card(velmId)} .velm-card-avatar-wrap` : `${card(velmId)} .velm-card-face.is-current .velm-card-corner-left`);
    await program.until(`the card off face ${now}`, () =>
      program.run('return document.querySelector(arguments[0]).dataset.face !== arguments[1];', [card(velmId), String(now)]));
  }
  await program.until(`face ${face}`, () => program.run('return document.querySelector(arguments[0]).dataset.face === arguments[1];', [card(velmId), String(face)]));
}

const shot = (program, name) => program.screenshot(join(shots, `layout_${scale}_${name}.png`));

/** Runs the body; when it fails, the screen as it was is kept beside the other screenshots. */
async function withShotOnFailure(program, body) {
  try {
    await body();
  } catch (e) {
    try {
      shot(program, 'failed');
    } catch {
      // no screen to keep
    }
    throw e;
  }
}

await runScenario(`layout at ${scale}`, options, (program) => withShotOnFailure(program, () => layout(program)), 200000);

async function layout(program) {
  // Signed in at the window's size.
  const size = await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)' });
  assert.ok(scale === '1x' ? Math.abs(size.zoom - 1) < 0.01 : Math.abs(size.zoom - 1.5) < 0.01, `the page's zoom at ${scale}: ${size.zoom}`);

  // The tab bar, on the Dashboard and with the last tab current (its label is drawn larger).
  await program.until('the tab labels fitted', async () => (await program.run(TAB_BAR)).faults.length === 0).catch(() => {});
  let bar = await program.run(TAB_BAR);
  console.log(`tab labels ${bar.sizes.join(' ')}`);
  assert.deepEqual(bar.faults, [], `the tab bar at ${scale}`);
  shot(program, 'tabs');
  const openTab = (name) => press(program, '[role=tab]', name);
  await openTab(bar.names[bar.names.length - 1]);
  bar = await program.run(TAB_BAR);
  assert.deepEqual(bar.faults, [], `the tab bar at ${scale}, the last tab current`);
  shot(program, 'tabs_last');
  await openTab('Dashboard');
  await program.until('three cards', () => program.count('[data-pane="velms"] .velm-card-frame').then((n) => n === 3));

  // The front of every card.
  for (const v of VELMS) assert.deepEqual(await cardControls(program, v.velm_id), [], `${v.name}'s front at ${scale}`);

  // Model Settings opened and closed with the pointer: the focus is back on the gear.
  const gear = `${card('v-nova')} .velm-card-face.is-current button[title="Model settings (Lock / Revolver mode)"]`;
  await pointer(program, gear);
  await program.until('Model Settings', () => program.count('[role=dialog][aria-label="Model Settings"]').then((n) => n === 1));
  // The dialog opens on "Loading models..." and grows when its sections come: being centred, its
  // header (and its Close) then rises. Close is pressed once the sections are there.
  await program.until('the mode sections', () =>
    program.run(`const d = document.querySelector('[role=dialog][aria-label="Model Settings"]');
                 return !!d && !d.innerText.includes('Loading models...') && d.innerText.includes('Autonomous');`));
  await pointer(program, '[role=dialog][aria-label="Model Settings"] button[aria-label="Close"]');
  await program.until('Model Settings closed', () => program.count('[role=dialog][aria-label="Model Settings"]').then((n) => n === 0));
  assert.equal(await program.run("return document.activeElement?.getAttribute('title');"), 'Model settings (Lock / Revolver mode)', 'the focus after Model Settings');

  // The blockchain face, its sweep form open with an address typed.
  await turnTo(program, 'v-nova', 1);
  await program.until("Nova's balance", () =>
    program.run(`return document.querySelector('${card('v-nova')} [data-field="balance"]')?.innerText.trim() === '1.23456789 BCH';`));
  await press(program, `${card('v-nova')} .velm-card-face.is-current button`, '↓ Sweep Funds');
  await program.type(`${card('v-nova')} .velm-card-sweep input`, 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn');
  await program.run(`document.querySelector('${card('v-nova')} .velm-card-wallet').scrollIntoView({ block: 'center' });`);
  assert.deepEqual(await cardControls(program, 'v-nova', '.velm-card-wallet'), [], `the sweep form at ${scale}`);
  assert.deepEqual(await cardControls(program, 'v-nova'), [], `Nova's blockchain face at ${scale}`);
  const sweepRow = await program.run(`return [...document.querySelectorAll('${card('v-nova')} .velm-card-sweep > *')].map((e) => e.innerText?.trim() || e.placeholder);`);
  assert.deepEqual(sweepRow, ['Sweep to', 'bitcoincash:q...', 'Confirm Sweep', '✕'], 'the sweep row');
  shot(program, 'sweep');
  await press(program, `${card('v-nova')} .velm-card-sweep button`, '✕');

  // The visualizer face; its saved-settings toast over Nova's own card.
  await turnTo(program, 'v-nova', 2);
  await program.waitForText('Audio Visualizer Settings');
  await program.run(`document.querySelector('${card('v-nova')}').scrollIntoView({ block: 'center' });`);
  assert.deepEqual(await cardControls(program, 'v-nova'), [], `Nova's visualizer face at ${scale}`);
  await press(program, `${card('v-nova')} .velm-card-face.is-current .velm-card-actions button`, '💾 Save Settings');
  await program.until('the toast', () => program.count('.velm-toast').then((n) => n === 1));
  const toast = await program.run(`
    const t = document.querySelector('.velm-toast');
    const r = t.getBoundingClientRect();
    const own = document.querySelector(arguments[0]).getBoundingClientRect();
    const inside = (b) => r.left >= b.left - 0.5 && r.right <= b.right + 0.5 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
    const meets = (b) => r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const others = [...document.querySelectorAll('[data-pane="velms"] .velm-card-frame')].filter((f) => f.dataset.velmId !== 'v-nova');
    return {
      text: t.innerText.trim(),
      overOwnCard: inside(own),
      inWindow: r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight,
      drawnOnTop: !!hit && t.contains(hit),
      overOthers: others.filter((f) => meets(f.getBoundingClientRect())).map((f) => f.dataset.velmId),
    };`, [card('v-nova')]);
  assert.deepEqual(toast, { text: '✓ Settings Saved', overOwnCard: true, inWindow: true, drawnOnTop: true, overOthers: [] }, `the toast at ${scale}`);
  shot(program, 'visualizer_toast');
}
