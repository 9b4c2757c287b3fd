// A window of a given size and clicks by the X server's pointer, for display tests that run at a
// given text scale: with GDK_DPI_SCALE=1.5 the web view zooms the whole page (a 1280x720 window
// shows 853x480 CSS pixels), where WebDriver's own click misses its element, so every click here is
// xdotool's pointer at the element's middle, scaled by the page's zoom.
import { spawnSync } from 'node:child_process';
import { inView, sleep } from './harness.mjs';

/** The window at width x height; its inner size in CSS pixels and the page's zoom. */
export async function windowAt(program, width, height) {
  const read = () => program.run('return [window.innerWidth, window.innerHeight, window.outerWidth, window.outerHeight];');
  const atSize = (ow, oh) => ow === width && oh <= height && oh > height - 150;
  const [bw, bh, bow, boh] = await read();
  const already = atSize(bow, boh);
  await program.session('POST', '/window/rect', { x: 0, y: 0, width, height });
  // The window takes its new size before the page's view does: until the view has its own, the
  // page still reads its old inner size under the new outer one (a 1400 px window's 933 CSS pixels
  // at 1.5 under a 1280 px one). The same sizes on two looks, the inner one changed with the outer.
  let last = null;
  return program.until(`a ${width}x${height} window`, async () => {
    const [iw, ih, ow, oh] = await read();
    const seen = [iw, ih, ow, oh].join();
    const steady = seen === last;
    last = seen;
    const viewResized = already || iw !== bw || ih !== bh;
    return steady && viewResized && atSize(ow, oh) ? { inner: [iw, ih], zoom: ow / iw } : false;
  });
}

export const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', timeout: 10000 });

// The middle of the first element of the selector that is shown (scrolled into view), in CSS
// pixels, whether that point hits it, whether its box stayed the same across two frames of the page
// (a dialog still growing, a card still turning, a list still moving aside), and where the page lies
// on the screen.
const MIDDLE = `
  const [css, done] = arguments;
  const read = () => {
    const e = [...document.querySelectorAll(css)].find((x) => x.getClientRects().length);
    if (!e) return null;
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = e.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    return { x, y, box: [r.left, r.top, r.width, r.height].map((v) => v.toFixed(1)).join(), hits: !!hit && e.contains(hit), screen: [window.screenX, window.screenY], zoom: window.outerWidth / window.innerWidth };
  };
  const first = read();
  if (!first) return done(null);
  let answered = false;
  const answer = () => {
    if (answered) return;
    answered = true;
    const then = read();
    done(then && { ...then, still: then.box === first.box });
  };
  // A page that draws no frames for a second is compared after that second.
  setTimeout(answer, 1000);
  requestAnimationFrame(() => requestAnimationFrame(answer));`;

// Whether the first shown element of the selector is under the pointer (the page's hover).
const HOVERED = `
  const e = [...document.querySelectorAll(arguments[0])].find((x) => x.getClientRects().length);
  return !!e && e.matches(':hover');`;

/** The screen point of the element's middle, once the element holds still and that point hits it. */
async function screenPoint(program, css) {
  const at = await program.until(`${css} still under the pointer`, async () => {
    const m = await program.runAsync(MIDDLE, [css]);
    return m && m.hits && m.still ? m : false;
  });
  return screenOf(at);
}

/** The screen point of a middle MIDDLE read (CSS pixels scaled by the page's zoom). */
const screenOf = (at) => [Math.round(at.screen[0] + at.x * at.zoom), Math.round(at.screen[1] + at.y * at.zoom)];

/**
 * Moves the X server's pointer to the element's middle and waits until the page has it under the
 * pointer: a page slow to take the move would otherwise get the press on what was there before.
 * After a bounded wait the press goes ahead.
 */
async function pointAt(program, css) {
  const [sx, sy] = await screenPoint(program, css);
  xdotool('mousemove', '--sync', String(sx), String(sy));
  await program.until(`${css} under the pointer`, () => program.run(HOVERED, [css]), 10000)
    .catch((e) => console.error(`going ahead with the press: ${e.message}`));
}

/** Clicks the element as a pointer does: the X server's pointer moved to its middle, pressed. */
export async function pointer(program, css) {
  await pointAt(program, css);
  xdotool('click', '1');
}

