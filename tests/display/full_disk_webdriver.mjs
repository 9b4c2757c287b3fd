// A start on a disk too full to keep the program's data, in the real program through the harness
// (harness.mjs); needs root (the program's data folders are put on a small tmpfs):
//   node full_disk_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder> <velms_x_close>
// First start, with room: stored settings are set, and a broadcast mint an older version kept only
// in the page's storage is taken into the records file at sign-in. Then the disk is filled. The
// second start says the disk is full, with what to free, and shows nothing else; the engine's
// storage on disk is left as it was; its "Quit Velms" ends the program. The disk is freed; the third start finds every stored value
// and offers the unfinished mint, read from the records file. The fourth fills the disk after its
// start: the full disk is told over the dashboard, the record it cannot write is named as about to
// be lost, and closing asks first. The fifth fills the disk under the page's storage alone: the
// close asks first, saying what may be lost and that it is written again once there is room, and
// ends the program once there is room; the sixth start finds the value stored while it was full.
// Then twice, once by a reload and once by "Reset Velm": values stored on a full disk (one of 2 MB),
// the page reloaded to its lock card, a close asked above it and answered by the keyboard and by
// the pointer, the unlock (the dashboard shows the velm order stored on the full disk), a close's
// Cancel, room freed, a close: the next start finds every value.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { adaProgram, onDisk, press, sleep, startProgram, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots, closeTool] = process.argv.slice(2);
if (process.getuid?.() !== 0) {
  console.log('full_disk_webdriver: skipped (mounting a tmpfs needs root)');
  process.exit(77);
}
const profile = mkdtempSync(join(tmpdir(), 'velms-full-disk-'));
const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=96m', 'tmpfs', profile], { encoding: 'utf8' });
if (mounted.status !== 0) {
  console.log(`full_disk_webdriver: skipped (no tmpfs: ${mounted.stderr.trim()})`);
  rmSync(profile, { recursive: true, force: true });
  process.exit(77);
}

const RECORDS_KEY = 'velms-unfinished-broadcasts';
const recordsFile = join(profile, 'data', 'app.velms.desktop', 'unfinished-broadcasts.json');
const mint = { kind: 'mint', userId: 'ada', pendingId: 'pend-88', txid: 'c4'.repeat(32), velmId: 'v-lyra', name: 'Lyra' };
const settings = {
  'velms-order-storage': JSON.stringify({ state: { orderByUser: { ada: ['v-orion', 'v-nova'] } }, version: 0 }),
  stream_silence_timeout_ms: '4500',
};
const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  profile,
  recordExit: true,
  captureLog: true,
  results: {
    'list-velms': [velm('v-nova', 'Nova'), velm('v-orion', 'Orion')],
    'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
    'get-available-models': { providers: [], models: {}, defaults: {} },
    'reset-velm': { success: true, message: 'reset' },
  },
});

/** Fills the disk to the last byte with one file; its path. */
function fillDisk(name = 'filler') {
  const filler = join(profile, name);
  const fd = openSync(filler, 'w');
  const chunk = Buffer.alloc(1024 * 1024, 7);
  try {
    for (let size = chunk.length; size >= 1; ) {
      try {
        writeSync(fd, chunk, 0, size);
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
        size = Math.floor(size / 2);
      }
    }
  } finally {
    closeSync(fd);
  }
  return filler;
}

/**
 * Runs `body(free)` with the disk filled by fillDisk(`name`); `free()` removes the filler, as the
 * end does if the body has not.
 */
async function whileDiskFull(name, body) {
  const full = fillDisk(name);
  let freed = false;
  const free = () => {
    rmSync(full);
    freed = true;
  };
  try {
    await body(free);
  } finally {
    if (!freed) rmSync(full);
  }
}

/** A close of the program's main window as its title bar's close does it (the closing tool). */
async function windowClose(program) {
  const pid = await program.until('the program id', () => program.programPid(), 5000);
  return () => {
    const closed = spawnSync(closeTool, [String(pid), 'main'], { timeout: 20000, encoding: 'utf8' });
    assert.equal(closed.status, 0, `closing the main window: ${closed.stderr}`);
  };
}

