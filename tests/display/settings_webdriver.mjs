// The Settings tab in the real program, through the harness (harness.mjs):
//   node settings_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in: the decision and recall configurations were loaded at sign-in, before the tab was
// shown; a decision change sends its one key, a recall release sends the keys that differ; the
// master password is changed and the lock screen then takes the new one.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };
const decision = {
  trust_threshold: 42, expertise_threshold: 60, collaboration_threshold: 65, confidence_threshold: 60,
  metric_influence: 70, validation_strictness: 85, max_antagonism: 30, max_distrust: 40, max_betrayal: 10,
  enable_validation_layer: true, enable_metric_tools: true, enable_auto_temperature: true, auto_thresholds: false,
};
const memory = {
  recall_threshold: 20, max_recalls: 5, decay_rate: 0.1, semantic_weight: 0.4, keyword_weight: 0.3,
  temporal_weight: 0.2, relationship_weight: 0.1,
};

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova')],
    'get-decision-config': { success: true, config: decision },
    'get-memory-config': { success: true, config: memory },
    'update-decision-config': { success: true },
    'update-memory-config': { success: true },
    'change-master-password': { success: true, re_encrypted_count: 12 },
  },
};

const sent = (program, command) => program.backendLog().filter((l) => l.command === command);
const openSection = (program, key) => program.click(`[data-section="${key}"] .settings-section-head`);
// Sets a range input the way a pointer does: the value, its input event, then the release.
const slide = (program, label, value) =>
  program.run(
    "const s = document.querySelector(`input[type=range][aria-label^='${arguments[0]}']`);" +
      "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;" +
      "set.call(s, arguments[1]); s.dispatchEvent(new Event('input', {bubbles: true}));" +
      "s.dispatchEvent(new PointerEvent('pointerup', {bubbles: true})); return s.value;",
    [label, String(value)],
  );

await runScenario('settings tab', options, async (program) => {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
  // The page before the reload is marked, so the sign-in below waits for the reloaded one.
  await program.run(
    "window.__beforeReload = true; localStorage.setItem('velms-autolock-settings', JSON.stringify({autoLockEnabled: false, autoLockTimeout: 0.05})); location.reload();",
  );
  await program.until('the reloaded page', () => program.run("return !window.__beforeReload && !!document.querySelector('[data-screen=\"LoginScreen\"]');"));
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (1 loaded)');
  // Both loads ran with the frame, before the tab is shown.
  await program.until('the two loads', () => sent(program, 'get-decision-config').length && sent(program, 'get-memory-config').length);
  assert.deepEqual(sent(program, 'get-decision-config').map((l) => l.args), [['ada']]);
  await program.openTab('Settings');
  await program.waitForText('Configure API keys and global preferences');
  const titles = await program.run("return [...document.querySelectorAll('.settings-section-title')].map((t) => t.innerText);");
  assert.equal(titles.length, 13);
  assert.equal(titles[0], '🔑 API Keys');
  assert.equal(titles[12], '🔄 Software Updates');

  await openSection(program, 'decisionIntelligence');
  await program.waitForText('Trust: 42');
  await program.waitForText('Hard: Can block actions');
  await slide(program, 'Trust: ', 55);
  await program.until('the decision update', () => sent(program, 'update-decision-config').length === 1);
  assert.deepEqual(sent(program, 'update-decision-config')[0].args, ['ada', '{"trust_threshold":55}']);
  assert.deepEqual(sent(program, 'update-decision-config')[0].secrets, {});

  await openSection(program, 'blockRecall');
  await program.waitForText('20.0');
  await slide(program, 'Max Recalls', 8);
  await program.until('the recall update', () => sent(program, 'update-memory-config').length === 1);
  assert.deepEqual(sent(program, 'update-memory-config')[0].args, ['ada', '{"max_recalls":8}']);
  await program.click('.settings-advanced-toggle');
  await program.waitForText('Total Weight Sum:');
  await program.waitForText('1.00');

  await openSection(program, 'security');
  await openSection(program, 'celebrationSettings');
  await program.type('input[placeholder="Current password"]', 'secret');
  await program.type('input[placeholder="New password (min 8 characters)"]', 'brand new pw');
  await program.type('input[placeholder="Confirm new password"]', 'brand new pw');
  await program.clickButton('Change Password');
  await program.waitForText('Password changed successfully. 12 items re-encrypted.');
  // The three fields are cleared.
  await program.until('the cleared fields', () =>
    program.run("return [...document.querySelectorAll('.settings-fields input')].every((i) => i.value === '');"), 5000);
  const change = sent(program, 'change-master-password');
  assert.equal(change.length, 1);
  assert.deepEqual(change[0].args, ['ada']);
  assert.deepEqual(change[0].secrets, { password: 'secret', old_password: 'secret', new_password: 'brand new pw' });
  program.screenshot(join(shots, 'settings_tab.png'));

  // The lock screen takes the new password, not the old one: the Auto-Lock switch turns the lock
  // on with the stored timeout (3 seconds, written before sign-in).
  await program.click('[role=switch][aria-label="Auto-Lock"]');
  await program.until('the lock screen', () => program.run("return !!document.querySelector('.lock-overlay');"), 20000);
  await program.type('#lock-password', 'secret\uE007');
  await program.waitForText('Incorrect password');
  await program.type('#lock-password', 'brand new pw\uE007');
  await program.until('the unlocked frame', () => program.run("return !document.querySelector('.lock-overlay');"));
  // Unlocking asked the backend nothing: the session holds the new password itself.
  assert.equal(sent(program, 'authenticate').length, 1);
});
