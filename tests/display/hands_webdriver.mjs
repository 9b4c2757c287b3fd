// The focus where the hands are and the chat's emoji picker in reach, in a 1280x720 window at the
// desktop's normal text size and at 1.5 times it (GDK_DPI_SCALE=1.5), through the harness
// (harness.mjs) against the fake backend:
//   node hands_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// A refused sign-in ("Incorrect password") leaves the focus on the password with its text
// selected, so the keys typed next replace it, and Enter signs in; after the sign-in the focus is
// inside the opened Dashboard tab (or the roster), never on the page body. The chat's emoji picker
// opens with its search field and its list inside the window, takes typed keys, and Escape closes
// it with the focus back on its button. Every click is the X server's pointer (screen_pointer.mjs).
// Screenshots of each.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { keepingFailure } from './demo_steps.mjs';
import { adaProgram, runScenario, velm } from './harness.mjs';
import { pointer, pointerPress, windowAt } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const KEY = { tab: '\uE004', enter: '\uE007', escape: '\uE00C' };
const shot = (program, name) => program.screenshot(join(shots, `hands_${scale}_${name}.png`));

// The first sign-in is refused as the backend refuses a wrong password, the next one succeeds.
const scratch = mkdtempSync(join(tmpdir(), 'velms-hands-'));
const sequences = join(scratch, 'sequences.json');
writeFileSync(
  sequences,
  JSON.stringify({
    authenticate: [
      { success: false, error: 'Incorrect password' },
      { success: true, user_id: 'ada', data_dir: '/data/ada' },
    ],
  }),
);
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

const NOVA = velm('v-nova', 'Nova', { creator: 'ada', voice_model: 'kokoro:af_nova', home_blockchain: 'bitcoincash', birth_timestamp: 1767323045 });
const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: { FAKE_BACKEND_SEQUENCES: sequences, ...(scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {}) },
  results: {
    'list-velms': [NOVA, velm('v-orion', 'Orion'), velm('v-vega', 'Vega')],
    'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
    'watch-events': { success: true },
  },
});

// What holds the focus: where it lies and, for a text field, its value and selection.
const FOCUS = `
  const el = document.activeElement;
  if (!el || el === document.body) return { where: 'body' };
  return {
    where: el.tagName.toLowerCase() + ':' + (el.placeholder || el.title || el.getAttribute('aria-label') || el.innerText || '').trim().slice(0, 40),
    placeholder: el.placeholder ?? null,
    value: typeof el.value === 'string' ? el.value : null,
    selection: typeof el.selectionStart === 'number' ? [el.selectionStart, el.selectionEnd] : null,
    pane: el.closest('.tab-pane.is-current')?.dataset.pane ?? null,
    roster: !!el.closest('.roster'),
    title: el.title || null,
  };`;
const focus = (program) => program.run(FOCUS);

// Where the element lies against the window: inside it whole, and whether its middle is on top.
const PLACED = `
  const e = document.querySelector(arguments[0]);
  if (!e) return null;
  const r = e.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    box: [r.left, r.top, r.right, r.bottom].map(Math.round),
    view: [window.innerWidth, window.innerHeight],
    inside: r.top >= -1 && r.left >= -1 && r.bottom <= window.innerHeight + 1 && r.right <= window.innerWidth + 1 && r.height > 0,
    onTop: !!hit && (e === hit || e.contains(hit)),
  };`;
const placed = (program, css) => program.run(PLACED, [css]);

