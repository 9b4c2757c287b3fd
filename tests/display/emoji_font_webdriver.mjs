// The interface's own colour-emoji font in the real program, through the harness (harness.mjs):
//   node emoji_font_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// The font comes in pieces by Unicode range. On the sign-in screen and then on the dashboard, every
// piece holding an emoji the page shows is loaded and no piece is loaded that no text of the page
// needs; the card's icons (the speech switch, the flip, the camera, the settings gear) draw in the
// font's own colours whatever the text colour, which no monochrome fallback glyph does; and a ZWJ sequence of the interface (the skill tree's 🧑‍🎤) is one glyph.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: { 'list-velms': [velm('v-nova', 'Nova', { tts_enabled: true })] },
});

// The emoji font's faces as the page has them: the first code points they hold and their state.
const facesScript = `
  return [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Twemoji')
    .map((f) => ({ range: f.unicodeRange, status: f.status }));`;

function parseRange(range) {
  return range.split(',').map((run) => {
    const [lo, hi] = run.trim().replace(/^U\+/i, '').split('-');
    return [parseInt(lo, 16), parseInt(hi ?? lo, 16)];
  });
}
const holds = (face, cp) => parseRange(face.range).some(([lo, hi]) => cp >= lo && cp <= hi);

// The code points of the emoji clusters of a text: the first ones only, or all (selectors and
// joiners included, which the web view looks up too).
function emojiCodePoints(text, { all = false } = {}) {
  const found = new Set();
  for (const { segment } of new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(text)) {
    if (!/\p{Extended_Pictographic}|\p{Regional_Indicator}/u.test(segment)) continue;
    for (const ch of all ? segment : [segment]) found.add(ch.codePointAt(0));
  }
  return found;
}

// Waits until the faces the shown text needs are loaded, then checks that the loaded ones are
// exactly faces some text of the page (shown or laid out hidden) needs.
async function checkLoadedFaces(program, where) {
  const faces = await program.until(`${where}: the emoji faces loaded`, async () => {
    const [all, shown] = await Promise.all([program.run(facesScript), program.run('return document.body.innerText;')]);
    const needed = all.filter((face) => [...emojiCodePoints(shown)].some((cp) => holds(face, cp)));
    const settled = await program.run("return document.fonts.status === 'loaded';");
    return settled && needed.every((face) => face.status === 'loaded') && all;
  }, 20000);
  assert.ok(faces.length >= 8, `${where}: the font comes in pieces (${faces.length} faces)`);
  const text = await program.run('return document.body.textContent;');
  // (and U+1F408, which WebKitGTK looks up for any character with U+FE0F)
  const anywhere = new Set([...emojiCodePoints(text, { all: true }), ...(text.includes('\uFE0F') ? [0x1f408] : [])]);
  for (const face of faces.filter((f) => f.status !== 'unloaded')) {
    assert.ok([...anywhere].some((cp) => holds(face, cp)), `${where}: ${face.range.slice(0, 40)}... loaded for no text`);
  }
  return faces.filter((f) => f.status === 'loaded');
}

// Draws each text in the page's body fonts twice, filled red and then blue, and counts the pixels
// drawn alike in both: a colour glyph paints its own palette whatever the fill, where a monochrome
// fallback glyph or an empty box takes the fill's colour.
const colourPixelsScript = `
  const size = 48, out = {};
  const draw = (text, fill) => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = size * 2;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.font = size + 'px ' + getComputedStyle(document.body).fontFamily;
    ctx.fillStyle = fill;
    ctx.textBaseline = 'middle';
    ctx.fillText(text, 8, size);
    return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  for (const text of arguments[0]) {
    const red = draw(text, '#ff0000'), blue = draw(text, '#0000ff');
    let alike = 0, unlike = 0;
    for (let i = 0; i < red.length; i += 4) {
      if (red[i + 3] < 200 && blue[i + 3] < 200) continue;
      const same = [0, 1, 2, 3].every((k) => Math.abs(red[i + k] - blue[i + k]) < 24);
      if (same) alike++; else unlike++;
    }
    out[text] = { alike, unlike };
  }
  return out;`;

