// The Skills tab's star map by the keyboard and its boxes beside it, in a 1280x720 window at the
// desktop's normal text size and at 1.5 times it (GDK_DPI_SCALE=1.5), through the harness
// (harness.mjs) against the fake backend:
//   node skills_keys_webdriver.mjs <1x|1.5x> <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The Branches and Tools boxes stand beside the map: no part of a node the map shows lies under
// them, and none of their texts is cut. The map's skill tree is one Tab stop (the graph's nodes are
// none): Tab goes into it once, the arrow keys, Home and End move along it as a tree view's do, each
// node moved to shown on the map (ringed, inside the map's view, its label and its details whole);
// Enter opens the node's details panel, the map narrowed beside it keeps the node and its details in
// view, and the focus stays on the node across that render and the next keys start from it; one Tab leaves the tree; another velm (a new list, a new layout) keeps
// the tree's place, so Tab goes back into it on the same node. The grid's search field has its label
// on screen. A Skill Tools row pressed in a tab too narrow for the column, the map and the panel
// together leaves the focus in the panel that took the column's place. Every click is the X server's
// pointer (screen_pointer.mjs). Screenshots of each.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { keepingFailure } from './demo_steps.mjs';
import { adaProgram, focusScript, runScenario, sleep, velm } from './harness.mjs';
import { pointer, pointerPress, signedInAt } from './screen_pointer.mjs';

const [scale, driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
if (!['1x', '1.5x'].includes(scale)) throw new Error(`unknown text scale ${scale}`);
const KEY = { tab: '\uE004', enter: '\uE007', left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015', home: '\uE011', end: '\uE010' };
const shot = (program, name) => program.screenshot(join(shots, `skills_keys_${scale}_${name}.png`));

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  env: scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {},
  results: {
    'list-velms': [velm('v-nova', 'Nova'), velm('v-orion', 'Orion')],
    // Every velm without a stored list: the tab shows and stores the default tree.
    'get-velm-skills': { success: true, skills: [] },
    'save-velm-skills': { success: true },
  },
});

const FOCUS = focusScript(`
    node: el.dataset.nodeId ?? null,
    role: el.getAttribute('role'),
    expanded: el.getAttribute('aria-expanded'),
    inTree: !!el.closest('[role=tree]'),
`);
const focus = (program) => program.run(FOCUS);

// The boxes beside the map: the map, the column and each box; every node part the map shows that
// lies under a box; every text of the boxes (and of the view's bar) that is cut in its own box or
// runs out of its box.
const LAYOUT = `
  const rect = (e) => e.getBoundingClientRect();
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  const clip = (a, b) => ({ left: Math.max(a.left, b.left), right: Math.min(a.right, b.right), top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom) });
  const map = rect(document.querySelector('.skills-map'));
  const side = rect(document.querySelector('.skills-side'));
  const boxes = [...document.querySelectorAll('.skills-box')].map((b) => ({ name: b.querySelector('.skills-box-head').innerText.trim(), r: clip(rect(b), side) }));
  const faults = [];
  if (side.right > map.left + 0.5) faults.push('the column reaches into the map ' + [side.right, map.left].map(Math.round));
  let shownNodes = 0;
  for (const n of document.querySelectorAll('.react-flow__node')) {
    const parts = [n, ...n.querySelectorAll('.sm-label, .sm-avatar-name')].map(rect).filter((r) => meet(r, map)).map((r) => clip(r, map));
    if (parts.length > 0) shownNodes++;
    for (const b of boxes) if (parts.some((p) => meet(p, b.r))) faults.push(n.dataset.id + ' under ' + b.name);
  }
  const texts = [...document.querySelectorAll('.skills-bar button, .skills-box-head, .skills-box h4, .skills-legend-row > span, .skills-tool-row > span')];
  for (const t of texts) {
    const box = t.closest('.skills-box, .skills-bar');
    const r = rect(t), b = rect(box);
    const name = t.innerText.trim().slice(0, 40);
    if (t.scrollWidth > t.clientWidth + 1 && getComputedStyle(t).display !== 'inline') faults.push('"' + name + '" cut in itself');
    if (r.left < b.left - 0.5 || r.right > b.right + 0.5) faults.push('"' + name + '" out of its box ' + [r.left, r.right, b.left, b.right].map(Math.round));
  }
  for (const t of document.querySelectorAll('.sm-sun-name, .sm-label')) if (t.scrollWidth > t.clientWidth + 1) faults.push('node label "' + t.innerText + '" cut');
  const stops = [...document.querySelectorAll('.skills-tab a[href], .skills-tab button, .skills-tab input, .skills-tab [tabindex]')]
    .filter((e) => e.tabIndex >= 0 && !e.disabled && (e.getClientRects().length > 0 || e.closest('[role=tree]')));
  return {
    faults, shownNodes, texts: texts.length, map: [map.left, map.top, map.width, map.height].map(Math.round),
    stops: stops.length, treeStops: stops.filter((e) => e.closest('[role=tree]')).length,
    graphStops: stops.filter((e) => e.closest('.react-flow__node')).length,
  };`;

