// Closing the real program with an open session, through the harness (harness.mjs):
//   node exit_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <velms_x_close> <screenshot folder>
// Signed in with two velms of which the first has an open session: closing the main window (as a
// window manager's close button does) shows "Save Your Conversation?"; "Anchor" anchors the open
// session, asks the velm the check did not reach, and the program ends with exit code 0.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, closeTool, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  recordExit: true,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova'), velm('v-orion', 'Orion')],
    'check-sessions': { has_session: true },
    'anchor-session': { success: true, blocks_anchored: 2 },
  },
};

await runScenario(
  'exit with an open session',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.waitForText('VELMS (2 loaded)');
    const pid = await program.until('the program id', () => program.programPid(), 5000);

    const closed = spawnSync(closeTool, [String(pid), 'main'], { timeout: 20000, encoding: 'utf8' });
    assert.equal(closed.status, 0, `closing the main window: ${closed.stderr}`);
    await program.waitForText('Save Your Conversation?', 15000);
    const text = await program.text();
    assert.match(text, /You have active session blocks/);
    assert.match(text, /💾 Anchor \(Save\)/);
    // The check stopped at the first velm with a session.
    const checks = program.backendLog().filter((l) => l.command === 'check-sessions');
    assert.deepEqual(checks.map((l) => l.args), [['ada', 'v-nova']]);
    program.screenshot(join(shots, 'exit_dialog.png'));

    await program.clickButton('Anchor');
    // The second anchoring waits out the shell's interval: meanwhile the dialog names the first.
    await program.waitForText('Anchoring Nova (1 of 2) - 1 left after it', 5000);
    program.screenshot(join(shots, 'exit_dialog_anchoring.png'));
    const code = await program.until('the program to end', () => program.exitCode() !== null, 30000).then(() => program.exitCode());
    assert.equal(code, 0, 'exit code');
    const log = program.backendLog();
    const anchors = log.filter((l) => l.command === 'anchor-session');
    // Both velms answered "open": each anchored once, one after the other, with the password.
    assert.deepEqual(anchors.map((l) => [l.args, l.secrets]), [
      [['ada', 'v-nova'], { password: 'secret' }],
      [['ada', 'v-orion'], { password: 'secret' }],
    ]);
    assert.deepEqual(log.filter((l) => l.command === 'check-sessions').map((l) => l.args[1]), ['v-nova', 'v-orion']);
  },
  80000,
);
