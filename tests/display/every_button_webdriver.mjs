// Every button of every tab by the keyboard alone, in the development program on the demo's data
// (demo-data.mjs) with its services, through the harness (harness.mjs):
//   node every_button_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// In a 1280x720 window at the desktop's normal text size or 1.5 times it (GDK_DPI_SCALE=1.5): each
// tab is opened from the tab bar by its arrow keys and Space; then Tab walks the roster and the tab
// and each enabled button it reaches (once per name and place) is pressed with Enter. After each
// press, once the page has settled, the focus is on a control a key reaches: not the page, not a
// control removed, disabled, hidden or inert. A dialog or menu that the press opened holds the
// focus, and Escape (or its own Close) shuts it with the focus back on a lasting control. Every
// button shown on the way, in the tabs and in the dialogs opened, has a name that says what it
// does (letters or digits, not a bare symbol). Screenshots of each tab once swept.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runSignedInDemo, startDemo } from './demo_steps.mjs';
import { sleep } from './harness.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const { demoEnv, services } = await startDemo('velms-demo-every-button-');

const KEY = { tab: '\uE004', enter: '\uE007', space: '\uE00D', escape: '\uE00C', right: '\uE014', home: '\uE011' };
const shot = (program, name) => program.screenshot(join(shots, `every_button_${scale}_${name}.png`));
const NOVA = 'v-nova-7f3a91c2';

// Buttons the sweep does not press, each for a reason that keeps the sweep sound without them:
// - "Logout" ends the session: signing out and in again by the keyboard has its own scenarios
//   (keyboard_webdriver, hands_webdriver), and every tab after it would be swept signed out.
// - A roster's velm picks and puts down the velm each tab shows: the sweep keeps Nova alone
//   picked so that each tab shows the same demo velm (the roster's keys have their own scenario).
// - "Backup" (the account to a file), "Upload file or image" and "Attach a text file" open the
//   desktop's own file dialog, outside the page, where the focus is the dialog's: the backup and
//   file scenarios answer those dialogs (file_dialog.mjs).
// - Of a long list of like buttons (the skills' 141 nodes, a picker's emoji) the first two are
//   pressed: the others are the same control with other data.
// - "Google Cloud Console" opens the desktop's web browser, whose window then has the keys.
const SKIPPED = [/^Logout$/, /^Backup$/, /^Upload file or image$/, /^Attach a text file$/, /^Google Cloud Console$/];
const LISTED_PRESSED = 2;
// Tabs whose view buttons (pressed on the way, the last one pressed staying) hide another view's
// buttons: once the tab is walked, the view named here is put back and walked too.
const OTHER_VIEWS = { velms: ['🔲 Grid'], relationships: ['📋 Grid'] };