// The node the map shows as the tree's current one: which, and whether it, its label and its
// details lie whole inside the map's view.
const CURRENT = `
  const map = document.querySelector('.skills-map').getBoundingClientRect();
  const ringed = [...document.querySelectorAll('.react-flow__node.is-current')];
  if (ringed.length !== 1) return { ringed: ringed.map((n) => n.dataset.id) };
  const n = ringed[0];
  const inside = (e) => { const r = e.getBoundingClientRect(); return r.left >= map.left - 0.5 && r.right <= map.right + 0.5 && r.top >= map.top - 0.5 && r.bottom <= map.bottom + 0.5; };
  const label = n.querySelector('.sm-label, .sm-sun-name');
  const tip = document.querySelector('.react-flow__node-toolbar .star-map-tip');
  return { ringed: [n.dataset.id], inside: inside(n) && (!label || inside(label)), tip: tip ? tip.textContent : null,
           tipWhole: !!tip && tip.scrollWidth <= tip.clientWidth + 1 && inside(tip) };`;

async function focusUntil(program, what, wanted, limitMs = 10000) {
  return program.until(what, async () => {
    const f = await focus(program);
    return wanted(f) ? f : false;
  }, limitMs).catch(() => focus(program));
}

/** Presses Tab until the focus is in the skill tree; the number of presses and where it is. */
async function tabIntoTree(program, limit) {
  for (let n = 1; n <= limit; n++) {
    await program.keys(KEY.tab);
    const f = await focus(program);
    if (f.inTree) return { presses: n, focus: f };
  }
  return { presses: null, focus: await focus(program) };
}

// The node each key leads to from the one before, starting on the velm (whose suns are shown).
const MOVES = [
  [KEY.down, 'ai_reasoning'],
  [KEY.right, 'ai_reasoning', 'true'],
  [KEY.right, 'pattern_recognition'],
  [KEY.down, 'learning_from_failure', 'false'],
  [KEY.right, 'learning_from_failure', 'true'],
  [KEY.right, 'root_cause_analysis'],
];
const AFTER_ENTER = [
  [KEY.left, 'learning_from_failure', 'true'],
  [KEY.left, 'learning_from_failure', 'false'],
  [KEY.left, 'ai_reasoning'],
  [KEY.end, 'finance'],
  [KEY.up, 'board_games'],
  [KEY.home, 'avatar'],
  [KEY.down, 'ai_reasoning'],
  [KEY.down, 'pattern_recognition'],
];

async function moveAlong(program, moves, where) {
  for (const [key, to, expanded] of moves) {
    await program.keys(key);
    const f = await focus(program);
    assert.equal(f.node, to, `the focus after a key ${where} at ${scale}: ${f.where}`);
    if (expanded) assert.equal(f.expanded, expanded, `${to} open or closed at ${scale}`);
    const shown = await program.until(`${to} shown on the map`, async () => {
      const c = await program.run(CURRENT);
      return c.ringed.length === 1 && c.ringed[0] === to && (to === 'avatar' || c.inside) ? c : false;
    }, 5000).catch(() => program.run(CURRENT));
    assert.deepEqual(shown.ringed, [to], `the node ringed on the map at ${scale}`);
    if (to !== 'avatar') {
      assert.ok(shown.inside, `${to} and its label inside the map's view at ${scale}`);
      assert.ok(shown.tipWhole, `${to}'s details whole beside it at ${scale}: ${shown.tip}`);
    }
  }
}