// Marks the first shown element of the selector whose text is the label (and that is enabled) as
// the one to press; false when there is none.
const MARK_PRESSED = `
  const b = [...document.querySelectorAll(arguments[0])].find((e) => e.innerText.trim() === arguments[1] && !e.disabled && e.getClientRects().length);
  if (!b) return false;
  document.querySelectorAll('[data-harness-target]').forEach((e) => e.removeAttribute('data-harness-target'));
  b.setAttribute('data-harness-target', '1');
  return true;`;

/** Marks the first shown element of `css` whose text is `label` (and that is enabled), then clicks it. */
export async function pointerPress(program, css, label) {
  await program.until(`"${label}" in ${css}`, () => program.run(MARK_PRESSED, [css, label]));
  await pointer(program, '[data-harness-target="1"]');
}

/**
 * Presses as pointerPress does, once, if the control is shown now: whether it was pressed. For a
 * press tried again inside a wait (until the press has taken effect): a control gone meanwhile, as
 * when the press before took effect late, is not waited for, and the wait around it looks again.
 */
export async function pointerPressIfShown(program, css, label) {
  const target = '[data-harness-target="1"]';
  if (!(await program.run(MARK_PRESSED, [css, label]))) return false;
  const at = await program.within(() => program.runAsync(MIDDLE, [target]).then((m) => (m && m.hits && m.still ? m : false)), 5000);
  if (!at) return false;
  xdotool('mousemove', '--sync', ...screenOf(at).map(String));
  if (!(await program.within(() => program.run(HOVERED, [target]), 5000))) return false;
  xdotool('click', '1');
  return true;
}

/**
 * Signs ada in with the window at width x height, pressing Sign In with `click`, and waits for the
 * frame's `loaded` text; the window's size as windowAt gives it.
 */
export async function signedInAt(program, width, height, { loaded, click = pointerPress, username = 'ada', password = 'secret' }) {
  await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'));
  const size = await windowAt(program, width, height);
  await program.type('input[placeholder="Enter your username"]', username);
  await program.type('input[placeholder="Enter your master password"]', password);
  await click(program, 'button', 'Sign In');
  await program.waitForText(loaded, 20000);
  console.log(`window ${width}x${height}: ${size.inner.join('x')} CSS pixels, zoom ${size.zoom.toFixed(2)}`);
  return size;
}

/** The number of tooltip windows the X server shows now (a GTK tooltip is a window of its own). */
export function shownTooltips() {
  const children = spawnSync('xwininfo', ['-root', '-children'], { encoding: 'utf8', timeout: 10000 }).stdout ?? '';
  const ids = [...children.matchAll(/^\s+(0x[0-9a-f]+)\s/gm)].map((m) => m[1]);
  return ids.filter((id) => {
    const type = spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', timeout: 10000 }).stdout ?? '';
    if (!type.includes('_NET_WM_WINDOW_TYPE_TOOLTIP')) return false;
    const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8', timeout: 10000 }).stdout ?? '';
    return info.includes('IsViewable');
  }).length;
}

/** Moves the X server's pointer to the middle of the element, a pixel at a time at the end, as a hand does. */
export async function hover(program, css) {
  const [sx, sy] = await screenPoint(program, css);
  for (const d of [6, 4, 2, 0]) xdotool('mousemove', '--sync', String(sx - d), String(sy));
}

/**
 * Scrolls the box `boxCss` as a hand does, by the X server's wheel over its middle, until the
 * element of `css` lies inside the box's view; where it lies then.
 */
export async function wheelInto(program, css, boxCss, { notches = 40 } = {}) {
  const box = await program.run(`
    const b = document.querySelector(arguments[0]).getBoundingClientRect();
    const top = Math.max(b.top, 0), bottom = Math.min(b.bottom, window.innerHeight);
    return { x: b.left + b.width / 2, y: (top + bottom) / 2, screen: [window.screenX, window.screenY], zoom: window.outerWidth / window.innerWidth };`, [boxCss]);
  xdotool('mousemove', '--sync', String(Math.round(box.screen[0] + box.x * box.zoom)), String(Math.round(box.screen[1] + box.y * box.zoom)));
  let at = await inView(program, css, boxCss);
  for (let n = 0; n < notches && at && !at.inside; ++n) {
    xdotool('click', at.element[0] < at.box[0] ? '4' : '5');
    await sleep(150);
    at = await inView(program, css, boxCss);
  }
  return at;
}
