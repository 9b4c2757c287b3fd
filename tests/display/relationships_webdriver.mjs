// The Relationships tab in the real program, through the harness (harness.mjs):
//   node relationships_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with one velm that has three relationships: the cards grouped by status, the traits
// and interaction figures the backend sends with a relationship shown on its card, a clearance
// chosen from the menu, field overrides saved, the network graph drawn, a node dragged and its
// position stored; then the program is started again on the same data folder and the node is
// where it was dropped.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { press, relationship, startProgram, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const firstRun = { is_first_run: false, users: ['ada'] };

const relationships = [
  relationship('v-orion-0001', 'Orion', 'best_friend', { trust: 95, friendship: 90, clearance_profile: 'family', messages_sent: 80, messages_received: 40, tags: ['colleague', 'chess', 'music'] }),
  relationship('v-lyra-00002', 'Lyra', 'friend', {
    trust: 72, clearance_profile: 'social', tags: ['hiking'],
    trait_scores: {
      kind: { score: 82, is_confident: true, evidence_count: 6, trend: 'rising', source: 'both' },
      curious: { score: 64, is_confident: false, trend: 'falling' },
      'passive-aggressive': { score: 41, is_confident: true, volatility: 40 },
      secretive: { score: 70, is_confident: true },
    },
    manual_trait_overrides: { secretive: false },
    interaction_frequency_per_day: 2.5,
    response_time_avg: 90,
    communication_style: 'direct',
  }),
  relationship('v-vega-00003', 'Vega', 'acquaintance', { trust: 40, friendship: 20, messages_sent: 0, messages_received: 0 }),
  relationship('v-draco-0004', 'Draco', 'rival', { trust: 15, friendship: 5, rivalry: 40, clearance_profile: 'none', messages_sent: 3, messages_received: 1 }),
];

const options = (dataDir) => ({
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: JSON.stringify(firstRun) + '\n',
  env: { XDG_DATA_HOME: dataDir },
  results: {
    'check-first-run': firstRun,
    authenticate: { success: true, user_id: 'ada', data_dir: '/data/ada' },
    'list-velms': [velm('v-nova', 'Nova', { favorite_color: '#4A90E2' })],
    'get-velm-relationships': { success: true, relationships, stats: null },
    'get-clearance-profiles': { success: true, profiles: {} },
    'get-trait-definitions': { success: true, traits: {} },
    'get-relationship-timeline': {
      success: true,
      timeline: [
        { block_number: 1, timestamp: 1760000000, trust: 30, compatibility: 40, friendship: 20, affection: 10 },
        { block_number: 2, timestamp: 1762000000, trust: 55, compatibility: 50, friendship: 40, affection: 30 },
        { block_number: 3, timestamp: 1765000000, trust: 72, compatibility: 65, friendship: 60, affection: 50 },
      ],
    },
    'set-relationship-clearance': { success: true, clearance_profile: 'trusted', field_grants: ['email'], field_denials: [] },
  },
});

const nodeBox = (program, id) =>
  program.run(
    "const n = document.querySelector(`.react-flow__node[data-id='${arguments[0]}']`); if (!n) return null;" +
      "const r = n.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, t: n.style.transform };",
    [id],
  );
const savedPositions = (program) => program.run("return localStorage.getItem('network-view-v-nova-positions');");

/** Whether a file under the folder holds the text, as the web view's storage writes it (UTF-16 or UTF-8). */
function onDisk(folder, text) {
  const wanted = [Buffer.from(text, 'utf16le'), Buffer.from(text, 'utf8')];
  const holds = (dir) =>
    readdirSync(dir, { withFileTypes: true }).some((e) => {
      const path = join(dir, e.name);
      if (e.isDirectory()) return holds(path);
      return e.isFile() && wanted.some((w) => readFileSync(path).includes(w));
    });
  return existsSync(folder) && holds(folder);
}

/** Clicks the menu row whose text holds this. */
const clickItem = (program, text) => program.clickText('[role=menuitem]', text, { what: `menu row "${text}"` });

async function openNetwork(program) {
  await program.signIn('ada', 'secret');
  await program.openTabFor('Relationships', 'v-nova');
  await program.waitForText('💖 Best Friend (1)', 20000);
}