async function signIn(program) {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
  const size = await windowAt(program, 1280, 720);
  console.log(`window 1280x720: ${size.inner.join('x')} CSS pixels, zoom ${size.zoom.toFixed(2)}`);
  await program.type('input[placeholder="Enter your username"]', 'ada');
  await program.type('input[placeholder="Enter your master password"]', 'wrong');
  await pointerPress(program, 'button', 'Sign In');
  await program.waitForText('Incorrect password', 20000);

  // Refused: the password field holds the focus with its whole text selected.
  const refused = await program
    .until('the focus on the password', () => focus(program).then((f) => (f.placeholder === 'Enter your master password' ? f : false)), 10000)
    .catch(async () => focus(program));
  assert.equal(refused.placeholder, 'Enter your master password', `the focus after "Incorrect password" at ${scale}: ${refused.where}`);
  assert.deepEqual([refused.value, refused.selection], ['wrong', [0, 5]], `the password's text selected at ${scale}`);
  shot(program, 'refused');

  // The keys typed next replace the password; Enter signs in.
  await program.keys('secret' + KEY.enter);
  await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"), 20000);
  await program.waitForText('VELMS (3 loaded)', 20000);
  const calls = program.backendLog().filter((l) => l.command === 'authenticate');
  assert.deepEqual(calls.map((l) => l.secrets?.password), ['wrong', 'secret'], 'the second sign-in sent the retyped password');

  // Signed in: the focus is inside the opened tab (the Dashboard), or on the roster.
  const opened = await program
    .until('the focus in the opened tab', () => focus(program).then((f) => (f.pane === 'velms' || f.roster ? f : false)), 15000)
    .catch(async () => focus(program));
  assert.ok(opened.pane === 'velms' || opened.roster, `the focus after signing in at ${scale}: ${opened.where}`);
  console.log(`focus after signing in at ${scale}: ${opened.where}`);
  // The next Tab stays in the frame's controls: it does not start over from the window's top.
  await program.keys(KEY.tab);
  const next = await focus(program);
  assert.notEqual(next.where, 'body', `Tab after signing in at ${scale}`);
  shot(program, 'signed_in');
}

async function emoji(program) {
  await pointerPress(program, '[role=tab]', 'Chat');
  await pointer(program, '.roster [data-velm-id="v-nova"]');
  await program.waitForText('Start a conversation with Nova', 15000);
  await pointer(program, '.chat-view:not(.is-hidden) [title="Insert emoji"]');
  await program.until('the emoji picker', () => program.count('.emoji-picker .emoji-search').then((n) => n === 1), 10000);
  // It has been placed (it is measured unseen first).
  await program.until('the picker shown', () => program.run("return getComputedStyle(document.querySelector('.emoji-popover')).visibility === 'visible';"), 5000);
  for (const [what, css] of [['its search field', '.emoji-search'], ['its list', '.emoji-grid'], ['the picker', '.emoji-picker']]) {
    const at = await placed(program, css);
    assert.ok(at && at.inside, `${what} inside the window at ${scale}: ${JSON.stringify(at)}`);
    if (css !== '.emoji-picker') assert.ok(at.onTop, `${what} uncovered at ${scale}: ${JSON.stringify(at)}`);
  }
  const list = await placed(program, '.emoji-grid');
  assert.ok(list.box[3] - list.box[1] >= 100, `the list shows rows at ${scale}: ${JSON.stringify(list)}`);
  console.log(`emoji picker at ${scale}: ${JSON.stringify(await placed(program, '.emoji-picker'))}`);
  shot(program, 'emoji_open');

  // Typed into: the pointer on the search field, then keys.
  await pointer(program, '.emoji-search');
  await program.keys('rocket');
  await program.until('one emoji found', () => program.count('.emoji-grid .emoji-cell').then((n) => n === 1), 5000);
  assert.equal(await program.run("return document.querySelector('.emoji-search').value;"), 'rocket');
  shot(program, 'emoji_search');

  // Escape closes it; the focus is back on its button.
  await program.keys(KEY.escape);
  await program.until('the picker closed', () => program.count('.emoji-picker').then((n) => n === 0), 5000);
  const back = await focus(program);
  assert.equal(back.title, 'Insert emoji', `the focus after Escape at ${scale}: ${back.where}`);
  // The chat is still open (Escape went no further).
  await program.waitForText('Start a conversation with Nova', 5000);
  shot(program, 'emoji_closed');
}

await runScenario(`the focus and the emoji picker at ${scale}`, options, keepingFailure(shot, async (program) => {
  await signIn(program);
  await emoji(program);
}), 200000);
