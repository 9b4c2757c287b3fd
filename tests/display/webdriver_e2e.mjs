// End-to-end through WebKitGTK's own WebDriver, through the harness (harness.mjs): the real
// program (VELMS_WEBDRIVER=1, the fake backend beside it) and its main window: read the DOM, run
// script in the page (a command through the page bridge), take screenshots, navigate.
//   node webdriver_e2e.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot output>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { runScenario } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, screenshotOut] = process.argv.slice(2);

await runScenario('webdriver end-to-end', { driverExe, velmsExe, fakeBackend }, async (program) => {
  // The main window's page, served by the program, reaches the sign-in screen.
  const screen = await program.until('the sign-in screen',
    () => program.screenName().then((v) => v === 'LoginScreen' && v), 30000);
  assert.equal(screen, 'LoginScreen');
  assert.equal(await program.run('return location.href;'), 'app://localhost/index.html');
  assert.match(await program.text(), /Sign In/);

  // Script in the page: a command through the page bridge and its rejection text.
  const greet = await program.runAsync(
    "const done = arguments[arguments.length - 1];" +
    "window.__VELMS__.invoke('greet', {name: 'Ada'}).then(done, (e) => done('rejected: ' + e));");
  assert.equal(greet, "Hello, Ada! You've been greeted from the native shell.");
  const unknown = await program.runAsync(
    "const done = arguments[arguments.length - 1];" +
    "window.__VELMS__.invoke('no_such_command', {}).then(() => done('resolved'), (e) => done(e));");
  assert.equal(unknown, 'Command no_such_command not found');

  // WebDriver's own screenshot of the window, before anything was clicked.
  const png = await program.session('GET', '/screenshot');
  const bytes = Buffer.from(png, 'base64');
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  if (screenshotOut) writeFileSync(screenshotOut, bytes);

  // Navigation inside the program's origin.
  await program.session('POST', '/url', { url: 'app://localhost/splashscreen.html' });
  assert.equal(await program.session('GET', '/url'), 'app://localhost/splashscreen.html');
});
