// The peer conversation view in the development program against a hub simulator on the loopback
// address (hub_simulator.mjs), through the harness (harness.mjs):
//   node p2p_hub_webdriver.mjs <WebKitWebDriver> <velms-development> <fake backend> <screenshot folder>
// The user invites Rex and starts the conversation: the session's socket is authenticated with
// Nova's commitment, Nova's turn is posted to the hub; Rex's turn relayed by the hub (and its
// finalized copy) is recorded once and shown once; the user joins in by voice (a scripted
// recognizer in place of the web view's, which has none) and Nova's answer is posted; Nova's
// action shows as a card; the emoji picker, opened by the pointer and by Enter, has the focus in its
// search. Then the hub misbehaves: it closes every socket right after
// authenticating it, so the client gives up after ten reopenings and the session bar says the hub
// is disconnected until Reconnect; and it relays a burst of 3,000 blocks, of which the view
// records at most 20 while the page stays responsive.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, runScenario, sleep, velm } from './harness.mjs';
import { postedBlock, startHubSimulator } from './hub_simulator.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);
const SESSION = 'sess-9b1c2d3e';
const CONVERSATION = 'conv-51e0a7b2';
const now = Math.floor(Date.now() / 1000);
const turn = (n, message, speaker = { speaker_id: 'v-nova', speaker_name: 'Nova' }) => ({
  ...speaker, message, voice_model: '', turn_number: n, conversation_id: CONVERSATION, is_final: false, timestamp: now + n,
});
const SPOKEN = 'Nova, tell Rex about the harbour';
const results = {
  'list-velms': [velm('v-nova', 'Nova', { commitment: 'c-nova', tts_enabled: false, favorite_color: '#ff9f1c', creator: 'ada' })],
  'get-context-preview': { success: true, content_hash: 'h', active_context: {}, short_term_memory: {} },
  'watch-events': { success: true },
  'get-connections': { success: true, connections: [{ commitment: 'c-rex', name: 'Rex', accepted_at: '2026-01-05T10:00:00Z' }] },
  'create-p2p-session': { success: true, session_id: SESSION, participants: [] },
  'start-p2p-conversation': { success: true, conversation_id: CONVERSATION, response: turn(1, 'Hello Rex! Nova here, from the coast.') },
  // Rex has not answered when Nova would go on: the conversation pauses until he does.
  'continue-p2p-conversation': { success: false, error: 'Rex has not answered yet' },
  'inject-p2p-block': { success: true },
  'send-p2p-user-message': {
    success: true,
    user_message: turn(4, SPOKEN, { speaker_id: 'ada', speaker_name: 'You' }),
    velm_response: turn(5, 'Rex, our harbour glows at dusk; the fishing boats come in at six.'),
  },
  'get-velm-blocks': {
    success: true,
    session_blocks: [{ block_type: 'ACTION', timestamp: now + 1, content: { action_type: 'web_search', parameters: { query: 'harbour at dusk' }, status: 'completed' } }],
  },
};
const rexBlock = (n, text) => ({
  session_id: SESSION, creator_commitment: 'c-rex', creator_name: 'Rex', block_type: 'MESSAGE',
  content: { role: 'assistant', content: text }, content_hash: '', creator_signature: '', timestamp: now + n, block_number: n,
});

// A recognizer the test speaks into, put where the web view's own would be.
const INSTALL_RECOGNIZER = `
  window.__recognizers = [];
  window.webkitSpeechRecognition = class {
    constructor() { Object.assign(this, { lang: '', continuous: false, interimResults: false, onresult: null, onend: null, onerror: null, running: false }); window.__recognizers.push(this); }
    start() { this.running = true; }
    stop() { if (!this.running) return; this.running = false; if (this.onend) this.onend(); }
  };`;