/** Room again: the close writes what it must and ends the program, with exit code 0. */
async function roomAgainTheCloseEnds(program, free, close) {
  free();
  close();
  await program.until('the program to end', () => program.exitCode() !== null, 30000);
  assert.equal(program.exitCode(), 0, 'exit code');
}

const shownOrder = (program) => program.run("return [...document.querySelectorAll('[data-velm-id]')].map((e) => e.getAttribute('data-velm-id'));");
let orderBefore = null;
const allStored = (program) => program.run('return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));');
let before = null;

async function withProgram(what, body) {
  const program = await startProgram(options);
  try {
    await body(program);
  } catch (e) {
    throw new Error(`${what}: ${e.stack ?? e}\nprogram log:\n${program.programLog().join('\n')}`);
  } finally {
    await program.stop();
  }
  await sleep(200);
}

// Reloads the page and waits for the new page's sign-in screen (the old page is marked, so that its
// own screen does not count).
async function reloaded(program) {
  await program.run('window.__replaced = true; location.reload(); return true;');
  await program.until('the sign-in screen again', () => program.run('return !window.__replaced;').then((fresh) => fresh && program.screenName()).then((s) => s === 'LoginScreen'));
}

const ORDER_KEY = 'velms-order-storage';
/** The dashboard order store's stored value: Ada's order, and other users' if any. */
const order = (ada, others = {}) => JSON.stringify({ state: { orderByUser: { ada, ...others } }, version: 0 });
const SMALL_KEY = 'velms-test-kept-small';
const BIG_KEY = 'velms-test-kept-big';

/** The "Disk Full" question is open, and the program has not ended. */
async function asked(program, what) {
  await program.until(`"Disk Full" ${what}`, () => program.run("return !!document.querySelector('[role=dialog][aria-label=\"Disk Full\"]');"), 15000);
  assert.equal(program.exitCode(), null, `ended without asking ${what}`);
}
const questionGone = (program, what) =>
  program.until(`the question answered ${what}`, () => program.run("return !document.querySelector('[role=dialog][aria-label=\"Disk Full\"]');"), 10000);

