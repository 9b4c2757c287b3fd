// The accounts screens in the real program, through the harness (harness.mjs):
//   node accounts_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Scenarios: migration (legacy data shows the migration screen, which migrates and moves on to
// the sign-in screen), sign-in (the dashboard of the signed-in frame, a tab opened), lock-keys
// (keys typed on the lock screen never reach the page behind).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const base = { driverExe, velmsExe, fakeBackend };
const signedIn = { success: true, user_id: 'ada', data_dir: '/data/ada' };
const velms = [velm('v-nova', 'Nova'), velm('v-orion', 'Orion', { ai_provider: 'anthropic', ai_model: 'claude-sonnet-4' })];
const firstRun = (answer) => ({ results: { 'check-first-run': answer }, oneshotStdout: JSON.stringify(answer) + '\n' });

const scenarios = {
  async migration(program) {
    await program.until('the migration screen', () => program.screenName().then((s) => s === 'DataMigrationScreen'), 30000);
    const text = await program.text();
    assert.match(text, /Data Migration Required/);
    assert.match(text, /Accounts found:/);
    assert.match(text, /ada/);
    assert.match(text, /bob/);
    assert.match(text, /From: \/legacy\/velms data/);
    program.screenshot(join(shots, 'accounts_migration.png'));
    await program.clickButton('Migrate My Data');
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 20000);
    // One migration per user, in order, with the folder the first-run check reported.
    const migrations = program.backendLog().filter((l) => l.command === 'migrate-user-data').map((l) => l.args);
    assert.deepEqual(migrations, [
      ['/legacy/velms data', 'ada'],
      ['/legacy/velms data', 'bob'],
    ]);
  },

  async 'sign-in'(program) {
    await program.signIn('ada', ' s3cret');
    await program.waitForText('VELMS (2 loaded)');
    const text = await program.text();
    assert.match(text, /Nova/);
    assert.match(text, /Orion/);
    const auth = program.backendLog().find((l) => l.command === 'authenticate');
    assert.deepEqual(auth.args, ['ada']);
    assert.deepEqual(auth.secrets, { password: ' s3cret' });
    const commands = program.backendLog().map((l) => l.command);
    assert.ok(commands.indexOf('warm-up') > commands.indexOf('authenticate'), `warm-up after the sign-in: ${commands}`);
    program.screenshot(join(shots, 'accounts_dashboard.png'));
    await program.openTab('Settings');
    await program.until('the settings tab', () =>
      program.run("const t = document.querySelector('[role=tab][aria-selected=true]'); return t && t.innerText.includes('Settings');"),
    );
    // The tab's module is loaded when the tab is first shown.
    await program.until('the settings pane', () =>
      program.run("const b = document.querySelector('.frame-body'); return b && !b.innerText.includes('Loading...');"),
    );
    program.screenshot(join(shots, 'accounts_settings_tab.png'));
  },

  async 'lock-keys'(program) {
    // An auto-lock of 3 seconds, set before the session store is created (a reload reads it).
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
    await program.run(
      "localStorage.setItem('velms-autolock-settings', JSON.stringify({autoLockEnabled: true, autoLockTimeout: 0.05})); window.__beforeReload = true; location.reload();",
    );
    await program.until('the reloaded sign-in screen', () =>
      program.run("return !window.__beforeReload && document.readyState === 'complete' && document.querySelector('[data-screen]')?.getAttribute('data-screen') === 'LoginScreen';"),
    );
    await program.signIn('ada', 'secret');
    // Listeners of the page behind, as global shortcuts would be.
    await program.run(
      "window.__behind = []; const note = (where) => (e) => window.__behind.push(where + ':' + e.type + ':' + e.key);" +
        "window.addEventListener('keydown', note('window')); document.addEventListener('keydown', note('document'));" +
        "window.addEventListener('keyup', note('window')); document.querySelector('.frame').addEventListener('keydown', note('frame'));",
    );
    await program.until('the lock screen', () => program.run("return !!document.querySelector('.lock-overlay');"), 20000);
    assert.equal(await program.run("return document.querySelector('.frame').inert === true;"), true);
    await program.type('#lock-password', 'wrong\uE007'); // Enter submits
    await program.waitForText('Incorrect password');
    // Keys with the focus outside the card, put there by a press on the dimmed page beside it:
    // they are dropped too.
    await program.pressAt(4, 4);
    await program.until('the focus off the card', () => program.run("return !document.querySelector('.lock-overlay .lock-card, .lock-overlay form')?.contains(document.activeElement);"));
    await program.keys('xq');
    assert.equal(await program.run("return document.querySelector('#lock-password').value;"), '', 'no key reached the password box');
    assert.deepEqual(await program.run('return window.__behind;'), []);
    program.screenshot(join(shots, 'accounts_lock.png'));
    await program.type('#lock-password', 'secret\uE007');
    await program.until('the unlocked frame', () => program.run("return !document.querySelector('.lock-overlay');"));
    await program.run('document.activeElement && document.activeElement.blur();');
    await program.keys('z');
    assert.ok((await program.run('return window.__behind;')).includes('document:keydown:z'), 'keys reach the page once unlocked');
  },
};

const options = {
  migration: { ...base, ...firstRun({ is_first_run: true, users: [], legacy_data_dir: '/legacy/velms data', legacy_users: ['ada', 'bob'] }),
    results: { 'check-first-run': { is_first_run: true, users: [], legacy_data_dir: '/legacy/velms data', legacy_users: ['ada', 'bob'] }, 'migrate-user-data': { success: true } } },
  'sign-in': { ...base, ...firstRun({ is_first_run: false, users: ['ada'] }) },
  'lock-keys': { ...base, ...firstRun({ is_first_run: false, users: ['ada'] }) },
};
for (const o of [options['sign-in'], options['lock-keys']]) {
  o.results = { ...o.results, authenticate: signedIn, 'list-velms': velms };
}
if (!scenarios[scenario]) {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}
await runScenario(`accounts ${scenario}`, options[scenario], scenarios[scenario]);
