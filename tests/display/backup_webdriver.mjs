// Account backups and restores in the real program, through the harness (harness.mjs):
//   node backup_webdriver.mjs <scenario> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Scenarios:
// - login-restore (a development build: its scripted wallet signs): "Restore from Local File" on
//   the sign-in screen, the file picked in the native open dialog, the wallet's signature, the
//   restore sent under "_restore" and the sign-in form filled; a path not from the dialog refused
//   by the shell with nothing sent.
// - dashboard: the dashboard's "☁ IPFS Backup" run by hand, the "Backup" dialog (closed, it sends
//   nothing), the "Restore from Backup" dialog listing the pinning account's backups, and the
//   settings tab's "⚓ Anchor & Backup" section with the stored preferences.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog } from './file_dialog.mjs';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [scenario, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
const PREFS = {
  individual_auto_anchor: true,
  individual_anchor_threshold: 10,
  group_auto_anchor: false,
  group_anchor_threshold: 5,
  auto_sync_ipfs_on_anchor: true,
  auto_sync_ipfs_periodic: true,
  auto_sync_ipfs_interval: 30,
};

// Alerts of the page are recorded instead of shown (they would wait for a click).
const recordAlerts = (program) =>
  program.run(
    "window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m)); window.__errors = []; window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));",
  );
const alerts = (program) => program.run('return window.__alerts || [];');
const inDialog = (name) => `[role=dialog][aria-label="${name}"]`;

async function typeInto(program, placeholder, text, scope = '') {
  await program.type(`${scope} input[placeholder="${placeholder}"]`.trim(), text);
}