async function storedOnFullDiskThenReloaded(road, marker) {
  const small = `${marker}-small-value`;
  const big = `${marker}-big-value-${'b'.repeat(2 * 1024 * 1024)}`;
  // Large enough that the engine keeps it on disk only (it gives it up on the full disk).
  const orionFirst = order(['v-orion', 'v-nova'], { [`pad-${marker}`]: ['p'.repeat(256 * 1024)] });
  await withProgram(`values stored on a full disk, then ${road}`, async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)', 15000);
    // With room, the loaded order (Nova first) on disk; on the full disk, Orion first.
    await program.run('localStorage.setItem(arguments[0], arguments[1]); return true;', [ORDER_KEY, order(['v-nova', 'v-orion'])]);
    await program.until('the loaded order on disk', () => onDisk(join(profile, 'data'), '"ada":["v-nova","v-orion"]'), 20000);
    await whileDiskFull(`filler-${marker}`, async (free) => {
      await program.run(
        'localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], arguments[3]); localStorage.setItem(arguments[4], arguments[5]); return true;',
        [SMALL_KEY, small, BIG_KEY, big, ORDER_KEY, orionFirst],
      );
      await sleep(1500); // the engine has given up what it could not keep
      if (road === 'a reload') {
        await program.run('location.reload(); return true;');
      } else {
        await press(program, '.velm-card-actions button', 'Reset');
        await press(program, '[role=dialog] button', 'Reset Velm');
      }
      await program.waitForText('Session Locked', 20000);
      await program.waitForText('Welcome back, ada', 10000);
      const close = await windowClose(program);
      // Over the lock card: the focus on Cancel, which the keyboard presses.
      close();
      await asked(program, 'over the lock card');
      await program.until('the focus on Cancel', () => program.run('return document.activeElement && document.activeElement.innerText.trim();').then((t) => t === 'Cancel'), 10000);
      await program.painted();
      program.screenshot(join(shots, `full_disk_over_lock_${marker}.png`));
      await program.keys('\uE007');
      await questionGone(program, 'by the keyboard');
      assert.equal(program.exitCode(), null, 'the program is still running');
      // Asked again, answered by the pointer (a press that the lock card would take).
      close();
      await asked(program, 'again over the lock card');
      await press(program, '[role=dialog] button', 'Cancel');
      await questionGone(program, 'by the pointer');
      // Unlocked: a close asks again, Cancel keeps the program.
      await program.type('#lock-password', 'secret');
      await press(program, 'button', '🔓 Unlock');
      await program.until('the unlocked frame', () => program.text().then((t) => !t.includes('Session Locked') && t.includes('VELMS (2 loaded)')), 20000);
      // The order stored on the full disk, as the dashboard's store read it after the reload.
      await program.until('the velms shown', () => shownOrder(program).then((o) => o.includes('v-nova') && o.includes('v-orion')), 10000);
      const shown = await shownOrder(program);
      const read = await program.run('return (localStorage.getItem(arguments[0]) || "").length;', [ORDER_KEY]);
      assert.ok(shown.lastIndexOf('v-orion') < shown.lastIndexOf('v-nova'), `the order stored on the full disk: ${JSON.stringify(shown)} (the storage holds ${read} characters of it)`);
      program.screenshot(join(shots, `full_disk_order_after_reload_${marker}.png`));
      close();
      await asked(program, 'after the unlock');
      await press(program, '[role=dialog] button', 'Cancel');
      await questionGone(program, 'after the unlock');
      // Room again: the close writes every value again and ends the program.
      await roomAgainTheCloseEnds(program, free, close);
    });
  });
  await withProgram(`the start after ${road} on a full disk`, async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    const stored = await program.run('return [localStorage.getItem(arguments[0]), localStorage.getItem(arguments[1]), localStorage.getItem(arguments[2])];', [SMALL_KEY, BIG_KEY, ORDER_KEY]);
    assert.ok(stored[2] === orionFirst, 'the order stored on the full disk at the next start');
    assert.equal(stored[0], small, 'the small value at the next start');
    assert.equal(stored[1]?.length, big.length, 'the 2 MB value at the next start');
    assert.ok(stored[1] === big, 'the 2 MB value as it was stored');
    await program.until('both values on disk', () => onDisk(join(profile, 'data'), small) && onDisk(join(profile, 'data'), `${marker}-big-value-bbbb`), 20000);
  });
}