// Reads, in the page, what holds the focus and whether a key reaches it there; the dialogs and
// menus open; and, when asked (arguments[0]), each shown button whose name says nothing (no letter
// or digit): a look at every button of the page, taken where new buttons can have come (a tab
// opened, a press), not at each key of a walk.
const PROBE = `
  const says = (t) => /[\\p{L}\\p{N}]/u.test(t);
  const named = (el) => {
    const by = el.getAttribute('aria-labelledby');
    if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.innerText ?? '').join(' ').trim();
    const label = el.getAttribute('aria-label');
    if (label && label.trim()) return label.trim();
    const copy = el.cloneNode(true);
    copy.querySelectorAll('[aria-hidden="true"]').forEach((h) => h.remove());
    const text = ((copy.textContent || '').replace(/\\s+/g, ' ').trim() + ' ' + [...el.querySelectorAll('img[alt]')].map((i) => i.alt).join(' ')).trim();
    return says(text) ? text : (el.title || '').trim() || text;
  };
  const shown = (el) => el.isConnected && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('[inert], [aria-hidden="true"]');
  const usable = (el) => el instanceof HTMLElement && el !== document.body && shown(el) && !el.matches(':disabled') && !el.closest('button:disabled, fieldset:disabled');
  const el = document.activeElement;
  // A list that drops from its button (a select): the button keeps the focus and its arrow keys
  // choose, as a select's do. A list always shown (the roster, an editor's) is no layer.
  const ownerOf = (list) => list.parentElement?.querySelector(':scope > [aria-haspopup][aria-expanded="true"]') ?? null;
  const layers = [...document.querySelectorAll('[role=dialog], [role=alertdialog], [role=menu], [role=listbox], [aria-modal="true"]')]
    .filter(shown).filter((l) => l.getAttribute('role') !== 'listbox' || ownerOf(l));
  const unnamed = !arguments[0] ? [] : [...document.querySelectorAll('button, [role=button], [role=tab], [role=menuitem], [role=switch]')]
    .filter(shown).filter((b) => !says(named(b)))
    .map((b) => (b.outerHTML || '').slice(0, 160));
  const pane = document.querySelector('.tab-pane.is-current')?.dataset.pane ?? null;
  const current = document.querySelector('[role=tab][aria-selected="true"]')?.dataset.tabId ?? null;
  if (!el || el === document.body) return { where: 'body', ok: false, layers: layers.length, unnamed, current, pane };
  const name = named(el);
  const button = el.matches('button, [role=button]') && !el.matches('[role=tab]');
  const part = el.closest('.roster') ? 'roster' : el.closest('.frame-header') ? 'header' : el.closest('[role=tablist].tab-bar') ? 'tabbar'
    : layers.some((l) => l.contains(el) || ownerOf(l) === el) ? 'layer' : 'tab';
  // Which of the buttons of that name in its part this is, in the page's order.
  const root = part === 'roster' ? document.querySelector('.roster') : part === 'layer' ? layers.find((l) => l.contains(el)) : document.querySelector('.tab-pane.is-current') ?? document.body;
  const nth = root ? [...root.querySelectorAll('button, [role=button]')].filter((b) => named(b) === name).indexOf(el) : 0;
  // One of a long list of like buttons (the skills' nodes, a picker's emoji): its parent or the
  // one above holds a score of its kind (a screen's sections, fewer, are each pressed).
  const kind = el.tagName + '.' + [...el.classList].sort().join('.');
  const like = (box) => box ? [...box.querySelectorAll(el.tagName)].filter((b) => b.tagName + '.' + [...b.classList].sort().join('.') === kind).length : 0;
  const listed = Math.max(like(el.parentElement), like(el.parentElement?.parentElement)) >= 20;
  return {
    kind, listed,
    where: el.tagName.toLowerCase() + ':' + name.slice(0, 50) + (el.isConnected ? '' : ' (gone)'),
    ok: usable(el),
    name, button, part, nth, layers: layers.length, unnamed, current, pane,
    inLayer: layers.length > 0 && (layers.at(-1).contains(el) || ownerOf(layers.at(-1)) === el),
    expanded: el.getAttribute('aria-expanded') === 'true',
  };`;
const probe = (program, buttons = false) => program.run(PROBE, [buttons]);

/**
 * What holds the focus once the page has settled after a press: the same control (and as many
 * dialogs) on two looks a moment apart, with `wanted` holding of it (a generous bound); else
 * what holds it then.
 */
async function settledFocus(program, wanted = (f) => f.ok, limitMs = 10000) {
  let last = null;
  const found = await program.within(async () => {
    const f = await probe(program, true);
    const same = last && last.where === f.where && last.layers === f.layers;
    last = f;
    if (same && wanted(f)) return f;
    await sleep(50);
    return null;
  }, limitMs);
  return found ?? probe(program, true);
}

/** Presses a key where the focus is (WebDriver key actions). */
async function pressKey(program, key) {
  const actions = [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }];
  await program.session('POST', '/actions', { actions });
  await program.session('DELETE', '/actions').catch(() => {});
}

// The page's own message boxes (alert, confirm: "Are you sure you want to delete the OpenAI API
// key?") are answered as a user who thinks better of it does: Cancel. WebDriver's key actions
// would wait on them, and the answer keeps the demo's data. What they said is told in the log.
const ANSWER_MESSAGES = `
  window.__messages = [];
  window.alert = (text) => void window.__messages.push(String(text));
  window.confirm = (text) => (window.__messages.push(String(text)), false);`;