async function showGraph(program) {
  await program.clickButton('🌐 Network');
  await program.until('the graph nodes', () => program.count('.react-flow__node').then((n) => n === 5), 20000);
  await program.until('the edges', () => program.count('.react-flow__edge path.react-flow__edge-path').then((n) => n === 4), 10000);
}

const dataDir = mkdtempSync(join(tmpdir(), 'velms-rel-data-'));
let program = null;
let failed = false;
const limit = setTimeout(() => {
  console.error('relationships tab: over the time limit, stopping');
  (program ? program.stop() : Promise.resolve()).finally(() => process.exit(1));
}, 170000);
try {
  program = await startProgram(options(dataDir));
  await openNetwork(program);
  const text = await program.text();
  for (const group of ['💖 Best Friend (1)', '💚 Friends (1)', '👋 Acquaintances (1)', '⚔️ Rivals (1)']) assert.ok(text.includes(group), group);

  // A card opened: the traits that came with the relationship as badges, warning traits first,
  // the one the owner hid left out.
  await program.click('.rel-card[data-entity="v-lyra-00002"] .rel-card-head');
  const badges = await program.until('the trait badges', () =>
    program.run("return [...document.querySelectorAll('.rel-card[data-entity=\"v-lyra-00002\"] .rel-trait')].map((b) => b.className + ' ' + b.dataset.trait + ' ' + b.innerText.replace(/\\s+/g, ' ').trim());")
      .then((b) => b.length > 0 && b), 10000);
  assert.deepEqual(badges, [
    'rel-trait is-warning passive-aggressive 🏷️ Passive Aggressive 41% ⚡ ×',
    'rel-trait is-confident kind 🏷️ Kind 82% ↑ ×',
    'rel-trait is-emerging curious 🏷️ Curious 64% ↓ (emerging) ×',
  ]);

  // The clearance chosen from the menu goes to the backend and shows on the chip.
  await program.click('.rel-card[data-entity="v-lyra-00002"] .rel-clearance-button');
  await program.until('the menu', () => program.count('.rel-clearance-menu [role=menuitem]').then((n) => n === 8));
  await clickItem(program, 'Extended personal details');
  const sets = await program.until('the set-relationship-clearance request', () => {
    const found = program.backendLog().filter((l) => l.command === 'set-relationship-clearance');
    return found.length > 0 && found;
  }, 10000);
  assert.deepEqual(sets[0].args.slice(0, 4), ['ada', 'v-nova', 'v-lyra-00002', 'trusted']);
  await program.until('the new chip', () =>
    program.run("return document.querySelector('.rel-card[data-entity=\"v-lyra-00002\"] .rel-clearance-chip').innerText.includes('Extended');"));

  // The overrides: Email granted, then saved; the card shows what the reply reports.
  await program.click('.rel-card[data-entity="v-lyra-00002"] .rel-clearance-button');
  await clickItem(program, 'Customize overrides...');
  await program.waitForText('Customize field-level access for Lyra');
  await press(program, '.rel-overrides-grants label', 'Email');
  await program.clickButton('Save Changes');
  await program.waitForText('+ Extra access: email', 10000);
  const saved = program.backendLog().filter((l) => l.command === 'set-relationship-clearance');
  assert.equal(saved.length, 2);
  assert.ok(saved[1].args.includes('["email"]'), `grants sent: ${JSON.stringify(saved[1].args)}`);
  assert.ok(saved[1].args.includes('[]'), `emptied denials sent as []: ${JSON.stringify(saved[1].args)}`);

  // Detailed metrics: the radar and the progression chart.
  await program.clickButton('Show Detailed Metrics');
  await program.until('the radar and the progression lines', () =>
    program.run("return !!document.querySelector('.rel-card .recharts-polar-grid') && document.querySelectorAll('.rel-card .recharts-line').length === 2 && !document.body.innerText.includes('Loading charts');"), 20000);
  const insights = await program.read('.rel-card[data-entity="v-lyra-00002"] .rel-insights');
  for (const line of ['Daily Interactions: 2.5', 'Avg Response: ', 'Style: Direct']) assert.ok(insights.includes(line), `${line} in ${insights}`);
  await program.painted();
  program.screenshot(join(shots, 'relationships_card.png'));

  // The network graph with its panels; one node dragged and its position stored.
  await showGraph(program);
  await program.waitForText('Network Stats');
  // Only the relationship with more than one interaction a day has a moving edge.
  assert.equal(await program.count(".react-flow__edge.animated[data-id$='-v-lyra-00002']"), 1);
  assert.equal(await program.count('.react-flow__edge.animated'), 1);
  const stats = await program.read('.network-stats');
  assert.match(stats, /Relationships: 4/);
  assert.match(stats, /Total Messages: 144/);
  assert.match(stats, /Orion\s+120 messages/);
  // The zoom and lock buttons are light on the dark graph, and the graph fills its pane.
  const look = await program.run(`
    const b = document.querySelector('.network-graph .react-flow__controls-button');
    const g = document.querySelector('.network-graph').getBoundingClientRect();
    const pane = document.querySelector('[data-pane="relationships"]').getBoundingClientRect();
    return { fill: getComputedStyle(b.querySelector('svg')).fill, bottomGap: pane.bottom - g.bottom,
             buttons: document.querySelectorAll('.network-graph .react-flow__controls-button').length };`);
  assert.equal(look.buttons, 4, 'zoom in, zoom out, fit, lock');
  assert.equal(look.fill, 'rgb(230, 230, 240)');
  assert.ok(look.bottomGap <= 24, `the graph reaches the pane's foot (${look.bottomGap} px left)`);
  await program.painted();
  program.screenshot(join(shots, 'relationships_network.png'));
  // The node is taken once it holds still under the pointer, and measured again once it has come
  // to rest where it was dropped.
  const vega = ".react-flow__node[data-id='v-vega-00003']";
  await program.steady(vega);
  const before = await nodeBox(program, 'v-vega-00003');
  const id = await program.find(vega);
  const el = { 'element-6066-11e4-a52e-4f735466cecf': id };
  await program.session('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: el, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', origin: 'pointer', x: 40, y: 30, duration: 200 },
        { type: 'pointerMove', origin: 'pointer', x: 60, y: 50, duration: 200 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  await program.session('DELETE', '/actions').catch(() => {});
  const stored = JSON.parse(await program.until('the stored positions', () => savedPositions(program), 10000));
  assert.deepEqual(Object.keys(stored).sort(), ['v-draco-0004', 'v-lyra-00002', 'v-nova', 'v-orion-0001', 'v-vega-00003']);
  await program.steady(vega);
  const after = await nodeBox(program, 'v-vega-00003');
  // It went as far as the pointer did (100 and 80 px), from the press on.
  assert.ok(Math.abs(after.x - before.x - 100) < 2 && Math.abs(after.y - before.y - 80) < 2, `moved: ${JSON.stringify([before, after])}`);
  // The web view writes its storage out a moment later: the next run reads what is on disk.
  const written = await savedPositions(program);
  await program.until('the positions on disk', () => onDisk(dataDir, written), 30000);
  await program.stop();
  program = null;

  // Started again on the same data folder: the node stands where it was dropped.
  program = await startProgram(options(dataDir));
  await openNetwork(program);
  await showGraph(program);
  const again = JSON.parse(await savedPositions(program));
  assert.deepEqual(again['v-vega-00003'], stored['v-vega-00003']);
  const node = await nodeBox(program, 'v-vega-00003');
  const [x, y] = node.t.match(/translate\(([-\d.]+)px,\s*([-\d.]+)px\)/).slice(1).map(Number);
  assert.ok(Math.abs(x - stored['v-vega-00003'].x) < 0.01 && Math.abs(y - stored['v-vega-00003'].y) < 0.01, `placed at ${node.t}`);
  program.screenshot(join(shots, 'relationships_network_restarted.png'));
  console.log('relationships tab: ok');
} catch (e) {
  failed = true;
  console.error('relationships tab:', e);
} finally {
  if (program) await program.stop();
  rmSync(dataDir, { recursive: true, force: true });
  clearTimeout(limit);
}
process.exit(failed ? 1 : 0);