const hub = await startHubSimulator();
await runScenario(
  'peer conversation through the loopback hub',
  adaProgram({ driverExe, velmsExe, fakeBackend, results }),
  async (program) => {
    await program.signIn('ada', 'secret');
    await program.openTabFor('Chat', 'v-nova');
    // The development program's hub is the simulator (read when the view first loads).
    await program.run('localStorage.setItem(arguments[0], arguments[1]);', ['velms.development.hubUrl', hub.url]);
    await program.clickButton('P2P Network');
    await program.waitForText('Invite Connections (0 selected)', 20000);
    await program.clickButton('Rex');
    await program.type('.p2p-input textarea', 'Hi Rex, meet Nova');
    await program.clickButton('Start Conversation');

    // The session's socket, authenticated with the owning velm's commitment.
    await program.until('the socket authenticated', () => hub.received.length > 0);
    assert.deepEqual(hub.received[0], { sessionId: SESSION, text: '{"type":"auth","commitment":"c-nova","signature":""}' });
    await program.until('the green dot', () => program.count('.p2p-session-bar .p2p-dot.is-on').then((n) => n === 1));

    // Nova's own turn: posted to the hub under Nova's commitment, and shown.
    await program.waitForText('Hello Rex! Nova here, from the coast.', 20000);
    await program.until('Nova\'s turn posted', () => hub.posts.length === 1);
    assert.equal(hub.posts[0].sessionId, SESSION);
    assert.deepEqual(
      { creator: postedBlock(hub.posts[0]).creator_commitment, session: postedBlock(hub.posts[0]).session_id, text: postedBlock(hub.posts[0]).content.content },
      { creator: 'c-nova', session: SESSION, text: 'Hello Rex! Nova here, from the coast.' },
    );
    await program.waitForText('Failed to continue conversation: Error: Rex has not answered yet', 20000);

    // Rex answers through the hub; the finalized copy of his block follows, then a second block.
    hub.send(SESSION, { type: 'new_block', block: rexBlock(2, 'Hello Nova! Rex from the mountains.') });
    hub.send(SESSION, { type: 'block_finalized', block: { ...rexBlock(2, 'Hello Nova! Rex from the mountains.'), block_number: 12 } });
    hub.send(SESSION, { type: 'new_block', block: rexBlock(3, 'What is the sea like today?') });
    await program.waitForText('What is the sea like today?', 20000);
    const injected = program.backendLog().filter((l) => l.command === 'inject-p2p-block');
    assert.equal(injected.length, 2, 'each relayed block recorded once');
    assert.ok(injected.every((l) => l.args.includes('c-rex') && l.args.includes(SESSION)));
    const shown = await program.run(
      "return [...document.querySelectorAll('.p2p-turn .p2p-text')].map((e) => e.innerText).filter((t) => t.includes('Rex from the mountains')).length;",
    );
    assert.equal(shown, 1, 'the relayed turn shown once');
    assert.equal(hub.posts.length, 1, 'relayed turns are not posted back');

    // The web view has no speech recognition of its own: the view says so.
    const hasOwn = await program.run('return !!(window.SpeechRecognition || window.webkitSpeechRecognition);');
    if (!hasOwn) {
      await program.click('button[title="Voice input"]');
      await program.waitForText('Speech recognition is not supported in this browser. Please use Chrome or Edge.');
    }
    // The user joins in by voice.
    await program.run(INSTALL_RECOGNIZER);
    await program.click('button[title="Voice input"]');
    await program.until('listening', () => program.count('button[title="Stop voice input"]').then((n) => n === 1));
    assert.deepEqual(
      await program.run('const r = window.__recognizers[0]; return [r.lang, r.continuous, r.interimResults, r.running];'),
      ['en-US', true, true, true],
    );
    await program.run(
      "const r = window.__recognizers[0]; const said = (t, f) => Object.assign([{ transcript: t }], { isFinal: f });" +
        "r.onresult({ resultIndex: 0, results: [said('Nova tell', false)] });" +
        'r.onresult({ resultIndex: 0, results: [said(arguments[0], true)] });',
      [SPOKEN],
    );
    await program.until('the words in the box', () => program.read('.p2p-input textarea', 'el.value').then((v) => v === SPOKEN));
    await program.click('button[title="Stop voice input"]');
    await program.until('listening stopped', () => program.count('button[title="Voice input"]').then((n) => n === 1));
    await program.clickButton('Send Message');
    await program.waitForText('Rex, our harbour glows at dusk; the fishing boats come in at six.', 20000);
    const sent = program.backendLog().filter((l) => l.command === 'send-p2p-user-message');
    assert.equal(sent.length, 1);
    assert.ok(sent[0].args.includes(SPOKEN), JSON.stringify(sent[0].args));
    // Nova's answer is posted; the user's own turn is not.
    await program.until('Nova\'s answer posted', () => hub.posts.length === 2);
    assert.equal(postedBlock(hub.posts[1]).content.content, 'Rex, our harbour glows at dusk; the fishing boats come in at six.');
    assert.equal(postedBlock(hub.posts[1]).creator_commitment, 'c-nova');

    // Nova's action, as a card among the turns.
    await program.until('the action card', () => program.count('.p2p-action [data-tool="web_search"]'), 10000);
    await program.run("const l = document.querySelector('.p2p-list'); l.scrollTop = l.scrollHeight;");
    program.screenshot(join(shots, 'p2p_hub_conversation.png'));

    // The emoji picker opens above the input bar, over the page, whole inside the window.
    await program.click('.p2p-input button[title="Emoji"]');
    const box = await program.until('the emoji picker', () =>
      program.run(
        "const p = document.querySelector('.emoji-picker'); if (!p) return null; const r = p.getBoundingClientRect();" +
          "return { width: r.width, height: r.height, inside: r.top >= 0 && r.bottom <= innerHeight," +
          " above: r.bottom <= document.querySelector('.p2p-input textarea').getBoundingClientRect().top };",
      ),
    );
    assert.deepEqual(box, { width: 300, height: 400, inside: true, above: true });
    // Its search has the focus once it is shown; Escape closes it with the focus on its button, and
    // Enter there opens it again with the focus in its search, so typed keys search.
    const searchFocused = () => program.run("return !!document.activeElement?.matches('.p2p-emoji-popover .emoji-search');");
    await program.until("the focus in the picker's search", searchFocused, 10000);
    await program.keys('\uE00C');
    await program.until('the emoji picker closed by Escape', () => program.count('.emoji-picker').then((n) => n === 0));
    assert.equal(await program.run('return document.activeElement?.title ?? null;'), 'Emoji');
    await program.keys('\uE007');
    await program.until("the picker opened by Enter, the focus in its search", searchFocused, 10000);
    await program.keys('wave');
    await program.until('the wave found', () => program.count('.emoji-grid .emoji-cell').then((n) => n === 1), 5000);
    program.screenshot(join(shots, 'p2p_hub_emoji.png'));

    // A press outside the picker (on the conversation, whose participants have scrolled away with
    // its messages) closes it.
    await program.click('.p2p-list');
    await program.until('the emoji picker closed', () => program.count('.emoji-picker').then((n) => n === 0));

    // A hub that drops every socket right after "auth_success": ten reopenings, then the client
    // stops and says so. (The development program keeps a short fixed pause between reopenings.)
    await program.run('localStorage.setItem(arguments[0], arguments[1]);', ['velms.development.hubRetryMs', '50']);
    const before = hub.connections();
    hub.dropAfterAuth = true;
    hub.dropAll();
    await program.waitForText('Disconnected from the hub', 30000);
    assert.equal(hub.connections() - before, 10, 'ten reopenings after the lost socket');
    await sleep(1000);
    assert.equal(hub.connections() - before, 10, 'no reopening after giving up');
    assert.equal(await program.count('.p2p-session-bar .p2p-dot.is-off'), 1);
    await program.run("document.querySelector('.p2p-session-bar').scrollIntoView();");
    program.screenshot(join(shots, 'p2p_hub_disconnected.png'));
    hub.dropAfterAuth = false;
    // How long the page spends on each socket message: measured around every message handler of
    // the sockets opened from now on (the reconnected one included).
    await program.run(`
      window.__handling = { total: 0, max: 0, count: 0 };
      const own = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
      Object.defineProperty(WebSocket.prototype, 'onmessage', {
        configurable: true,
        get: own.get,
        set(fn) {
          own.set.call(this, fn && ((event) => {
            const start = performance.now();
            try { fn(event); } finally {
              const spent = performance.now() - start;
              const h = window.__handling;
              h.total += spent; h.max = Math.max(h.max, spent); h.count++;
            }
          }));
        },
      });`);
    await program.clickButton('Reconnect');
    await program.until('the green dot again', () => program.count('.p2p-session-bar .p2p-dot.is-on').then((n) => n === 1), 20000);
    assert.equal(hub.connections() - before, 11);
    assert.ok(!(await program.text()).includes('Disconnected from the hub'));

    // A burst of 3,000 distinct blocks: every message handled, at most 20 recorded a second, each
    // recorded block shown once, and the page answers the scripts asked meanwhile. How long a
    // message kept the page busy, beside ten blocks sent one by one just before, the script round
    // trips and the page's longest timer gap are printed, not judged: on a shared machine they
    // move by tens of milliseconds without any burst.
    const recorded = () => program.backendLog().filter((l) => l.command === 'inject-p2p-block').length;
    const scriptRoundTrips = async (ms) => {
      const trips = [];
      const end = Date.now() + ms;
      while (Date.now() < end) {
        const t = Date.now();
        await program.run('return 1;');
        trips.push(Date.now() - t);
        await sleep(50);
      }
      return trips;
    };
    const steadyBefore = recorded();
    for (let i = 0; i < 10; i++) {
      hub.send(SESSION, { type: 'new_block', block: rexBlock(80 + i, `Steady block ${i}`) });
      await sleep(60);
    }
    const controlTrips = await scriptRoundTrips(1500);
    await program.until('the steady blocks recorded', () => recorded() - steadyBefore === 10, 20000);
    const control = await program.run('return window.__handling;');
    const injectedBefore = recorded();
    await program.run(
      'window.__handling = { total: 0, max: 0, count: 0 }; window.__lag = { max: 0, last: performance.now() };' +
        'window.__lagTimer = setInterval(() => { const n = performance.now(); window.__lag.max = Math.max(window.__lag.max, n - window.__lag.last); window.__lag.last = n; }, 10);',
    );
    const burstStarted = Date.now();
    for (let i = 0; i < 3000; i++) hub.send(SESSION, { type: 'new_block', block: rexBlock(100 + i, `Burst block ${i}`) });
    hub.send(SESSION, { type: 'end_of_burst' });
    const roundTrips = await scriptRoundTrips(3000);
    await program.until('the whole burst read', () => program.run('return window.__handling.count;').then((n) => n >= 3001), 20000);
    // The bound is 20 a second of the page's clock: a busy machine that takes longer than a second
    // to read the burst may take 20 more in each further second it spans.
    const burstSeconds = Math.ceil((Date.now() - burstStarted) / 1000);
    const [lag, handling] = await program.run('clearInterval(window.__lagTimer); return [window.__lag.max, window.__handling];');
    const burstRecorded = program.backendLog().filter((l) => l.command === 'inject-p2p-block').length - injectedBefore;
    console.log(
      `burst: ${burstRecorded} blocks recorded; ${handling.count} messages handled in ${Math.round(handling.total)} ms, the longest ${Math.round(handling.max)} ms` +
        ` (one by one: the longest ${Math.round(control.max)} ms of ${control.count});` +
        ` the page's longest timer gap ${Math.round(lag)} ms; script round trips up to ${Math.max(...roundTrips)} ms (before: ${Math.max(...controlTrips)} ms)`,
    );
    assert.ok(burstRecorded >= 1 && burstRecorded <= 20 * (burstSeconds + 1), `recorded ${burstRecorded} blocks of a burst read in ${burstSeconds} s`);
    assert.ok(control.count >= 10, `the control's messages: ${control.count}`);
    const burstShown = await program.run("return [...document.querySelectorAll('.p2p-turn .p2p-text')].filter((e) => e.innerText.startsWith('Burst block')).length;");
    assert.equal(burstShown, burstRecorded, 'each recorded block shown once');
    await program.run("const l = document.querySelector('.p2p-list'); l.scrollTop = l.scrollHeight;");
    program.screenshot(join(shots, 'p2p_hub_burst.png'));
  },
);