const messagesShown = (program) => program.run('const m = window.__messages || []; window.__messages = []; return m;');

const faults = [];
const fault = (text) => {
  console.log(`FAULT ${text}`);
  faults.push(text);
};
const unnamedSeen = new Set();
const listedPressed = new Map();
const noteUnnamed = (f, where) => {
  for (const html of f.unnamed ?? []) {
    if (unnamedSeen.has(html)) continue;
    unnamedSeen.add(html);
    fault(`a button without a name ${where}: ${html}`);
  }
};

/**
 * Opens the tab by the tab bar's keys: the focus on its Tab stop, Home, the arrows to it, Space.
 * A screen just opened may still be moving the focus into itself (the chat's box once it is
 * shown), taking the keys meant for the tab bar: then the keys are pressed again.
 */
async function openByKeys(program, tabId) {
  const order = await program.run("return [...document.querySelectorAll('[role=tab]')].map((t) => t.dataset.tabId);");
  for (let attempt = 0; attempt < 5; attempt++) {
    await program.run("document.querySelector('[role=tab][tabindex=\"0\"]').focus();");
    await program.keys(KEY.home + KEY.right.repeat(order.indexOf(tabId)));
    const f = await probe(program);
    if (f.part !== 'tabbar') continue;
    await program.keys(KEY.space);
    if (await program.within(() => probe(program).then((p) => p.current === tabId), 3000)) {
      await settledFocus(program);
      return;
    }
  }
  assert.fail(`the ${tabId} tab did not open by the tab bar's keys`);
}

/** Nova alone picked in the roster (a press on a picked velm puts it down). */
async function novaAlone(program) {
  await program.until('Nova alone picked', async () => {
    const picked = await program.run("return [...document.querySelectorAll('.roster [data-velm-id][aria-selected=\"true\"]')].map((e) => e.getAttribute('data-velm-id'));");
    if (picked.length === 1 && picked[0] === NOVA) return true;
    await program.run(`document.querySelector('.roster [data-velm-id="${NOVA}"]').focus();`);
    await program.keys(KEY.enter);
    await program.within(() => program.count(`.roster [data-velm-id="${NOVA}"][aria-selected="true"]`), 1000);
    return false;
  }, 20000);
}

/** Shuts the dialog or menu that holds the focus by Escape, else by its own Close; where the focus is then. */
async function shut(program, before, what) {
  await pressKey(program, KEY.escape);
  let f = await program.within(() => probe(program).then((p) => (p.layers < before ? p : false)), 5000);
  if (!f) {
    const closed = await program.run(`
      const layer = [...document.querySelectorAll('[role=dialog], [role=alertdialog], [role=menu], [aria-modal="true"]')].filter((l) => l.getClientRects().length).at(-1);
      const close = layer && [...layer.querySelectorAll('button')].find((b) => /^(close|cancel|done|✕|×)$/i.test((b.getAttribute('aria-label') || b.innerText || '').trim()) && !b.disabled);
      if (!close) return false;
      close.focus();
      return true;`);
    if (closed) await program.keys(KEY.enter);
    f = await program.within(() => probe(program).then((p) => (p.layers < before ? p : false)), 8000);
    if (!f) {
      fault(`${what}: neither Escape nor its Close shut it`);
      return probe(program, true);
    }
    console.log(`${what}: shut by its Close (Escape left it open)`);
  }
  return settledFocus(program);
}

/** Presses, by Enter, the button that has the focus and checks where the focus is after it. */
async function pressFocused(program, tabId, f) {
  const what = `"${f.name}" (${f.part}${f.nth > 0 ? ` #${f.nth + 1}` : ''}) on ${tabId} at ${scale}`;
  const before = f.layers;
  await pressKey(program, KEY.enter);
  for (const m of await messagesShown(program)) console.log(`${what} asked "${m}": Cancel`);
  let after = await settledFocus(program);
  // A dialog or menu the press opened: it holds the focus, and shutting it brings the focus back.
  if (after.layers > before) {
    const opened = after;
    after = await settledFocus(program, (p) => p.ok && p.inLayer, 8000);
    if (!after.inLayer) fault(`${what} opened a dialog or menu without the focus in it: ${after.where}`);
    noteUnnamed(after, `in the dialog opened by ${what}`);
    console.log(`${what} opened a dialog or menu, the focus in it on ${after.where}`);
    after = await shut(program, opened.layers, `the dialog opened by ${what}`);
  }
  if (!after.ok) fault(`the focus after ${what}: ${after.where}`);
  else console.log(`${what} -> ${after.where}`);
  noteUnnamed(after, `after ${what}`);
  return after;
}