const scenarios = {
  async 'login-restore'(program) {
    const file = join(program.dir, 'ada-backup.velm-backup');
    writeFileSync(file, 'backup');
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
    await program.run(`localStorage.setItem('velms.walletconnect.projectId', '${PROJECT_ID}');`);
    await recordAlerts(program);

    // The shell takes no path the user did not pick: refused, and nothing reaches the backend.
    const refused = await program.runAsync(
      "const done = arguments[arguments.length - 1]; window.__VELMS__.invoke('import_account_backup', {userId: '_restore', importPath: arguments[0], importPassword: 'a', masterPassword: 'b'}).then(() => done('sent'), (e) => done(String(e)));",
      [file],
    );
    assert.equal(refused, `Path not allowed: ${file}`);
    assert.equal(program.backendLog().filter((l) => l.command === 'import-account-backup').length, 0);

    await program.clickButton('Restore from Local File');
    const d = inDialog('Restore from Local File');
    await program.find(d);
    await program.clickText(`${d} button`, 'Browse', { exact: true });
    await answerFileDialog(program, 'Select Account Backup', file);
    await program.until('the chosen file', () => program.read(`${d} input[aria-label="Backup File"]`, 'el.value').then((v) => v === file));
    await program.clickText(`${d} button`, '🔗 Connect Wallet', { exact: true });
    await program.until('the signature', () => program.run(`return document.querySelector('${d}').innerText.includes('Wallet verified');`));
    await typeInto(program, 'Master password you used to log in', 'old master pw', d);
    await typeInto(program, 'Master password for this device', 'new master pw', d);
    await typeInto(program, 'Confirm master password', 'new master pw', d);
    program.screenshot(join(shots, 'backup_login_restore_file.png'));
    await program.clickText(`${d} button`, 'Restore Account', { exact: true, enabled: true });
    await program.until('the dialog closed', () => program.count(d).then((n) => n === 0));

    const line = program.backendLog().find((l) => l.command === 'import-account-backup');
    assert.deepEqual(line.args, ['_restore', file]);
    assert.equal(line.secrets.import_password, 'old master pw');
    assert.equal(line.secrets.password, 'new master pw');
    assert.equal(line.secrets.master_password, 'new master pw');
    assert.ok(line.secrets.wallet_sig.length > 80, `a signature: ${line.secrets.wallet_sig}`);
    assert.match(line.secrets.wallet_address, /^bitcoincash:q/);
    assert.deepEqual(await alerts(program), ['Account restored successfully!\n\n2 Velm(s) imported, 1 skipped.\n\nPlease sign in with your master password.']);
    const form = await program.run(
      "return [document.querySelector('input[placeholder=\"Enter your username\"]').value, document.querySelector('input[placeholder=\"Enter your master password\"]').value];",
    );
    assert.deepEqual(form, ['ada', 'new master pw']);
    program.screenshot(join(shots, 'backup_login_filled.png'));
    await program.clickButton('Sign In');
    await program.until('the signed-in frame', () => program.run("return !!document.querySelector('.frame');"), 20000);
  },

  async dashboard(program) {
    await program.signIn('ada', 'master pw');
    await program.waitForText('VELMS (1 loaded)');
    await recordAlerts(program);

    // IPFS backup by hand: no wallet session, so no signature.
    await program.clickButton('☁ IPFS Backup');
    await program.find(inDialog('☁ IPFS Backup'));
    program.screenshot(join(shots, 'backup_dashboard_ipfs.png'));
    await program.clickButton('Backup Now');
    await program.until('the upload reported', () => alerts(program).then((a) => a.length === 1));
    assert.equal((await alerts(program))[0], 'All Velms backed up to IPFS!\n\n1 Velm(s) uploaded.\nCID: bafyAccount\n\nYou can restore using your Pinata account or this CID.');
    const ipfs = program.backendLog().find((l) => l.command === 'export-account-backup-ipfs');
    assert.deepEqual(ipfs.args, ['ada']);
    assert.deepEqual(ipfs.secrets, { password: 'master pw', master_password: 'master pw', export_password: 'master pw', wallet_sig: '' });
    const title = await program.run("return [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === '☁ IPFS Backup').title;");
    assert.match(title, /^Backup all Velms to IPFS · Last: /);

    // The file backup's dialog (the save dialog and its outcomes are the interface tests').
    await program.clickButton('Backup');
    await program.find(inDialog('Backup'));
    await program.painted();
    program.screenshot(join(shots, 'backup_dashboard_file.png'));
    await program.clickText(`${inDialog('Backup')} button`, 'Cancel', { exact: true });
    await program.until('the dialog closed', () => program.count(inDialog('Backup')).then((n) => n === 0));
    assert.equal(program.backendLog().filter((l) => l.command === 'export-account-backup' || l.command === 'cleanup-incomplete-velms').length, 0);

    // The restore dialog, its IPFS tab with the pinning account's list.
    await program.clickButton('Restore');
    const r = inDialog('Restore from Backup');
    await program.find(r);
    await program.clickText(`${r} [role=tab]`, 'IPFS', { exact: true });
    await typeInto(program, 'eyJhbGciOi...', 'eyJ.test.key', r);
    await program.clickText(`${r} button`, 'List Backups', { exact: true, enabled: true });
    await program.until('the listed backups', () => program.run(`return document.querySelector('${r}').innerText.includes('velms-ada-2026');`));
    program.screenshot(join(shots, 'backup_dashboard_restore.png'));
    await program.clickText(`${r} button`, 'Cancel', { exact: true });

    // The settings tab's section with the stored preferences.
    await program.openTab('Settings');
    await program.clickText('button', '⚓ Anchor & Backup');
    await program.waitForText('IPFS Backup (Pinata)');
    assert.equal(await program.read('select', 'el.value'), '30');
    program.screenshot(join(shots, 'backup_settings_section.png'));
  },
};

const common = {
  'list-velms': [velm('v-nova', 'Nova')],
  'get-configured-api-keys': { success: true, providers: ['pinata_jwt'] },
  'get-available-models': { providers: [], models: {}, defaults: {} },
  'get-block-preferences': PREFS,
  'export-account-backup-ipfs': { success: true, velm_count: 1, ipfs_cid: 'bafyAccount' },
  'cleanup-incomplete-velms': { success: true, deleted_count: 0 },
  'list-account-backups-pinata': { success: true, backups: [{ cid: 'QmBackup1', name: 'velms-ada-2026', date: '2026-12-01T10:00:00Z', size_bytes: 20480 }] },
  'import-account-backup': { success: true, imported_count: 2, skipped_count: 1, user_id: 'ada' },
};
const options = adaProgram({ driverExe, velmsExe, fakeBackend, results: common });
if (!scenarios[scenario]) {
  console.error(`unknown scenario ${scenario}`);
  process.exit(2);
}
await runScenario(`backup ${scenario}`, options, scenarios[scenario]);
