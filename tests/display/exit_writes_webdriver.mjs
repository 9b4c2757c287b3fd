// Ending the real program while a write that must never be sent twice is running, through the
// harness (harness.mjs):
//   node exit_writes_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <velms_x_close> <screenshot folder> <way>
// The fake backend takes seconds over change_master_password and, as every backend would, ends at
// once on the shutdown line. <way> is how the program is ended while that write runs:
//   close        the main window's close: the exit check shows "Still Working", naming it; "Wait"
//                shows progress and the program ends by itself once the write has answered
//   force_exit   the page calls force_exit: the shell waits for the write, then stops the backend
//   sigterm      SIGTERM, then SIGHUP as a session's end may send both: the shell waits for the
//                write (up to 20 s), then stops the backend
//   quit_anyway  the close, then "Quit anyway" behind its warning: the backend is stopped at once, as
//                before, with the shutdown line's 500 ms grace
//   idle         the close with nothing running: no dialog, the shutdown line and 500 ms grace as before
//   sigterm_second  SIGTERM, then, while the shell waits, a second write never sent twice (a sweep):
//                the page shows that the program is closing, the sweep is refused at once with its
//                text and never reaches the backend, and the first write still finishes
//   close_unanswered  the close, and nobody answers "Still Working": once the write has answered
//                the dialog goes on with the exit by itself
// Two roads out while a sweep of 6 s runs (a money write): the second joins the first one's wait,
// the sweep answers, the backend gets one shutdown line and the program ends with the first
// road's code:
//   force_exit_sigterm  force_exit, then SIGTERM while it waits
//   force_exit_sighup   force_exit, then SIGHUP while it waits
//   sigterm_force_exit  SIGTERM, then force_exit while it waits
//   sigint_twice        SIGINT, then SIGINT again while it waits
// A restart (as after an install) while the sweep runs waits for it; an ending road that comes
// meanwhile ends the program instead: one shutdown line, that road's code, and no new instance:
//   restart_sigterm     "plugin:process|restart", then SIGTERM while it waits
//   restart_force_exit  the same with force_exit
// Two restarts asked 0.2 s apart while the sweep runs are one restart: the second waits with the
// first, the sweep answers, one shutdown line, code 0, and exactly one new instance starts:
//   restart_twice
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { adaProgram, logLineIndex, runScenario, sleep } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, closeTool, shots, way] = process.argv.slice(2);
// Long enough that the write still runs when the test has ended the program, however busy the
// machine: the ways with clicks and screenshots in between get more time; "Quit anyway" never waits for it.
const PAIRS = {
  force_exit_sigterm: { first: 'force_exit', second: 'SIGTERM', code: 0 },
  force_exit_sighup: { first: 'force_exit', second: 'SIGHUP', code: 0 },
  sigterm_force_exit: { first: 'SIGTERM', second: 'force_exit', code: 143 },
  sigint_twice: { first: 'SIGINT', second: 'SIGINT', code: 130 },
  restart_sigterm: { first: 'restart', second: 'SIGTERM', code: 143 },
  restart_force_exit: { first: 'restart', second: 'force_exit', code: 0 },
  restart_twice: { first: 'restart', second: 'restart', code: 0 },
};
const restartsOnce = way === 'restart_twice';
// The new instance of restart_twice, ended by its id when this test ends, however it ends (its
// backend goes with it).
const relaunched = [];
// Ends it (SIGTERM: its own end, as a session's end would; SIGKILL past a bound) and waits until
// it and the script that started it are gone, so nothing writes into the program folder any more.
async function endRelaunched() {
  const alive = (p) => {
    try {
      process.kill(p, 0);
      return !readFileSync(`/proc/${p}/stat`, 'utf8').match(/^\d+ \(.*\) Z /);
    } catch {
      return false;
    }
  };
  const parents = relaunched.map((p) => {
    try {
      return Number(readFileSync(`/proc/${p}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
    } catch {
      return 0;
    }
  });
  for (const p of relaunched.filter(alive)) process.kill(p, 'SIGTERM');
  const ours = [...relaunched, ...parents.filter((p) => p > 1)];
  const until = Date.now() + 30000;
  while (Date.now() < until && ours.some(alive)) await sleep(100);
  for (const p of relaunched.filter(alive)) process.kill(p, 'SIGKILL');
  const last = Date.now() + 10000;
  while (Date.now() < last && ours.some(alive)) await sleep(100);
}
process.on('exit', () => {
  for (const p of relaunched) {
    try {
      if (readlinkSync(`/proc/${p}/exe`).endsWith('/velms-program')) process.kill(p, 'SIGKILL');
    } catch {
      // gone already
    }
  }
});
const pair = PAIRS[way];
const WRITE_MS = pair ? 6000 : ({ close: 8000, close_unanswered: 8000, sigterm_second: 12000, quit_anyway: 60000 }[way] ?? 5000);
const CLOSING_REFUSAL = 'The program is closing: nothing was sent.';
// The write that runs while the program is ended: for the pairs of roads a sweep of a velm's wallet.
const WRITE = pair
  ? {
      command: 'sweep-velm-wallet',
      name: 'sweep_velm_wallet',
      args: "{userId: 'ada', velmId: 'nova', sweepAddress: 'bitcoincash:qr6m7j9njldwwzlg9v7v53unlr4jkmx6eylep8ekg2', password: 'secret'}",
    }
  : { command: 'change-master-password', name: 'change_master_password', args: "{userId: 'ada', oldPassword: 'secret', newPassword: 'better'}" };

const streams = join(shots, `exit_writes_${way}_streams.json`);
writeFileSync(
  streams,
  JSON.stringify({ [WRITE.command]: [{ stream: 'progress', data: { piece: 20 }, delay_ms: WRITE_MS }] }),
);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  recordExit: true,
  captureLog: true,
  env: { FAKE_BACKEND_STREAMS: streams },
  // A new instance's lines follow the old one's in the program's log, not in its place.
  prepare: restartsOnce
    ? (dir) => writeFileSync(join(dir, 'velms'), readFileSync(join(dir, 'velms'), 'utf8').replace('2>"$d/program.log"', '2>>"$d/program.log"'))
    : undefined,
  results: { 'list-velms': [], 'change-master-password': { success: true }, 'sweep-velm-wallet': { success: true, swept_sats: 1500 } },
});

/**
 * Watches the fake's log (the commands it received) and the program's log (its bridge lines),
 * noting for each line when it was first seen (`at`) and when the look before found it missing
 * (`before`): it came in between. A busy machine only widens that window, so a bound that takes the
 * window's far side never fails for a slow look.
 */
function watchBackend(program) {
  const seen = {};
  let stopped = false;
  const done = (async () => {
    // A line missing from a look was written after that look began; one found was written before
    // the look ended.
    let before = Date.now();
    // Once more after the stop: what was written since the last look (the program may have
    // ended between two looks) is seen too.
    for (let last = false; !last; ) {
      last = stopped;
      const began = Date.now();
      const commands = program.backendLog();
      const lines = program.programLog();
      const at = Date.now();
      for (const l of commands) {
        const command = typeof l === 'object' ? l.command : null;
        if (command && seen[command] === undefined) seen[command] = { before, at };
      }
      for (const l of lines) {
        if (l.startsWith('[SIDECAR] ') && seen[l] === undefined) seen[l] = { before, at };
      }
      before = began;
      if (!last) await sleep(25);
    }
  })();
  return {
    seen,
    async stop() {
      stopped = true;
      await done;
    },
  };
}

/** Starts the write from the page, without waiting for it. */
async function startWrite(program) {
  await program.run(
    `window.__writeOutcome = null; window.__VELMS__.invoke('${WRITE.name}', ${WRITE.args})` +
      ".then((r) => { window.__writeOutcome = 'done'; }, (e) => { window.__writeOutcome = String(e); }); return true;",
  );
}

const waitForExit = (program, limitMs = 40000) =>
  program.until('the program to end', () => program.exitCode() !== null, limitMs).then(() => program.exitCode());

/** The moments, in the program's log order, of the lines that match (their indices). */

await runScenario(
  `exit while a write runs: ${way}`,
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    const pid = await program.until('the program id', () => program.programPid(), 5000);
    const backend = watchBackend(program);
    const close = () => {
      const closed = spawnSync(closeTool, [String(pid), 'main'], { timeout: 20000, encoding: 'utf8' });
      assert.equal(closed.status, 0, `closing the main window: ${closed.stderr}`);
    };

    // A click the program ends under (Quit anyway's), answered or not.
    let clicked = Promise.resolve();
    if (way !== 'idle') {
      await startWrite(program);
      await program.until('the write to reach the backend', () => backend.seen[WRITE.command] !== undefined, 10000);
    }

    if (way === 'close' || way === 'quit_anyway' || way === 'close_unanswered') {
      close();
      await program.waitForText('Still Working', 15000);
      const text = await program.text();
      assert.match(text, /Change master password/);
      if (way === 'close_unanswered') {
        // Nobody answers: the dialog follows the running list by itself.
        program.screenshot(join(shots, 'exit_writes_unanswered.png'));
      } else if (way === 'close') {
        await program.clickButton('Wait');
        await program.waitForText('Waiting for Change master password...', 5000);
        program.screenshot(join(shots, 'exit_writes_waiting.png'));
      } else {
        await program.clickButton('Quit anyway');
        await program.waitForText('may be lost or left half done', 5000);
        program.screenshot(join(shots, 'exit_writes_quit_warning.png'));
        // The warning's own button, pressed as a pointer does. The program ends under the click, so
        // the driver may answer it with an error, or not before its limit: the exit is what counts.
        const marked = await program.run(
          "const b = [...document.querySelectorAll('button')].find((e) => e.innerText.trim() === 'Quit anyway');" +
            "if (!b) return false; b.setAttribute('data-harness-target', '1'); return true;",
        );
        assert.ok(marked, "the warning's Quit anyway");
        const quit = await program.find('[data-harness-target="1"]');
        await program.steady('[data-harness-target="1"]');
        clicked = program.session('POST', `/element/${quit}/click`, {}, 15000).catch(() => undefined);
      }
    } else if (way === 'force_exit') {
      await program.run("window.__VELMS__.invoke('force_exit', {}).catch(() => undefined); return true;");
    } else if (way === 'sigterm') {
      process.kill(pid, 'SIGTERM');
      await sleep(300);
      process.kill(pid, 'SIGHUP');
    } else if (way === 'sigterm_second') {
      process.kill(pid, 'SIGTERM');
      // The page is told: its screens say that the program is closing.
      await program.waitForText('The program is closing: nothing new can be started', WRITE_MS - 2000);
      // Drawn: two frames after the change.
      await program.runAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
      program.screenshot(join(shots, 'exit_writes_closing.png'));
      const asked = await program.runAsync(
        'const done = arguments[arguments.length - 1]; const began = performance.now();' +
          "window.__VELMS__.invoke('sweep_velm_wallet', {userId: 'ada', velmId: 'nova', sweepAddress: 'bitcoincash:qr6m7j9njldwwzlg9v7v53unlr4jkmx6eylep8ekg2', password: 'secret'})" +
          ".then(() => done({ outcome: 'sent', first: window.__writeOutcome }), (e) => done({ outcome: String(e), first: window.__writeOutcome, ms: performance.now() - began }));",
      );
      assert.equal(asked.outcome, CLOSING_REFUSAL, 'the second write refused with its text');
      // At once: while the first write was still running.
      assert.equal(asked.first, null, `the sweep was answered before the first write: ${JSON.stringify(asked)}`);
      assert.ok(asked.ms < 5000, `refused after ${asked.ms} ms`);
    } else if (way === 'idle') {
      close();
    } else if (pair) {
      // Each road as the program meets it: force_exit from the page, a signal from outside.
      const road = (name) =>
        name === 'force_exit'
          ? program.run("window.__VELMS__.invoke('force_exit', {}).catch(() => undefined); return true;")
          : name === 'restart'
            ? program.run("window.__VELMS__.invoke('plugin:process|restart', {}).catch(() => undefined); return true;")
            : process.kill(pid, name);
      const firstWho = pair.first === 'force_exit' ? 'force_exit' : 'SHELL';
      await road(pair.first);
      // The second road comes while the first one waits for the sweep.
      await program.until(
        'the first road to wait for the sweep',
        () => logLineIndex(program.programLog(), new RegExp(`^\\[${firstWho}\\] Waiting up to 20000 ms for sweep_velm_wallet`)) >= 0,
        WRITE_MS - 1000,
      );
      program.screenshot(join(shots, `exit_writes_${way}_waiting.png`));
      if (restartsOnce) await sleep(200);
      await road(pair.second);
      if (pair.second === 'force_exit' && pair.first !== 'restart') {
        await program.until(
          'force_exit to join the end under way',
          () => logLineIndex(program.programLog(), /^\[force_exit\] The program is ending already \(SHELL\): waiting for that end$/) >= 0,
          WRITE_MS - 1000,
        );
      }
      // The second road cut nothing short: the program still runs and the sweep is unanswered.
      await sleep(500);
      assert.equal(program.exitCode(), null, `the program ended on the second road: ${program.programLog().join('\n')}`);
      assert.equal(await program.run('return window.__writeOutcome;'), null, 'the sweep is still running');
    }

    const code = await waitForExit(program);
    if (restartsOnce) {
      // The new instance: the program folder's "velms" (the script that starts the program and
      // notes its process id) runs the program file once, and only once, for a while after the end.
      // A process the new instance forks (its backend, a one-shot run) runs the program file too
      // until it starts its own: one whose parent is such a process is not an instance.
      const parentOf = (p) => {
        try {
          const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
          return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        } catch {
          return 0; // gone meanwhile
        }
      };
      const instances = () => {
        const running = readdirSync('/proc')
          .filter((p) => /^\d+$/.test(p) && Number(p) !== pid)
          .filter((p) => {
            try {
              return readlinkSync(`/proc/${p}/exe`) === join(program.dir, 'velms-program');
            } catch {
              return false; // gone meanwhile, or not ours
            }
          })
          .map(Number);
        return running.filter((p) => !running.includes(parentOf(p)));
      };
      relaunched.push(...(await program.until('the new instance', () => (instances().length > 0 ? instances() : null), 20000)));
      const until = Date.now() + 3000;
      while (Date.now() < until) {
        relaunched.push(...instances().filter((p) => !relaunched.includes(p)));
        assert.equal(relaunched.length, 1, `one new instance, not ${relaunched.join(', ')}`);
        await sleep(50);
      }
    } else if (pair?.first === 'restart') {
      // The relaunch would start the program folder's "velms" (here the script that starts the
      // program and notes its process id) before this instance ends: for a while after the end,
      // no other instance noted its id, and no process runs the program file of this test's folder.
      const others = () =>
        readdirSync('/proc')
          .filter((p) => /^\d+$/.test(p))
          .filter((p) => {
            try {
              return readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').some((a) => a === join(program.dir, 'velms-program'));
            } catch {
              return false; // gone meanwhile
            }
          });
      const until = Date.now() + 2000;
      while (Date.now() < until) {
        assert.equal(program.programPid(), pid, 'no new instance noted its process id');
        assert.deepEqual(others(), [], 'no new instance runs');
        await sleep(50);
      }
    }
    await clicked;
    await backend.stop();
    const log = program.programLog();
    const shutdownAt = backend.seen.shutdown;
    assert.notEqual(shutdownAt, undefined, 'the shutdown line reached the backend');
    const stopping = logLineIndex(log, /^\[SIDECAR\] Shutting down\.\.\.$/);
    const stopped = logLineIndex(log, /^\[SIDECAR\] Stopped with exit status: /);
    assert.ok(stopping >= 0 && stopped > stopping, `the stop lines in ${log.join('\n')}`);

    if (way === 'idle' || way === 'quit_anyway') {
      // Nothing waited for: the shutdown line at once, and its grace of 500 ms before the kill as
      // before (seen in the log, which is looked at every 25 ms).
      const from = backend.seen['[SIDECAR] Shutting down...'];
      const to = backend.seen[log[stopped]];
      const longest = to.at - from.before;
      assert.ok(longest >= 480, `at most ${longest} ms from the shutdown line to the stop`);
      assert.ok(to.before - from.at < 5000, 'the stop within its bound');
      assert.equal(logLineIndex(log, /Waiting (up to \d+ ms )?for /), -1, log.join('\n'));
      if (way === 'quit_anyway') {
        assert.ok(logLineIndex(log, /^\[force_exit\] Quitting anyway, cutting off change_master_password$/) >= 0, log.join('\n'));
        assert.ok(shutdownAt.before - backend.seen[WRITE.command].at < WRITE_MS, 'stopped before the write could answer');
      }
      assert.equal(code, 0, 'exit code');
      return;
    }

    // The write answered before the shutdown line was sent.
    const after = shutdownAt.at - backend.seen[WRITE.command].before;
    assert.ok(after >= WRITE_MS - 50, `the shutdown line came at most ${after} ms after the write: ${log.join('\n')}`);
    // The road whose end it was: the first, or after a restart the one that came during its wait.
    const ender = pair ? (pair.first === 'restart' ? pair.second : pair.first) : null;
    const who = pair
      ? ender === 'force_exit'
        ? 'force_exit'
        : 'SHELL'
      : way.startsWith('sigterm')
        ? 'SHELL'
        : way === 'force_exit'
          ? 'force_exit'
          : null;
    if (who) {
      const waiting = logLineIndex(log, new RegExp(`^\\[${who}\\] Waiting (up to 20000 ms )?for ${WRITE.name} to finish before stopping the backend$`));
      const finished = logLineIndex(log, new RegExp(`^\\[${who}\\] ${WRITE.name} finished after \\d+ ms$`));
      assert.ok(waiting >= 0 && finished > waiting && stopping > finished, log.join('\n'));
    } else {
      // The interface waited: force_exit found nothing running any more.
      assert.equal(logLineIndex(log, /Waiting (up to \d+ ms )?for /), -1, log.join('\n'));
    }
    if (way === 'sigterm_second') {
      const lines = program.backendLog();
      assert.equal(lines.filter((l) => typeof l === 'object' && l.command === 'sweep-velm-wallet').length, 0, 'no line of the sweep reached the backend');
      assert.equal(lines.filter((l) => typeof l === 'object' && l.command === 'change-master-password').length, 1, 'the first write sent once');
      assert.ok(logLineIndex(log, /^\[SHELL\] Refused sweep_velm_wallet: the program is closing, nothing was sent$/) >= 0, log.join('\n'));
    }
    if (pair) {
      // One shutdown line, one sweep, and the first road's code.
      const lines = program.backendLog();
      assert.equal(lines.filter((l) => typeof l === 'object' && l.command === 'shutdown').length, 1, 'one shutdown line');
      assert.equal(lines.filter((l) => typeof l === 'object' && l.command === WRITE.command).length, 1, 'the sweep sent once');
      assert.equal(logLineIndex(log, /Still running after|did not stop within/), -1, log.join('\n'));
      const signal = { SIGTERM: 15, SIGHUP: 1, SIGINT: 2 };
      if (restartsOnce) {
        // The second restart waited with the first, whose last step ran.
        assert.ok(logLineIndex(log, /^\[SHELL\] A restart is under way already: waiting with it$/) >= 0, log.join('\n'));
        assert.equal(logLineIndex(log, /its last step is left out|The program is ending already/), -1, log.join('\n'));
      } else if (pair.first === 'restart') {
        // The restart waited, then found the end begun and joined it.
        assert.ok(logLineIndex(log, new RegExp(`^\\[SHELL\\] The program is ending already \\(${who}\\): waiting for that end$`)) >= 0, log.join('\n'));
        if (ender !== 'force_exit') {
          assert.ok(logLineIndex(log, new RegExp(`^\\[SHELL\\] Ending on signal ${signal[ender]}$`)) >= 0, log.join('\n'));
        }
      } else if (pair.first !== 'force_exit') {
        assert.ok(logLineIndex(log, new RegExp(`^\\[SHELL\\] Ending on signal ${signal[pair.first]}$`)) >= 0, log.join('\n'));
      } else {
        // The signal joined force_exit's end.
        const joined = logLineIndex(log, /^\[SHELL\] The program is ending already \(force_exit\): waiting for that end$/);
        assert.ok(joined >= 0 && joined < stopping, log.join('\n'));
      }
      assert.equal(code, pair.code, `the first road's exit code: ${log.join('\n')}`);
    } else if (way.startsWith('sigterm')) {
      assert.ok(logLineIndex(log, /^\[SHELL\] Ending on signal 15$/) >= 0, log.join('\n'));
      assert.equal(code, 143, 'ended by its signal');
    } else {
      assert.equal(code, 0, 'exit code');
    }
    if (restartsOnce) await endRelaunched();
  },
  120000,
);
