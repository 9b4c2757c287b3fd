// The Skills tab in the real program, through the harness (harness.mjs):
//   node skills_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with one velm whose skill list is empty: the tab shows the default tree and stores it
// (one save-velm-skills request with the whole list), draws the star map with its minimap,
// switches to the grid, and opens a skill's details panel.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };

const options = {
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova')],
    'get-velm-skills': { success: true, velm_id: 'v-nova', skills: [] },
    'save-velm-skills': { success: true, velm_id: 'v-nova' },
  },
};

await runScenario(
  'skills tab',
  options,
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.openTabFor('Skills', 'v-nova', 'Select a Velm');

    // The star map: the velm's avatar and 141 skill nodes, with a minimap.
    await program.until('the star map', () => program.count('.react-flow__node-sun').then((n) => n > 0), 20000);
    await program.until('all nodes of the map', () => program.count('.react-flow__node').then((n) => n === 142), 10000);
    assert.equal(await program.count('.react-flow__minimap'), 1, 'a minimap');
    // Opened at a zoom where the names can be read, with zoom buttons, on the navy field (the
    // graph library's own flat background is not drawn).
    const view = await program.run(`
      const t = getComputedStyle(document.querySelector('.star-map .react-flow__viewport')).transform;
      const bg = document.querySelector('.star-map .react-flow__background');
      return { transform: t, background: bg ? getComputedStyle(bg).backgroundColor : null,
               buttons: document.querySelectorAll('.star-map .react-flow__controls-button').length };`);
    const zoom = Number(/matrix\(([^,]+),/.exec(view.transform)?.[1]);
    assert.ok(zoom >= 0.6, `opening zoom ${view.transform}`);
    assert.ok(view.buttons >= 2, 'zoom buttons');
    assert.notEqual(view.background, 'rgb(20, 20, 20)', 'no flat #141414 field');
    await program.waitForText('Skill Tools (8)', 5000);

    // The defaults were stored once, after the empty success, for this user and velm.
    const saves = await program.until('the save-velm-skills request', () => {
      const found = program.backendLog().filter((l) => l.command === 'save-velm-skills');
      return found.length > 0 && found;
    }, 10000);
    assert.equal(saves.length, 1, 'one save');
    const [userId, velmId, document] = saves[0].args;
    assert.deepEqual([userId, velmId], ['ada', 'v-nova']);
    const stored = JSON.parse(document);
    assert.equal(stored.skills.length, 141);
    assert.ok(stored.skills.filter((s) => s.nodeType === 'sun').every((s) => s.unlocked === true), 'suns unlocked');
    const loads = program.backendLog().filter((l) => l.command === 'get-velm-skills');
    assert.deepEqual(loads.map((l) => l.args), [['ada', 'v-nova']]);
    program.screenshot(join(shots, 'skills_tree.png'));

    // The grid, then one planet's details panel.
    await program.clickButton('📋 Grid View');
    await program.waitForText('141 / 141 skills', 10000);
    await program.click('.skills-card[data-skill-id="testing"]');
    await program.until('the details panel', () => program.run("return !!document.querySelector('aside.skill-panel');"), 10000);
    const panel = await program.read('aside.skill-panel');
    assert.match(panel, /Testing/);
    assert.match(panel, /🔒 Locked/);
    assert.match(panel, /Need 100 more XP in Coding/);
    program.screenshot(join(shots, 'skills_grid_details.png'));
  },
  55000,
);