/**
 * Walks the tab by Tab from its start, pressing each button not pressed yet; ends once the walk
 * has come round (back to the header or the tab bar, or the page) or after `limit` keys.
 */
async function sweepTab(program, tabId, pressed) {
  await openByKeys(program, tabId);
  await novaAlone(program);
  await openByKeys(program, tabId);
  noteUnnamed(await probe(program, true), `on ${tabId}`);
  await walk(program, tabId, pressed);
  for (const view of OTHER_VIEWS[tabId] ?? []) {
    // Its button was reached by Tab in the walk: the focus is put back on it and Enter pressed.
    const found = await program.run("const b = [...document.querySelectorAll('.tab-pane.is-current button')].find((e) => e.innerText.trim() === arguments[0]); b?.focus(); return !!b;", [view]);
    assert.ok(found, `the view button "${view}" on ${tabId}`);
    await pressKey(program, KEY.enter);
    await settledFocus(program);
    await walk(program, tabId, pressed);
  }
}

async function walk(program, tabId, pressed, limit = 160) {
  let left = false;
  for (let step = 0; step < limit; step++) {
    await program.keys(KEY.tab);
    const f = await probe(program);
    // Past the last control the focus leaves the page for a moment, then comes round to the header.
    if (f.where === 'body') continue;
    if (f.part === 'header' || f.part === 'tabbar') {
      if (left) return;
      continue;
    }
    left = true;
    if (f.current !== tabId) {
      // A press took the user to another tab (as "Chat" on a velm's card does): back by the tab bar.
      await openByKeys(program, tabId);
      continue;
    }
    if (f.part === 'layer') {
      // A dialog or menu still open (one that opens by itself, or a picker that Tab reached): it
      // is shut as after a press, the focus then checked.
      const after = await shut(program, f.layers, `the dialog or menu reached on ${tabId} at ${scale}`);
      if (!after.ok) fault(`the focus after shutting the dialog or menu reached on ${tabId} at ${scale}: ${after.where}`);
      continue;
    }
    if (!f.button || !f.ok || f.part === 'roster' || SKIPPED.some((r) => r.test(f.name))) continue;
    // A button of one name and kind in its place: the list's "Nova avatar" is another control than the grid card's.
    const key = `${f.part === 'tab' ? tabId : f.part}|${f.kind}|${f.name}|${f.nth}`;
    if (pressed.has(key)) continue;
    pressed.add(key);
    if (f.listed) {
      const kind = `${tabId}|${f.kind}`;
      listedPressed.set(kind, (listedPressed.get(kind) ?? 0) + 1);
      if (listedPressed.get(kind) > LISTED_PRESSED) continue;
    }
    const after = await pressFocused(program, tabId, f);
    if (after.current !== tabId) await openByKeys(program, tabId);
  }
  console.log(`the walk of ${tabId} ended after ${limit} keys before it came round`);
}

await runSignedInDemo(`every button of every tab by the keyboard at ${scale}`, { driverExe, velmsExe, fakeBackend, scale }, demoEnv, services, { shot, password: 'any password', limitMs: 400000 }, async (program) => {
  const tabs = await program.run("return [...document.querySelectorAll('[role=tab]')].map((t) => t.dataset.tabId);");
  assert.ok(tabs.length > 0, "no tab bar");
  await program.run(ANSWER_MESSAGES);
  const pressed = new Set();
  for (const tabId of tabs) {
    await sweepTab(program, tabId, pressed);
    shot(program, tabId);
  }
  console.log(`${pressed.size} buttons pressed`);
  assert.deepEqual(faults, [], `what the sweep found at ${scale}`);
});