await runScenario(`the skill tree by the keyboard at ${scale}`, options, keepingFailure(shot, async (program) => {
  await signedInAt(program, 1280, 720, { loaded: 'VELMS (2 loaded)' });
  await pointerPress(program, '[role=tab]', 'Skills');
  await program.waitForText('Select a Velm');
  await pointerPress(program, '.roster [data-velm-id="v-nova"]', (await program.read('.roster [data-velm-id="v-nova"]')).trim());
  await program.until('the star map', () => program.count('.react-flow__node').then((n) => n === 142), 20000);
  await program.waitForText('Skill Tools (8)', 5000);
  // The map has settled on its opening view.
  await sleep(500);

  const layout = await program.run(LAYOUT);
  console.log(`map ${layout.map.join(',')}, ${layout.shownNodes} nodes shown, ${layout.texts} texts, ${layout.stops} Tab stops`);
  assert.deepEqual(layout.faults, [], `the boxes beside the map at ${scale}`);
  assert.ok(layout.shownNodes > 0, `nodes shown on the map at ${scale}`);
  assert.equal(layout.treeStops, 1, 'the skill tree is one Tab stop');
  assert.equal(layout.graphStops, 0, "the graph's nodes are no Tab stops");
  shot(program, 'opened');

  // Into the tree with Tab from the view's buttons: once, on the velm.
  await pointerPress(program, '.skills-bar button', '🌳 Tree View');
  await focusUntil(program, 'the focus on Tree View', (f) => f.where.includes('Tree View'), 5000);
  const into = await tabIntoTree(program, layout.stops);
  assert.ok(into.presses !== null, `Tab reached the skill tree at ${scale}: ${into.focus.where}`);
  assert.deepEqual([into.focus.role, into.focus.node], ['treeitem', 'avatar'], `the first node of the tree at ${scale}`);

  await moveAlong(program, MOVES, 'before Enter');
  const moon = await program.run(CURRENT);
  assert.match(moon.tip, /^Root Cause Analysis\n/, `the moon's whole name beside it at ${scale}`);
  shot(program, 'moved');

  // Enter opens the moon's panel: the tab and the map render anew, the focus stays on the moon.
  await program.keys(KEY.enter);
  await program.until('the details panel', () => program.run("return document.querySelector('aside.skill-panel')?.innerText ?? false;"), 10000);
  assert.match(await program.read('aside.skill-panel'), /Root Cause Analysis/);
  for (let look = 0; look < 4; look++) {
    await sleep(250);
    const f = await focus(program);
    assert.equal(f.node, 'root_cause_analysis', `the focus after the panel opened at ${scale}: ${f.where}`);
  }
  const beside = await program.run(LAYOUT);
  assert.deepEqual(beside.faults, [], `the boxes beside the map with the panel open at ${scale}`);
  // The map narrowed beside the panel keeps the moon, its label and its details in its view.
  const kept = await program.until('the moon kept in view', async () => {
    const c = await program.run(CURRENT);
    return c.ringed?.[0] === 'root_cause_analysis' && c.inside && c.tipWhole ? c : false;
  }, 5000).catch(() => program.run(CURRENT));
  assert.ok(kept.inside && kept.tipWhole, `the moon and its details inside the map narrowed by the panel at ${scale}: ${JSON.stringify(kept)}`);
  shot(program, 'panel');
  await moveAlong(program, AFTER_ENTER, 'after Enter');

  // One Tab leaves the tree, for the map's zoom buttons after it.
  await program.keys(KEY.tab);
  const out = await focusUntil(program, 'the focus out of the tree', (f) => !f.inTree, 3000);
  assert.ok(!out.inTree, `Tab stayed in the tree at ${scale}: ${out.where}`);
  const left = await program.until('no node ringed', () => program.run(CURRENT).then((c) => (c.ringed.length === 0 ? c : false)), 5000)
    .catch(() => program.run(CURRENT));
  assert.deepEqual(left.ringed, [], 'no node ringed once the tree has no focus');

  // Another velm: a new list and a new layout; Tab goes back into the tree on the same node.
  const orionName = (await program.read('.roster [data-velm-id="v-orion"]')).trim();
  await pointerPress(program, '.roster [data-velm-id="v-orion"]', orionName);
  await program.until("Orion's list loaded", () => {
    const loads = program.backendLog().filter((l) => l.command === 'get-velm-skills');
    return loads.some((l) => l.args[1] === 'v-orion');
  }, 10000);
  await program.until("Orion's map", () => program.count('.react-flow__node').then((n) => n === 142), 10000);
  const again = await tabIntoTree(program, 60);
  assert.deepEqual([again.focus.role, again.focus.node], ['treeitem', 'pattern_recognition'], `the tree's place after another velm at ${scale}: ${again.focus.where}`);
  await moveAlong(program, [[KEY.up, 'ai_reasoning']], 'after another velm');
  shot(program, 'another_velm');

  // A Skill Tools row pressed opens its panel; where the tab is too narrow for the column, the map
  // and the panel together, the panel takes the column's place and the focus goes into it.
  await pointerPress(program, '.skill-panel button', '×');
  await program.until('the panel closed', () => program.count('aside.skill-panel').then((n) => n === 0), 10000);
  await pointer(program, '.skills-tool-row');
  await program.until('the tool\'s panel', () => program.count('aside.skill-panel').then((n) => n === 1), 10000);
  const narrow = scale === '1.5x';
  const afterRow = await focusUntil(program, 'the focus after a Skill Tools row', (f) => (narrow ? f.where === 'button:Close' : f.where.startsWith('button:') && f.where !== 'button:Close'), 5000);
  assert.equal(afterRow.where === 'button:Close', narrow, `the focus after a Skill Tools row at ${scale}: ${afterRow.where}`);
  const withTool = await program.run(LAYOUT);
  assert.deepEqual(withTool.faults, [], `the boxes beside the map with a tool's panel at ${scale}`);
  shot(program, 'tool_panel');

  // The grid's search field is named by a label on screen, whole, beside its placeholder.
  await pointerPress(program, '.skills-bar button', '📋 Grid View');
  const search = await program.until('the search field', () => program.run(`
    const input = document.querySelector('input[placeholder="🔍 Search skills..."]');
    const label = input?.labels?.[0];
    if (!label) return false;
    const r = label.getBoundingClientRect();
    return { text: label.innerText.trim(), shown: r.width > 0 && r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight,
             whole: label.scrollWidth <= label.clientWidth + 1 || getComputedStyle(label).display === 'inline' };`), 10000);
  assert.deepEqual(search, { text: 'Search skills', shown: true, whole: true }, `the search field's label at ${scale}`);
  shot(program, 'grid');
}), 150000);
