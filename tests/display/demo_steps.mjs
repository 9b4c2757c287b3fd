// Steps several display scenarios share: the demo's data with its services, the program's options
// for it, a scenario that keeps a screenshot of the screen it failed on, signing in again after
// Logout, and picking a velm in a tab's roster.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runScenario } from './harness.mjs';
import { pointer, pointerPress, signedInAt } from './screen_pointer.mjs';

const demoDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'fake_backend', 'demo');

/**
 * Makes the demo's data in a new folder named after `prefix` (demo-data.mjs) and starts its
 * services: { demo: the folder, demoEnv: its env.json, services, txidOf }.
 */
export async function startDemo(prefix) {
  const demo = mkdtempSync(join(tmpdir(), prefix));
  const made = spawnSync(process.execPath, [join(demoDir, 'demo-data.mjs'), demo], { encoding: 'utf8', timeout: 60000 });
  assert.equal(made.status, 0, made.stderr);
  const demoEnv = JSON.parse(readFileSync(join(demo, 'env.json'), 'utf8'));
  const { startDemoServices, txidOf } = await import(join(demoDir, 'demo-services.mjs'));
  const services = await startDemoServices();
  return { demo, demoEnv, services, txidOf };
}

/** The development program's options on the demo's data and services, at that text scale. */
export const demoProgram = ({ driverExe, velmsExe, fakeBackend, scale }, demoEnv, services) => ({
  driverExe,
  velmsExe,
  fakeBackend,
  oneshotStdout: demoEnv.FAKE_BACKEND_ONESHOT_STDOUT,
  env: {
    ...demoEnv, ...(scale === '1.5x' ? { GDK_DPI_SCALE: '1.5' } : {}), SDL_AUDIODRIVER: 'dummy', VELMS_DEVELOPMENT_PAGE_STORAGE: JSON.stringify(services.storage), VELMS_DEVELOPMENT_OLLAMA: services.ollama,
  },
});

/**
 * The scenario `steps` for runScenario that, where a step fails, keeps `shot(program, 'failed')`
 * (where there is still a screen) before the failure goes on; `after` runs however it ended.
 */
export const keepingFailure = (shot, steps, after = async () => {}) => async (program) => {
  try {
    await steps(program);
  } catch (e) {
    try {
      shot(program, 'failed');
    } catch {
      // no screen to keep
    }
    throw e;
  } finally {
    await after();
  }
};

/**
 * Runs the scenario `title` in the development program on the demo's data (demoProgram), signed in
 * as "demo" with `password` by the pointer in a 1280x720 window before `steps`; a failure keeps a
 * screenshot (keepingFailure), and the demo's services close however it ended.
 */
export const runSignedInDemo = (title, args, demoEnv, services, { shot, password, limitMs }, steps) =>
  runScenario(
    title,
    demoProgram(args, demoEnv, services),
    keepingFailure(shot, async (program) => {
      await signedInAt(program, 1280, 720, { loaded: 'VELMS (3 loaded)', username: 'demo', password });
      await steps(program);
    }, () => services.close()),
    limitMs,
  );

/** Logout, then the sign-in screen's fields and Sign In by the pointer, until `loaded` shows. */
export async function signInAgain(program, { username, password, loaded, limitMs }) {
  await pointerPress(program, 'button', 'Logout');
  await program.until('the sign-in screen', () => program.screenName().then((n) => n === 'LoginScreen'));
  await program.type('input[placeholder="Enter your username"]', username);
  await program.type('input[placeholder="Enter your master password"]', password);
  await pointerPress(program, 'button', 'Sign In');
  await program.waitForText(loaded, limitMs);
}

/** Opens the tab of that label and picks the velm alone in the roster. */
export async function pickIn(program, tab, id) {
  await pointerPress(program, '[role=tab]', tab);
  await program.tabShown(tab);
  await program.painted();
  await program.until(`${id} alone picked in ${tab}`, async () => {
    const picked = await program.run("return [...document.querySelectorAll('.roster [data-velm-id][aria-selected=\"true\"]')].map((e) => e.getAttribute('data-velm-id'));");
    if (picked.length === 1 && picked[0] === id) return true;
    await pointer(program, `.roster [data-velm-id="${id}"]`);
    await program.within(() => program.count(`.roster [data-velm-id="${id}"][aria-selected="true"]`), 1000);
    return false;
  }, 20000);
}
