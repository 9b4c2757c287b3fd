// The native file dialogs of the real program, answered as a user would: through xdotool, the path pasted (velms_x_paste).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { sleep } from './harness.mjs';

const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', timeout: 10000 });

/**
 * Answers the native file dialog titled `title` as a user would: focus it, open its location
 * field (an open dialog, `typeLocation`) or take its name field (a save dialog), put the path in (pasted where the tests name velms_x_paste, else typed),
 * confirm; with `cancel`, presses Escape instead. Tries again while the dialog stays.
 */
export async function answerFileDialog(program, title, path, { cancel = false, typeLocation = title.startsWith('Select') || title === 'Open' } = {}) {
  const find = () => xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.trim().split('\n').filter(Boolean)[0];
  // The dialog's window may be unmapped for a while as it settles (its first map, a completion
  // popup): before it was answered it is waited for again, however long it stays away within the
  // bound; once answered it counts as gone only when it stayed away for a second.
  const shown = async (ms) => {
    for (const end = Date.now() + ms; ; await sleep(100)) {
      const w = find();
      if (w || Date.now() >= end) return w;
    }
  };
  await program.until(`the dialog "${title}"`, async () => find()).catch(async (e) => {
    const names = xdotool('search', '--name', '.').stdout.trim().split('\n').map((w) => xdotool('getwindowname', w).stdout.trim());
    const errors = await program.run('return window.__errors || [];').catch(() => []);
    throw new Error(`${e.message}; windows: ${JSON.stringify(names)}; page errors: ${JSON.stringify(errors)}`);
  });
  let answered = false;
  for (let attempt = 0; attempt < 5; ++attempt) {
    const window = await shown(answered ? 1000 : 30000);
    if (!window) break;
    xdotool('windowactivate', '--sync', window);
    xdotool('windowfocus', '--sync', window);
    await sleep(300);
    if (cancel) {
      xdotool('key', '--window', window, 'Escape');
    } else {
      // A null path takes what the dialog proposes.
      if (path !== null) {
        if (typeLocation) xdotool('key', '--window', window, 'ctrl+l');
        await sleep(200);
        xdotool('key', '--window', window, 'ctrl+a');
        // Pasted, where the tests name the paste tool: the location field's list of completions
        // appears while a path is typed, and the keys handed to it while it is being made are
        // dropped (a typed path reached the program cut short on loaded machines).
        if (!process.env.VELMS_X_PASTE || spawnSync(process.env.VELMS_X_PASTE, [path], { timeout: 15000 }).status !== 0) {
          xdotool('type', '--window', window, '--delay', '20', path);
        }
        await sleep(500);
      }
      if (process.env.BACKUP_WD_DEBUG) program.screenshot(`/tmp/file-dialog-${attempt}.png`);
      xdotool('key', '--window', window, 'Return');
    }
    answered = true;
    // Still open after a few seconds (a first Return may only take the typed location's
    // completion): the next attempt presses it again.
    for (const end = Date.now() + 5000; find() && Date.now() < end; ) await sleep(100);
  }
  assert.ok(answered, `the dialog "${title}" went away before it was answered`);
  assert.ok(!(await shown(1000)), `the dialog "${title}" is still open`);
}