let failed = false;
const timer = setTimeout(() => {
  console.error('full_disk_webdriver: over 300 s, stopping');
  spawnSync('umount', ['-l', profile]);
  process.exit(1);
}, 300000);
try {
  // First start, with room: the settings, and a record only in the page's storage.
  await withProgram('the start with room', async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    await program.run(
      'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); localStorage.setItem(arguments[1], JSON.stringify([arguments[2]])); return true;',
      [settings, RECORDS_KEY, mint],
    );
    // The page reads its stores anew from what was stored.
    await reloaded(program);
    await program.signIn('ada', 'secret');
    await program.waitForText('Unfinished mint: Lyra', 15000);
    await program.until('the record in the file', () => existsSync(recordsFile) && JSON.parse(readFileSync(recordsFile, 'utf8')).length === 1);
    assert.deepEqual(JSON.parse(readFileSync(recordsFile, 'utf8')), [mint]);
    before = await allStored(program);
    orderBefore = await shownOrder(program);
    // The stored order holds on the board: Orion first.
    assert.ok(orderBefore.lastIndexOf('v-orion') < orderBefore.lastIndexOf('v-nova'), JSON.stringify(orderBefore));
    for (const [k, v] of Object.entries(settings)) assert.equal(before[k], v, k);
    await program.until('the storage on disk', () => onDisk(join(profile, 'data'), '4500') && onDisk(join(profile, 'data'), 'v-orion'), 20000);
  });

  // The disk full: the second start says so and shows nothing else.
  const filler = fillDisk();
  await withProgram('the start on a full disk', async (program) => {
    await program.waitForText('The disk is full', 20000);
    const text = await program.text();
    assert.match(text, /Velms did not start: only 0 MB are free on the disk that holds its data, and it needs at least 32 MB/);
    assert.ok(text.includes(`Free at least 32 MB on the disk that holds ${join(profile, 'data', 'app.velms.desktop')}`), text);
    assert.equal(await program.screenName(), null, 'no start screen behind the notice');
    await program.painted();
    program.screenshot(join(shots, 'full_disk_notice.png'));
    await program.until('the log line', () => program.programLog().some((l) => l.startsWith('[STORAGE] The disk is full: 0 MiB free')), 10000);
    assert.equal(program.backendLog().filter((l) => l.command === 'authenticate').length, 0);
    // Its one button ends the program.
    await press(program, 'button', 'Quit Velms', { endsProgram: true });
    await program.until('the program to end', () => program.exitCode() !== null, 30000);
    assert.equal(program.exitCode(), 0, 'exit code');
    assert.ok(!program.programLog().some((l) => l.includes('not allowed by ACL')), program.programLog().join('\n'));
  });

  // Room again: every earlier value is there.
  rmSync(filler);
  await withProgram('the start with room again', async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    const now = await allStored(program);
    for (const [k, v] of Object.entries(before)) assert.equal(now[k], v, `the stored ${k}`);
    await program.signIn('ada', 'secret');
    await program.waitForText('Unfinished mint: Lyra', 15000);
    assert.ok((await program.text()).includes(mint.txid));
    assert.deepEqual(JSON.parse(readFileSync(recordsFile, 'utf8')), [mint]);
    // The velms are shown in the stored order, as before.
    await program.until('the velms shown', () => shownOrder(program).then((o) => o.length === orderBefore.length), 10000);
    assert.deepEqual(await shownOrder(program), orderBefore);
    program.screenshot(join(shots, 'full_disk_room_again.png'));
  });
  // The disk fills during a run: a record found only in the page's storage cannot be taken into
  // the file at sign-in. The dashboard names the records and says they will be lost when Velms
  // closes; the file keeps what it held; closing asks first.
  const vega = { kind: 'mint', userId: 'ada', pendingId: 'pend-99', txid: 'e5'.repeat(32), velmId: 'v-vega', name: 'Vega' };
  await withProgram('the disk filling during a run', async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    await program.run('localStorage.setItem(arguments[0], JSON.stringify([arguments[1]])); return true;', [RECORDS_KEY, vega]);
    await reloaded(program);
    const full = fillDisk();
    try {
      await program.signIn('ada', 'secret');
      await program.waitForText('Unfinished mint: Vega', 15000);
      // Named: Lyra is still in the file, Vega is not.
      await program.waitForText('Vega is not kept in the records file: it will be lost when Velms closes.', 15000);
      const text = await program.text();
      assert.ok(text.includes('Unfinished mint: Lyra'), text);
      assert.match(text, /Failed to write unfinished-broadcasts\.json: .*No space left on device/);
      // The file keeps the list it held: the write never replaced it.
      assert.deepEqual(JSON.parse(readFileSync(recordsFile, 'utf8')), [mint]);
      // The full disk is told as at start, over the dashboard, which stays in use.
      await program.waitForText('The disk is full. Velms is running, but only ', 15000);
      const told = await program.text();
      assert.match(told, /Velms is running, but only \d+ MB are free on the disk that holds its data, and it needs at least 32 MB there/);
      assert.ok(told.includes(` MB on the disk that holds ${join(profile, 'data', 'app.velms.desktop')}`), told);
      assert.ok(told.includes('what it stores now may be lost when it closes'), told);
      await program.until('the log line', () => program.programLog().some((l) =>
        l.startsWith('[STORAGE] The disk is full: ') && l.endsWith('What is stored now may be lost when Velms closes.')), 10000);
      await program.painted();
      program.screenshot(join(shots, 'full_disk_during_run.png'));
      await press(program, '.disk-full-notice button', 'Dismiss');
      await program.until('the notice put away', () => program.text().then((t) => !t.includes('The disk is full.')), 10000);
      // What the engine gave up since is taken as well: the close's own try at the file fails too.
      const more = fillDisk('filler-2');
      try {
        (await windowClose(program))();
        const inFile = () => JSON.parse(readFileSync(recordsFile, 'utf8')).some((r) => r.pendingId === vega.pendingId);
        // The disk is full at the close: it asks first, of the record when it is not in the file
        // (it may have reached it meanwhile, with room the engine gave back), else of the disk.
        const asked = await program.until('the question', () =>
          program.text().then((t) => (t.includes('Records Not Kept') ? 'Records Not Kept' : t.includes('Disk Full') ? 'Disk Full' : false), () => false), 15000);
        assert.equal(program.exitCode(), null, 'ended without asking on a full disk');
        if (asked === 'Records Not Kept') {
          assert.match(await program.text(), /One unfinished mint or transfer is not in the records file/);
        } else {
          assert.ok(inFile(), 'the record is not in the file, and the close did not say so');
        }
        program.screenshot(join(shots, 'full_disk_close_asks.png'));
        await press(program, 'button', 'Cancel');
        await program.until('the dialog gone', () => program.text().then((t) => !t.includes(asked)), 10000);
        assert.equal(program.exitCode(), null, 'the program is still running');
      } finally {
        rmSync(more);
      }
    } finally {
      rmSync(full);
    }
  });
  // The disk fills during a run in which the page writes only to its storage (which says nothing
  // when it cannot keep a value): the window's close asks first, and once there is room again it
  // ends the program.
  await withProgram('the disk filling under the page storage alone', async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('Unfinished mint: Lyra', 15000);
    await program.until('every record in the file', () => program.text().then((t) => !t.includes('not in the records file') && !t.includes('Failed to')), 10000);
    await whileDiskFull('filler', async (free) => {
      await program.run("localStorage.setItem('stream_silence_timeout_ms', '5200'); return true;");
      const close = await windowClose(program);
      close();
      await program.waitForText('Disk Full', 15000);
      const text = await program.text();
      assert.match(text, /The disk is full: only \d+ MB are free on the disk that holds its data, and it needs at least 32 MB there/);
      assert.ok(text.includes('What Velms stored in the page since the disk filled (settings, the velm order and other values) may not have been written'), text);
      assert.ok(text.includes('once there is room, Velms writes those values again as it closes'), text);
      assert.ok(!text.includes('Records Not Kept'), text);
      await program.painted();
      program.screenshot(join(shots, 'full_disk_close_asks_storage.png'));
      await press(program, 'button', 'Cancel');
      await program.until('the dialog gone', () => program.text().then((t) => !t.includes('Disk Full')), 10000);
      assert.equal(program.exitCode(), null, 'the program is still running');
      // Room again: the close ends the program without a question.
      await roomAgainTheCloseEnds(program, free, close);
    });
  });
  // The next start finds the value stored while the disk was full: written again once there was room.
  await withProgram('the start after the close with room', async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
    assert.equal(await program.run("return localStorage.getItem('stream_silence_timeout_ms');"), '5200');
    await program.until('the value on disk', () => onDisk(join(profile, 'data'), '5200'), 20000);
  });
  // Values stored on a full disk (one of 2 MB, which the engine gives up within a second), then the
  // page reloaded by a script or by "Reset Velm": the lock card. A close asks above it, answered by
  // the keyboard and by the pointer; after the unlock a close asks again (Cancel); once there is room
  // a close ends the program, and the next start finds every value on disk.
  await storedOnFullDiskThenReloaded('a reload', 'kept-by-reload');
  await storedOnFullDiskThenReloaded('Reset Velm', 'kept-by-reset');
  console.log('full_disk_webdriver: ok');
} catch (e) {
  failed = true;
  console.error('full_disk_webdriver:', e);
} finally {
  clearTimeout(timer);
  spawnSync('umount', ['-l', profile]);
  rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
