// Browser tests: the built interface (dist/) in Debian's headless Chromium, served by a small
// static server on 127.0.0.1 the way the shell serves it (unknown paths fall back to the main
// page, HTML pages carry the content security policy), with the fake shell bridge installed as
// window.__VELMS__ before the page's scripts run. Screenshots go to test-results/.
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '..', '..');
const distDir = join(uiDir, 'dist');
const resultsDir = join(uiDir, 'test-results');
mkdirSync(resultsDir, { recursive: true });

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: http://asset.localhost https:; media-src 'self' data: blob: asset: http://asset.localhost; connect-src 'self' https: wss:; font-src 'self' data:";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
};

// ---- the static server -------------------------------------------------------------------------

function findFile(urlPath) {
  let path = decodeURIComponent(urlPath.split('?')[0]);
  if (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1);
  path = path.replace(/^\//, '') || 'index.html';
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    const full = resolve(distDir, candidate);
    if (full !== distDir && !full.startsWith(distDir + sep)) continue;
    try {
      if (statSync(full).isFile()) return full;
    } catch {
      // try the next fallback
    }
  }
  return null;
}

const server = createServer((req, res) => {
  const file = findFile(req.url ?? '/');
  if (!file) {
    res.writeHead(404).end();
    return;
  }
  const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
  let body = readFileSync(file);
  if (file.endsWith('.html')) {
    const nonce = Math.random().toString(36).slice(2);
    body = Buffer.from(body.toString('utf8').replaceAll('__VELMS_STYLE_NONCE__', nonce));
    headers['Content-Security-Policy'] = CSP.replace("style-src 'self' 'unsafe-inline'", body.includes(nonce) ? `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'` : "style-src 'self' 'unsafe-inline'");
  }
  res.writeHead(200, headers).end(body);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- the fake bridge, compiled from the same source the unit tests use -------------------------

const fakeSource = ts.transpileModule(readFileSync(join(uiDir, 'src/shell/fakeBridge.ts'), 'utf8'), {
  compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 },
}).outputText;

function fakeScript(config) {
  return `(function () {
  var exports = {};
  ${fakeSource}
  window.__VELMS__ = exports.createFakeBridge(${JSON.stringify(config)});
})();`;
}

// ---- fixtures -----------------------------------------------------------------------------------

const velm = (id, name, model, color, extra = {}) => ({
  velm_id: id,
  name,
  ai_provider: 'openai',
  ai_model: model,
  genesis_prompt: `I am ${name}.`,
  favorite_color: color,
  created_at: '2026-01-01T00:00:00Z',
  status: 'active',
  ...extra,
});

const VELMS = [
  velm('v-nova', 'Nova', 'gpt-4.1-mini', '#00bcd4', { home_blockchain: 'bitcoincash' }),
  velm('v-orion', 'Orion', 'claude-sonnet-4-5-20250929', '#b47cff'),
  velm('v-vega', 'Vega', 'gemini-2.5-flash', ''),
];

// Velms whose avatars are data URLs: screens that show avatars fetch nothing outside the origin.
const avatarOf = (v) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80"><circle cx="40" cy="40" r="40" fill="${v.favorite_color || '#888'}"/><text x="40" y="52" font-size="34" text-anchor="middle" fill="#fff">${v.name[0]}</text></svg>`)}`;
const VELMS_WITH_AVATARS = VELMS.map((v) => ({ ...v, avatar_url: avatarOf(v) }));

const signedInConfig = {
  windowLabel: 'main',
  replies: {
    check_first_run: { result: { is_first_run: false } },
    authenticate: { result: { success: true, user_id: 'ada', data_dir: '/home/ada/.velms' } },
    list_velms: { result: VELMS },
    get_connections: { result: { success: true, connections: [] } },
    check_sessions: { result: { has_session: false } },
  },
};

// ---- the runner ---------------------------------------------------------------------------------

const profile = mkdtempSync(join(tmpdir(), 'velms-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
  viewport: { width: 1400, height: 900 },
});

async function openPage(config, path = '/') {
  const page = await context.newPage();
  const problems = [];
  page.on('request', (request) => {
    const url = request.url();
    // The shell's own local-asset protocol (velm avatars) has no server in the browser.
    if (!url.startsWith(origin) && !url.startsWith('data:') && !url.startsWith('asset://localhost/')) problems.push(`request outside the origin: ${url}`);
  });
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(`policy: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  if (config) await page.addInitScript({ content: fakeScript(config) });
  await page.goto(origin + path);
  return { page, problems };
}

// Screenshots wait out the 200-300 ms transitions so they show the settled look.
async function shoot(page, name) {
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(resultsDir, name) });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function signIn(page) {
  await page.getByLabel('Username').fill('ada');
  await page.getByLabel('Master Password').fill('secret');
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.getByText('VELMS (3 loaded)').waitFor();
}

const rosterNames = (page) => page.locator('.roster .roster-name').allTextContents();
const dashboardNames = (page) => page.locator('[data-pane="velms"] .velm-card-front-name').allTextContents();

// Drags one card by its avatar (the drag handle) onto another, in small pointer steps.
async function dragCard(page, fromId, toId) {
  const from = await page.locator(`[data-pane="velms"] [data-velm-id="${fromId}"] .velm-card-avatar-wrap`).boundingBox();
  const to = await page.locator(`[data-pane="velms"] [data-velm-id="${toId}"] .velm-card-avatar-wrap`).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 12, from.y + from.height / 2, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
  await page.mouse.up();
}

const tests = [
  [
    'the splash page shows the banner and the building chain under its policy',
    async () => {
      const { page, problems } = await openPage(null, '/splashscreen.html');
      await page.locator('img[alt="Velms"]').waitFor();
      check((await page.title()) === 'Velms', 'splash title');
      check((await page.locator('.chain .block').count()) === 4, 'four blocks');
      check((await page.locator('.chain .link').count()) === 3, 'three links');
      const loaded = await page.locator('img[alt="Velms"]').evaluate((img) => img.complete && img.naturalWidth > 0);
      check(loaded, 'the banner loads');
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      check(background === 'rgb(0, 0, 0)', `splash background is black (${background})`);
      await page.waitForTimeout(1000);
      await shoot(page, 'splash.png');
      return { page, problems };
    },
  ],
  [
    'sign in and see the frame with the velm list',
    async () => {
      const { page, problems } = await openPage(signedInConfig);
      check((await page.title()) === 'Velms - AI Identity & Memory System', 'main page title');
      await page.getByRole('button', { name: 'Sign In' }).waitFor();
      await shoot(page, 'sign-in.png');
      await signIn(page);
      const names = await rosterNames(page);
      check(JSON.stringify(names) === JSON.stringify(['Nova', 'Orion', 'Vega']), `roster lists the velms: ${names}`);
      const labels = await page.locator('.roster .roster-model').allTextContents();
      check(labels.join('|') === 'GPT-4.1 Mini|Claude Sonnet 4.5|Gemini 2.5 Flash', `model labels: ${labels}`);
      check((await page.locator('.roster img[alt="BCH"]').count()) === 1, 'one Bitcoin Cash logo');
      const calls = await page.evaluate(() => window.__VELMS__.callsOf('list_velms').map((c) => c.args));
      // The roster's load, and the Trust Personality section's own list of the user's velms.
      check(calls.length >= 1 && calls.every((c) => JSON.stringify(c) === JSON.stringify({ userId: 'ada', password: 'secret' })), `list_velms arguments: ${JSON.stringify(calls)}`);
      const stored = await page.evaluate(() => sessionStorage.getItem('velms-auth-storage'));
      check(stored && !stored.includes('secret'), 'the master password is not in session storage');
      await shoot(page, 'frame.png');
      return { page, problems };
    },
  ],
  [
    'switch tabs and select velms in the roster',
    async () => {
      // The chat with one velm shows its avatar.
      const { page, problems } = await openPage({
        ...signedInConfig,
        replies: {
          ...signedInConfig.replies,
          list_velms: { result: VELMS_WITH_AVATARS },
          // The Blocks tab lists the blocks of the velm picked there (a failed listing would open its dialog).
          get_velm_blocks: { result: { success: true, session_blocks: [], permanent_blocks: [] } },
        },
      });
      await signIn(page);
      await page.getByRole('tab', { name: 'Chat' }).click();
      check((await page.locator('[data-pane="dashboard"].is-current').count()) === 1, 'the Chat pane is current');
      await page.locator('.roster [data-velm-id="v-nova"]').click();
      await page.locator('.roster [data-velm-id="v-orion"]').click({ modifiers: ['Control'] });
      await page.getByText('2 velms selected').waitFor();
      // The selected (not active) velm gets its colour's left border once the transition ends.
      await page.waitForFunction(() => {
        const item = document.querySelector('.roster [data-velm-id="v-orion"]');
        const style = item && getComputedStyle(item);
        return style && style.borderLeftWidth === '4px' && style.borderLeftColor === 'rgb(180, 124, 255)';
      }, null, { timeout: 3000 });
      check(await page.locator('[data-testid="group-chat"]').isVisible(), 'two selected velms show the group chat');
      await shoot(page, 'tab-chat.png');
      await page.getByRole('tab', { name: 'Blocks' }).click();
      check((await page.locator('[data-pane="blocks"].is-current').count()) === 1, 'the Blocks pane is current');
      check((await page.locator('.roster .is-selected').count()) === 0, 'the Blocks tab has its own selection');
      await page.locator('.roster [data-velm-id="v-vega"]').click();
      await page.locator('.roster [data-velm-id="v-orion"]').click({ modifiers: ['Control'] });
      const selected = await page.locator('.roster .is-selected').count();
      check(selected === 1, `Blocks selects one velm at a time (${selected})`);
      await shoot(page, 'tab-blocks.png');
      await page.getByRole('tab', { name: 'Chat' }).click();
      check((await page.locator('.roster .is-selected').count()) === 2, 'the Chat selection was kept');
      return { page, problems };
    },
  ],
  [
    'reorder the velms by drag and drop, and the order survives a reload',
    async () => {
      const { page, problems } = await openPage(signedInConfig);
      await signIn(page);
      check((await dashboardNames(page)).join() === 'Nova,Orion,Vega', 'dashboard starts in the loaded order');
      await dragCard(page, 'v-vega', 'v-nova');
      await page.waitForFunction(() => document.querySelector('[data-pane="velms"] .velm-card-front-name')?.textContent === 'Vega');
      check((await dashboardNames(page)).join() === 'Vega,Nova,Orion', `order after the drop: ${await dashboardNames(page)}`);
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('velms-order-storage')));
      check(JSON.stringify(stored) === JSON.stringify({ state: { orderByUser: { ada: ['v-vega', 'v-nova', 'v-orion'] } }, version: 0 }), `stored: ${JSON.stringify(stored)}`);
      check((await rosterNames(page)).join() === 'Nova,Orion,Vega', 'the roster keeps the loaded order');
      await shoot(page, 'reorder.png');
      await page.reload();
      // The master password is not kept across a reload: the session comes up locked and the
      // lock screen checks the password through authenticate.
      await page.getByText('Welcome back, ada').waitFor();
      await page.getByPlaceholder('Master password').fill('secret');
      await page.getByRole('button', { name: /Unlock/ }).click();
      await page.getByText('VELMS (3 loaded)').waitFor();
      check((await dashboardNames(page)).join() === 'Vega,Nova,Orion', 'the order was read back');
      return { page, problems };
    },
  ],
  [
    'the main window close request runs the exit check',
    async () => {
      const { page, problems } = await openPage({ ...signedInConfig, replies: { ...signedInConfig.replies, force_exit: { pending: true } } });
      await signIn(page);
      await page.evaluate(() => window.__VELMS__.fire('window:close-requested'));
      await page.waitForFunction(() => window.__VELMS__.callsOf('force_exit').length === 1);
      const asked = await page.evaluate(() => window.__VELMS__.callsOf('check_sessions').map((c) => c.args.velmId));
      check(asked.join() === 'v-nova,v-orion,v-vega', `every velm was asked: ${asked}`);
      return { page, problems };
    },
  ],
  [
    'a missing backend shows only the download screen',
    async () => {
      const { page, problems } = await openPage({ replies: { check_first_run: { error: 'APPIMAGE_NO_BACKEND' } } });
      await page.getByText('Backend Not Included').waitFor();
      check((await page.getByRole('button', { name: 'Sign In' }).count()) === 0, 'no sign-in screen');
      await shoot(page, 'backend-missing.png');
      return { page, problems };
    },
  ],
  [
    'legacy data offers the migration, and a failure lands on the sign-in screen with its text',
    async () => {
      const { page, problems } = await openPage({
        replies: {
          check_first_run: { result: { is_first_run: true, legacy_data_dir: '/home/ada/.velms-old', legacy_users: ['ada', 'bob'] } },
          migrate_user_data: [{ result: { success: true } }, { error: 'permission denied' }],
        },
      });
      await page.getByText('Data Migration Required').waitFor();
      await shoot(page, 'migration.png');
      await page.getByRole('button', { name: 'Migrate My Data' }).click();
      await page.getByText('Data migration failed: permission denied').waitFor();
      return { page, problems };
    },
  ],
  [
    'the delete dialog asks for the master password',
    async () => {
      const { page, problems } = await openPage(signedInConfig);
      await signIn(page);
      await page.locator('[data-pane="velms"] [data-velm-id="v-orion"]').getByRole('button', { name: 'Delete' }).click();
      const dialog = page.getByRole('dialog', { name: 'Delete Velm' });
      await dialog.getByPlaceholder('Master password').fill('secre');
      check(await dialog.getByRole('button', { name: 'Delete Velm' }).isDisabled(), 'disabled with a wrong password');
      await dialog.getByPlaceholder('Master password').fill('secret');
      check(await dialog.getByRole('button', { name: 'Delete Velm' }).isEnabled(), 'enabled with the session password');
      await shoot(page, 'delete-dialog.png');
      return { page, problems };
    },
  ],
  [
    'the skills tab draws the star map and the grid, opens the details panel, and celebrations show',
    async () => {
      const { page, problems } = await openPage({
        ...signedInConfig,
        replies: {
          ...signedInConfig.replies,
          // The avatar as a data URL: the page may fetch nothing outside its origin here.
          list_velms: { result: VELMS.map((v) => ({ ...v, avatar_url: `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80"><circle cx="40" cy="40" r="40" fill="${v.favorite_color || '#888'}"/><text x="40" y="52" font-size="34" text-anchor="middle" fill="#fff">${v.name[0]}</text></svg>`)}` })) },
          get_velm_skills: { result: { success: true, velm_id: 'v-nova', skills: [] } },
          save_velm_skills: { result: { success: true } },
        },
      });
      await signIn(page);
      await page.getByRole('tab', { name: 'Skills' }).click();
      await page.getByText('Select a Velm').waitFor();
      await page.locator('.roster [data-velm-id="v-nova"]').click();
      await page.locator('.react-flow__node-sun').first().waitFor();
      check((await page.locator('.react-flow__node').count()) === 142, 'avatar and 141 skill nodes');
      check((await page.locator('.react-flow__minimap').count()) === 1, 'a minimap');
      const saved = await page.evaluate(() => window.__VELMS__.callsOf('save_velm_skills').map((c) => JSON.parse(c.args.skillsJson).skills.length));
      check(JSON.stringify(saved) === '[141]', `the default list was stored once: ${saved}`);
      check(await page.getByText('Skill Tools (8)').isVisible(), 'skill tools of the suns');
      check(await page.getByText('Core Tools (6)').isVisible(), 'core tools no node grants');
      await page.waitForTimeout(600);
      await shoot(page, 'skills-tree.png');
      await page.locator('.react-flow__node-sun').first().click();
      await page.getByRole('complementary', { name: 'Skill details' }).waitFor();
      await page.getByText('📋 Grid View').click();
      await page.getByText('141 / 141 skills').waitFor();
      await page.getByRole('button', { name: 'All Types ▾' }).click();
      await page.getByRole('menuitem', { name: '🪐 Planets' }).click();
      await page.getByText('40 / 141 skills').waitFor();
      await page.locator('.skills-card[data-skill-id="testing"]').click();
      await page.getByText('Need 100 more XP in Coding').waitFor();
      await shoot(page, 'skills-grid.png');
      await page.evaluate(() => {
        const p = { skill_id: 'coding', skill_name: 'Coding', skill_icon: '💻', category_color: '#FFD700', node_type: 'sun' };
        window.__VELMS__.fire('chain-state-event', { velm_id: 'v-nova', event_type: 'skill_unlocked', payload: { ...p, skill_id: 'testing', skill_name: 'Testing', skill_icon: '🧪', node_type: 'planet' } });
        window.__VELMS__.fire('chain-state-event', { velm_id: 'v-nova', event_type: 'xp_gained', payload: { ...p, xp_amount: 12.5, new_xp: 112.5, max_xp: 1000, previous_level: 1, new_level: 2, leveled_up: true, maxed_out: false } });
      });
      await page.getByRole('dialog', { name: 'SUN LEVEL UP!' }).waitFor();
      // The toast and the unlock card may draw a frame after the modal: each is waited for.
      const shown = (text) => page.getByText(text).waitFor({ state: 'visible', timeout: 10000 }).then(() => true, () => false);
      check(await shown('+12.5 XP'), 'the XP toast');
      check(await shown('☀️ Skill Unlocked!'.replace('☀️', '🪐')), 'the unlock card');
      await shoot(page, 'celebrations.png');
      await page.getByRole('button', { name: 'Continue' }).click();
      check((await page.getByRole('dialog', { name: 'SUN LEVEL UP!' }).count()) === 0, 'the modal closes');
      return { page, problems };
    },
  ],
  [
    'the visualizer route renders the visualizer view',
    async () => {
      const { page, problems } = await openPage({ windowLabel: 'visualizer' }, '/visualizer');
      await page.locator('.visualizer-page').waitFor();
      check((await page.locator('.visualizer-page canvas').count()) === 0, 'black until playback starts');
      await page.evaluate(() => {
        window.__VELMS__.fire('visualizer-settings-update', { waveform_style: 4, color_theme: 'fire', gradient_style: 'solid', frequency_range: 64, velm_favorite_color: '#112233' });
        window.__VELMS__.fire('visualizer-playback-update', { isPlaying: true });
        window.__VELMS__.fire('visualizer-audio-data', { frequencyData: Array.from({ length: 128 }, (_, i) => (i * 37) % 256) });
      });
      await page.locator('.visualizer-page[data-style="4"] canvas').waitFor();
      await shoot(page, 'visualizer.png');
      return { page, problems };
    },
  ],
  [
    'the dashboard in its grid and its list, with the search narrowing both',
    async () => {
      const { page, problems } = await openPage(signedInConfig);
      await signIn(page);
      await page.locator('[data-pane="velms"] .velm-card-frame').first().waitFor();
      check((await page.locator('[data-pane="velms"] .velm-card-frame').count()) === 3, 'a card per velm');
      await page.getByText('3 of 3 velms').waitFor();
      await shoot(page, 'dashboard-grid.png');
      await page.getByRole('button', { name: '☰ List' }).click();
      await page.locator('[data-pane="velms"] .velm-list-row').first().waitFor();
      check((await page.locator('[data-pane="velms"] .velm-list-row').count()) === 3, 'a row per velm');
      await shoot(page, 'dashboard-list.png');
      await page.getByPlaceholder('Search velms...').fill('claude');
      await page.getByText('1 of 3 velms').waitFor();
      await page.getByPlaceholder('Search velms...').fill('nobody');
      await page.getByText('No velms match "nobody"').waitFor();
      return { page, problems };
    },
  ],
];

let passed = 0;
let failed = 0;
for (const [name, run] of tests) {
  let page;
  try {
    const result = await run();
    page = result.page;
    if (result.problems.length > 0) throw new Error(result.problems.join('\n'));
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split('\n').join('\n  ')}`);
  } finally {
    await page?.close().catch(() => undefined);
  }
}

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