await runScenario(
  'emoji font',
  options,
  async (program) => {
    await program.until('the sign-in screen', () => program.screenName().then((s) => s === 'LoginScreen'), 30000);
    const atSignIn = await checkLoadedFaces(program, 'sign-in');
    program.screenshot(join(shots, 'emoji_sign_in.png'));

    await program.signIn('ada', 'secret');
    const card = '[data-pane="velms"] [data-velm-id="v-nova"]';
    await program.until('the card', () => program.count(card).then((n) => n > 0), 20000);
    const front = await checkLoadedFaces(program, 'dashboard');
    program.screenshot(join(shots, 'emoji_dashboard_icons.png'));
    // Its back, with the flip and the camera.
    await program.click(`${card} .velm-card-avatar-wrap`);
    await program.waitForText('Blockchain Data', 10000);
    const loaded = await checkLoadedFaces(program, 'the card\'s back');
    await program.until('the card turned', () =>
      program.run('return document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== "running");'), 10000);
    program.screenshot(join(shots, 'emoji_dashboard_card_back.png'));
    const icons = ['🔊', '⚙️', '🔄', '📷'];
    const cardText = await program.read(card, 'el.textContent');
    for (const icon of icons) assert.ok(cardText.includes(icon), `the card holds ${icon}`);
    for (const icon of icons) {
      assert.ok(loaded.some((face) => holds(face, icon.codePointAt(0))), `the face of ${icon} is loaded`);
    }
    // Only a few small pieces serve the dashboard: no flags, no people's sequences.
    for (const cp of [0x1f1fa, 0x1f468, 0x1f9d1]) {
      assert.ok(!loaded.some((face) => holds(face, cp)), `U+${cp.toString(16)}'s piece not loaded on the dashboard`);
    }

    const colours = await program.run(colourPixelsScript, [icons]);
    for (const icon of icons) {
      const { alike, unlike } = colours[icon];
      assert.ok(alike > 300 && unlike < alike / 10, `${icon} drawn in its own colours: ${JSON.stringify(colours)}`);
    }

    // A ZWJ sequence of the interface in the page's fonts: one glyph as wide as its first emoji,
    // from the piece of its first character (loaded for it now).
    await program.run(`
      [['one', '\\u{1F9D1}'], ['sequence', '\\u{1F9D1}\\u200D\\u{1F3A4}'], ['pair', '\\u{1F9D1}\\u{1F3A4}']].forEach(([name, text], i) => {
        const s = document.createElement('span');
        s.dataset.probe = name;
        s.textContent = text;
        s.style.cssText = 'position:fixed;left:' + (600 + i * 160) + 'px;top:300px;font-size:48px;white-space:nowrap;z-index:99999;background:#000';
        document.body.appendChild(s);
      });`);
    const widths = await program.until('the sequence drawn from its loaded piece', async () => {
      const faces = await program.run(facesScript);
      const ready = [0x1f9d1, 0x1f3a4].every((cp) => faces.some((f) => holds(f, cp) && f.status === 'loaded'));
      const settled = await program.run("return document.fonts.status === 'loaded';");
      if (!ready || !settled) return null;
      return program.run(`
        const w = {};
        for (const s of document.querySelectorAll('[data-probe]')) w[s.dataset.probe] = s.getBoundingClientRect().width;
        return w;`);
    }, 20000);
    program.screenshot(join(shots, 'emoji_sequence.png')); // 🧑, 🧑‍🎤 (one glyph), 🧑🎤
    await program.run("document.querySelectorAll('[data-probe]').forEach((s) => s.remove());");
    assert.ok(widths.pair > widths.one * 1.6 && widths.sequence < widths.one * 1.3, `🧑‍🎤 as one glyph: ${JSON.stringify(widths)}`);
    const sequenceColour = await program.run(colourPixelsScript, [['🧑‍🎤']]);
    const { alike, unlike } = sequenceColour['🧑‍🎤'];
    assert.ok(alike > 300 && unlike < alike / 10, `🧑‍🎤 in its own colours: ${JSON.stringify(sequenceColour)}`);

    process.stdout.write(
      `emoji faces loaded: sign-in ${atSignIn.map((f) => f.range.slice(0, 12)).join(' | ') || 'none'}; ` +
        `dashboard ${front.map((f) => f.range.slice(0, 12)).join(' | ')}; with the card's back ${loaded.map((f) => f.range.slice(0, 12)).join(' | ')}\n`,
    );
  },
  60000,
);
