// The demo's world (FAKE_BACKEND_WORLD) with the demo's own data (demo-data.mjs): what the demo
// says happened is what was done. A mint lists the velm of the name and settings given, the scan's
// import lists Altair (once), a file backup writes the file chosen inside the demo's folders and
// refuses one outside them, a restore counts what it added and what it skipped, a send lowers the
// balance (a send or an approval above it is refused, and each prepared transaction is one of its
// own), a sweep reports the balance it swept and empties the wallet, a deletion removes the velm,
// chess answers any legal move with one of its own, and a peer conversation's turns are numbered
// on from the session's last, a relayed block's included; every peer the demo offers speaks for
// itself, through the demo's hub, and the user's velm answers what it said. Every address of the demo's is a real
// one, and the key lookup answers the key that belongs to it (the transfer dialog's own check
// accepts it); a chat turn with any velm joins its session, and only a velm without a voice says it
// does not speak; a group conversation is answered by the velms it names only; a wallet's history
// adds up to its balance; a finalized transfer removes the velm, names its recipient, and a later
// list, backup and restore agree. A card's voice and a saved model mode are read back as saved,
// each mint signs a transaction of its own, and the peer and game chats say what the user typed.
//   node world_test.mjs <fake backend>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const { DEMO_LOCAL_MODELS, startDemoServices } = await import('./demo/demo-services.mjs');
const { DEMO_OWN_TALK, DEMO_PEERS } = await import('./demo/peers.mjs');

const [backend] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'fake-world-'));
const demo = join(dir, 'demo');
const made = spawnSync(process.execPath, [join(here, 'demo', 'demo-data.mjs'), demo, join(dir, 'backups')], { encoding: 'utf8', timeout: 60000 });
assert.equal(made.status, 0, made.stderr);
const env = JSON.parse(readFileSync(join(demo, 'env.json'), 'utf8'));
const NOVA = 'v-nova-7f3a91c2';
const picture = join(dir, 'cropped.png');
writeFileSync(picture, 'png');

// The transfer dialog's own key check (and the address reader it uses), bundled from the
// interface's source with its bundler.
const ui = join(here, '..', '..', 'ui');
const page = await (async () => {
  const entry = join(dir, 'page-check.ts');
  writeFileSync(entry, [
    `export { recipientKeyProblem } from ${JSON.stringify(join(ui, 'src', 'agents', 'transfer', 'recipientKey.ts'))};`,
    `export { decodeCashAddressFormat } from ${JSON.stringify(join(ui, 'node_modules', '@bitauth', 'libauth', 'build', 'lib', 'address', 'cash-address.js'))};`,
  ].join('\n'));
  const { rolldown } = await import(createRequire(join(ui, 'package.json')).resolve('rolldown'));
  const { output } = await (await rolldown({ input: entry, logLevel: 'silent' })).generate({ format: 'esm' });
  return import(`data:text/javascript;base64,${Buffer.from(output[0].code).toString('base64')}`);
})();
/** The key lookup's answer, from a one-shot run of the backend as the shell starts it. */
function lookUp(address) {
  const run = spawnSync(backend, ['resolve-public-key', 'demo', '--address', address], {
    env: { ...process.env, ...env }, input: '{}\n', encoding: 'utf8', timeout: 20000,
  });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

const child = spawn(backend, ['server'], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: child.stdout });
const waiting = [];
// A streamed reply's stream lines come before it: only the reply line answers a request.
lines.on('line', (l) => {
  const reply = JSON.parse(l);
  if (!('stream' in reply)) waiting.shift()?.(reply);
});
const next = () => new Promise((ok) => waiting.push(ok));
let n = 0;
/** The reply line of one request. */
async function line(command, args = [], secrets = {}) {
  const id = `r${++n}`;
  const answer = next();
  child.stdin.write(JSON.stringify({ id, command, args, secrets: { password: 'pw', ...secrets } }) + '\n');
  const reply = await answer;
  assert.equal(reply.id, id);
  return reply;
}
const ask = async (command, args, secrets) => (await line(command, args, secrets)).result;
const names = async () => (await ask('list-velms', ['demo'])).map((v) => v.name);
const balance = async () => (await ask('get-wallet-info', ['demo', '--velm-id', NOVA])).balance_sats;

const limit = setTimeout(() => {
  console.error('fake backend world: no answer in time');
  child.kill('SIGKILL');
  process.exit(1);
}, 90000);
try {
  assert.deepEqual(await next(), { ready: true });
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Lyra']);


  // What the cards show agrees with the other screens: a card that shows an NFT identity has the
  // category a transfer needs; its "Blocks:" are the Block Browser's chain and the scan's chain
  // length; a velm's local model is one the demo's local model server holds (Local Models lists it).
  const scanned = JSON.parse(JSON.parse(readFileSync(join(demo, 'oneshot.json'), 'utf8'))['scan-wallet']).velms;
  for (const v of await ask('list-velms', ['demo'])) {
    if (v.commitment || v.mint_txid || v.public_key) assert.match(v.nft_category_id ?? '', /^[0-9a-f]{64}$/, `${v.name}'s NFT`);
    if (v.ai_provider === 'ollama') assert.ok(DEMO_LOCAL_MODELS.includes(`${v.ai_model}:latest`), `${v.name}'s local model ${v.ai_model}`);
    const chain = await ask('get-velm-blocks', ['demo', v.velm_id, '100', '0']);
    assert.equal(v.memory_blocks_count, chain.permanent_blocks.length, `${v.name}'s blocks`);
    assert.equal(chain.permanent_blocks[0].content.velm_name, v.name, `${v.name}'s genesis`);
    const found = scanned.find((f) => f.velm_id === v.velm_id);
    if (found) assert.equal(found.chain_length, v.memory_blocks_count, `${v.name} in the scan`);
  }
  assert.deepEqual((await ask('list-velms', ['demo'])).map((v) => v.memory_blocks_count), [3, 1, 1]);
  assert.equal(scanned.find((f) => f.velm_id === 'v-altair-21').chain_length, 1, "Altair's chain as its record counts it");
  // The System State counts the chain and the session as the Block Browser lists them, and the
  // relationships as the Relationships tab does.
  {
    const preview = await ask('get-context-preview', ['demo', '--velm-id', NOVA]);
    const chain = await ask('get-velm-blocks', ['demo', NOVA, '100', '0']);
    const { total_blocks, permanent_blocks, session_blocks } = preview.active_context.chain;
    assert.deepEqual([total_blocks, permanent_blocks, session_blocks], [5, 3, 2]);
    assert.deepEqual([permanent_blocks, session_blocks], [chain.permanent_blocks.length, chain.session_blocks.length]);
    assert.deepEqual(preview.short_term_memory.session.blocks.map((b) => b.block_number), chain.session_blocks.map((b) => b.block_number));
    assert.equal(preview.short_term_memory.session.count, 2);
    const listed = (await ask('get-velm-relationships', ['demo', NOVA])).relationships.map((r) => r.entity_name);
    assert.deepEqual(preview.active_context.relationships.top_relationships.map((r) => r.name), listed);
    assert.equal(preview.active_context.relationships.count, 3);
    // The recent permanent blocks are the chain's, newest first; the stats count its one anchor.
    assert.deepEqual(preview.short_term_memory.recent_permanent.blocks.map((b) => b.block_number), [2, 1, 0]);
    // Each with the time the chain's list shows for it.
    const timeOf = new Map(chain.permanent_blocks.map((b) => [b.block_number, b.timestamp]));
    for (const b of preview.short_term_memory.recent_permanent.blocks) assert.equal(b.timestamp, timeOf.get(b.block_number), `block ${b.block_number}'s time`);
    assert.ok(preview.short_term_memory.recent_permanent.blocks.every((b) => typeof b.timestamp === 'number'), 'every recent block has its time');
    assert.equal(preview.short_term_memory.recent_permanent.count, chain.permanent_blocks.length);
    assert.equal(preview.active_context.stats.total_anchors, 1);
    assert.deepEqual(preview.active_context.stats.block_counts, { GENESIS: 1, MESSAGE: 2, SUMMARY: 1, ACTION: 1 });
  }
  // Anchoring Nova's session puts its two blocks on the chain, oldest first; then none waits.
  assert.deepEqual(await ask('check-sessions', ['demo', NOVA]), { has_session: true });
  assert.deepEqual(await ask('anchor-session', ['demo', NOVA]), { success: true, blocks_anchored: 2 });
  const anchored = await ask('get-velm-blocks', ['demo', NOVA, '100', '0']);
  assert.deepEqual([anchored.session_blocks.length, anchored.permanent_blocks.map((b) => b.block_number)], [0, [0, 1, 2, 3, 4]]);
  assert.equal(anchored.permanent_blocks[3].content.user_message, 'Good morning, Nova!');
  assert.equal((await ask('list-velms', ['demo']))[0].memory_blocks_count, 5);
  assert.deepEqual(await ask('check-sessions', ['demo', NOVA]), { has_session: false });
  {
    // After the anchor the System State counts what the Block Browser lists.
    const preview = await ask('get-context-preview', ['demo', '--velm-id', NOVA]);
    assert.equal(preview.active_context.stats.total_anchors, 2);
    assert.deepEqual([preview.active_context.chain.permanent_blocks, preview.short_term_memory.recent_permanent.count], [5, 5]);
    assert.deepEqual(preview.short_term_memory.recent_permanent.blocks.map((b) => b.block_number), [4, 3, 2, 1, 0]);
    // Anchoring an empty session makes no anchor.
    await ask('anchor-session', ['demo', NOVA]);
    assert.equal((await ask('get-context-preview', ['demo', '--velm-id', NOVA])).active_context.stats.total_anchors, 2);
  }
  // A session block deleted by its number, the newest discarded, the session discarded: each
  // leaves the chain as it was.
  {
    const w = JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8'));
    w.blocks[NOVA].session_blocks = [-1, -2, -3].map((n) => ({ block_number: n, block_type: 'MESSAGE', timestamp: 1000 - n, content: {} }));
    writeFileSync(env.FAKE_BACKEND_WORLD, JSON.stringify(w));
  }
  const session = async () => (await ask('get-velm-blocks', ['demo', NOVA, '100', '0'])).session_blocks.map((b) => b.block_number);
  assert.deepEqual(await ask('delete-session-block', ['demo', NOVA, '-2']), { success: true });
  assert.deepEqual(await session(), [-1, -3]);
  assert.deepEqual(await ask('delete-session-block', ['demo', NOVA, '-2']), { success: false, error: 'No session block is numbered -2' });
  assert.deepEqual(await ask('discard-last-block', ['demo', NOVA]), { success: true });
  assert.deepEqual(await session(), [-1], 'the newest (-3) discarded');
  assert.deepEqual(await ask('discard-session', ['demo', NOVA]), { success: true });
  assert.deepEqual(await session(), []);
  assert.deepEqual(await ask('discard-last-block', ['demo', NOVA]), { success: false, error: 'The session has no block to discard' });
  assert.equal((await ask('list-velms', ['demo']))[0].memory_blocks_count, 5);
  // The chess record and the skills agree: no game played, no XP.
  assert.deepEqual(await ask('get-game-stats', ['demo', '--velm-id', NOVA, '--game-type', 'chess']), {
    success: true, stats: { elo: 1200, wins: 0, losses: 0, draws: 0, total_games: 0, checkmate_wins: 0, total_xp_earned: 0 },
  });

  // Every address the demo shows is a cash address; the lookup answers each pay-to-public-key-hash
  // one (and its token form) with its own key, which the transfer dialog's check accepts; a script
  // address (a velm's wallet) has no key, nor has an address the demo does not know.
  {
    const text = ['world.json', 'results.json', 'oneshot.json', 'sequences.json', 'after.json'].map((f) => readFileSync(join(demo, f), 'utf8')).join('\n');
    const addresses = [...new Set(text.match(/bitcoincash:[0-9a-z]+/g))];
    assert.ok(addresses.length >= 7, addresses.join(' '));
    for (const address of addresses) {
      const decoded = page.decodeCashAddressFormat(address);
      assert.equal(typeof decoded, 'object', `${address}: ${decoded}`);
      const found = lookUp(address);
      if (decoded.version >> 3 === 1 || decoded.version >> 3 === 3) {
        assert.deepEqual(found, { success: true, public_key: null, found: false }, `${address} is a script address`);
        continue;
      }
      assert.equal(found.found, true, `a key for ${address}`);
      assert.equal(page.recipientKeyProblem(address, found.public_key), null, `the key of ${address}`);
      assert.equal(lookUp(`  ${address.slice('bitcoincash:'.length).toUpperCase()} `).public_key, found.public_key, `${address} without its prefix`);
    }
    assert.equal(lookUp('bitcoincash:qq5k0n2kcdwrqvmyfa8w5l2hzd0m4t7kzcj2pdlwqz').found, false, 'an address the demo does not know');
  }

  // A wallet's history adds up to its balance: what came in less what went out and its fees.
  const addsUp = async (when) => {
    for (const id of Object.keys(JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8')).wallets)) {
      const { transactions, has_more } = await ask('get-wallet-transactions', ['demo', '--velm-id', id]);
      assert.equal(has_more, false);
      const sum = transactions.reduce((total, t) => total + t.amount - (t.amount < 0 ? t.fee : 0), 0);
      assert.equal(sum, (await ask('get-wallet-info', ['demo', '--velm-id', id])).balance_sats, `${id}'s history ${when}`);
    }
  };
  await addsUp('at first');

  // A chat turn with any velm joins its session (the block a session anchor moves onto its chain);
  // only a velm without a voice says that it does not speak. Nova speaks (its reply streams).
  {
    const chats = [
      ['v-orion-2b8e4d10', 'send-message', 'Hello Orion', 'Hello from the demo! (This velm does not speak; Nova does.)'],
      ['v-lyra-9c0d5e77', 'send-message', 'Hello Lyra', 'Hello from the demo!'],
      [NOVA, 'send-message-streaming', 'Show me a nebula', null],
    ];
    for (const [id, command, said, answered] of chats) {
      const before = (await ask('get-velm-blocks', ['demo', id, '100', '0'])).session_blocks.length;
      const reply = await ask(command, ['demo', id, said]);
      assert.equal(reply.success, true, `${id}: ${reply.error}`);
      if (answered) assert.equal(reply.response, answered, id);
      else assert.doesNotMatch(reply.response, /does not speak/);
      const chain = await ask('get-velm-blocks', ['demo', id, '100', '0']);
      assert.equal(chain.session_blocks.length, before + 1, `${id}'s session`);
      const block = chain.session_blocks.at(-1);
      assert.deepEqual([block.block_type, block.creator, block.content], ['MESSAGE', id, { user_message: said, velm_response: reply.response }]);
      assert.deepEqual(await ask('check-sessions', ['demo', id]), { has_session: true }, `${id} has a session to anchor`);
    }
    // Two turns with Orion: numbered on downwards, anchored oldest first after its genesis.
    await ask('send-message', ['demo', 'v-orion-2b8e4d10', 'And again']);
    const orion = await ask('get-velm-blocks', ['demo', 'v-orion-2b8e4d10', '100', '0']);
    assert.deepEqual(orion.session_blocks.map((b) => b.block_number), [-1, -2]);
    assert.deepEqual(await ask('anchor-session', ['demo', 'v-orion-2b8e4d10']), { success: true, blocks_anchored: 2 });
    const anchoredOrion = (await ask('get-velm-blocks', ['demo', 'v-orion-2b8e4d10', '100', '0'])).permanent_blocks;
    assert.deepEqual(anchoredOrion.map((b) => [b.block_number, b.content.user_message]), [[0, undefined], [1, 'Hello Orion'], [2, 'And again']]);
    assert.equal((await ask('list-velms', ['demo']))[1].memory_blocks_count, 3);
    assert.equal((await line('send-message', ['demo', 'v-none', 'hi'])).result.success, false, 'a velm that is not listed');
  }

  // A card's settings are kept: Orion given a voice speaks from then on; an empty position keeps
  // what the velm has, and the speech switch is a true-or-false.
  {
    const ORION = 'v-orion-2b8e4d10';
    const orion = async () => (await ask('list-velms', ['demo'])).find((v) => v.velm_id === ORION);
    const before = await orion();
    const namesBefore = await names();
    assert.deepEqual(await ask('update-velm-config', ['demo', ORION, '', 'kokoro:af_bella', '', 'true', '']), { success: true });
    assert.deepEqual(await orion(), { ...before, voice_model: 'kokoro:af_bella', tts_enabled: true });
    assert.equal((await ask('send-message', ['demo', ORION, 'Hello'])).response, 'Hello from the demo!', 'Orion speaks now');
    await ask('discard-session', ['demo', ORION]);
    assert.deepEqual(await ask('update-velm-config', ['demo', ORION, '', '', '', 'false', '']), { success: true });
    assert.deepEqual(await orion(), { ...before, voice_model: 'kokoro:af_bella', tts_enabled: false });
    assert.deepEqual(await names(), namesBefore, 'the list keeps its order');
  }
  // A model mode saved in Model Settings is the one read back, by the chat header and the settings
  // alike; the other velms keep theirs.
  {
    const prefs = async (id) => {
      const p = await ask('get-model-preferences', ['demo', id]);
      return [p.model_locked, p.locked_to ?? null, p.revolver_mode, p.revolver_mode_pool, p.autonomous_mode];
    };
    assert.deepEqual(await prefs(NOVA), [false, null, false, [], false]);
    const saves = [
      ['set-model-lock', 'false', ''],
      ['set-revolver-mode', 'true'],
      ['set-autonomous-mode', 'false'],
      ['set-revolver-mode-pool', '["gpt-5","llama3.2"]'],
      ['set-autonomous-mode-pool', '[]'],
    ];
    for (const [command, ...rest] of saves) assert.equal((await ask(command, ['demo', NOVA, ...rest])).success, true, command);
    assert.deepEqual(await prefs(NOVA), [false, null, true, ['gpt-5', 'llama3.2'], false]);
    assert.deepEqual((await ask('get-revolver-mode-pool', ['demo', NOVA])).pool, ['gpt-5', 'llama3.2']);
    assert.deepEqual(await prefs('v-lyra-9c0d5e77'), [false, null, false, [], false]);
    await ask('set-revolver-mode', ['demo', NOVA, 'false']);
    await ask('set-model-lock', ['demo', NOVA, 'true', 'gpt-4o-mini']);
    assert.deepEqual(await prefs(NOVA), [true, 'gpt-4o-mini', false, ['gpt-5', 'llama3.2'], false]);
    assert.equal((await ask('set-revolver-mode-pool', ['demo', NOVA, 'not a list'])).success, false);
    // The System State's settings say the same.
    await ask('set-model-lock', ['demo', NOVA, 'false', '']);
    await ask('set-revolver-mode', ['demo', NOVA, 'true']);
    const settings = (await ask('get-context-preview', ['demo', '--velm-id', NOVA])).active_context.settings;
    assert.deepEqual([settings.model_mode, settings.revolver_mode_enabled, settings.revolver_mode_pool, settings.voice_model], ['revolver', true, ['gpt-5', 'llama3.2'], 'kokoro:af_nova']);
    await ask('set-revolver-mode', ['demo', NOVA, 'false']);
  }
  // Every block names its creator; the summary its kind.
  for (const v of await ask('list-velms', ['demo'])) {
    const chain = await ask('get-velm-blocks', ['demo', v.velm_id, '100', '0']);
    for (const b of [...chain.session_blocks, ...chain.permanent_blocks]) assert.equal(b.creator, v.velm_id, `${v.name}'s block ${b.block_number}`);
  }
  assert.equal((await ask('get-velm-blocks', ['demo', NOVA, '100', '0'])).permanent_blocks[2].content.summary_type, 'session_summary');

  // A group conversation: only the velms it names speak, in the order named, through its turns
  // and its answer to the user; a continuation names who still takes part.
  {
    const groups = [
      ['Nova and Orion', [NOVA, 'v-orion-2b8e4d10'], null, [NOVA, 'v-orion-2b8e4d10', NOVA], 'v-orion-2b8e4d10'],
      ['Orion and Lyra', ['v-orion-2b8e4d10', 'v-lyra-9c0d5e77'], null, ['v-orion-2b8e4d10', 'v-lyra-9c0d5e77', 'v-orion-2b8e4d10'], 'v-lyra-9c0d5e77'],
      ['Lyra alone, Orion not listed', ['v-lyra-9c0d5e77', 'v-none'], null, ['v-lyra-9c0d5e77', 'v-lyra-9c0d5e77', 'v-lyra-9c0d5e77'], 'v-lyra-9c0d5e77'],
      ['three, Lyra left', [NOVA, 'v-orion-2b8e4d10', 'v-lyra-9c0d5e77'], [NOVA, 'v-orion-2b8e4d10'], [NOVA, 'v-orion-2b8e4d10', NOVA], 'v-orion-2b8e4d10'],
    ];
    for (const [what, named, staying, speakers, answering] of groups) {
      const started = await ask('start-multi-velm-conversation', ['demo', named.join(','), 'Which stars tonight?', 'discussion']);
      const conversation = started.conversation_id;
      const turns = [started.first_response];
      const participants = staying ? [JSON.stringify(staying)] : [];
      for (let turn; (turn = await ask('continue-multi-velm-conversation', ['demo', conversation, 'false', ...participants])); ) turns.push(turn);
      assert.deepEqual(turns.map((t) => t.speaker_id), speakers, what);
      assert.deepEqual(turns.map((t) => t.turn_number), [1, 2, 3], what);
      assert.equal(turns[0].message, 'Let us talk about the stars we can see tonight.');
      assert.equal(turns.at(-1).message, 'And Canopus guided sailors for centuries.');
      assert.equal(turns[0].speaker_name, (await ask('list-velms', ['demo'])).find((v) => v.velm_id === named[0]).name);
      const joined = await ask('inject-multi-velm-user-message', ['demo', conversation, 'Which one is the brightest?']);
      assert.deepEqual([joined.user_message.turn_number, joined.user_message.message, joined.velm_response.turn_number], [4, 'Which one is the brightest?', 5], what);
      assert.equal(joined.velm_response.speaker_id, answering, what);
    }
    assert.equal((await line('start-multi-velm-conversation', ['demo', 'v-none', 'Hi', 'discussion'])).result.error, 'No listed velm is named for the conversation');
  }

  // A transfer: the velm's own name in the transaction to sign.
  const transfer = (id) => ask('prepare-transfer-wc', ['demo', id, 'bitcoincash:zq', '02ab', 'bitcoincash:qx']);
  for (const [id, name] of [[NOVA, 'Nova'], ['v-orion-2b8e4d10', 'Orion'], ['v-lyra-9c0d5e77', 'Lyra']]) {
    assert.equal(JSON.parse((await transfer(id)).wc_transaction).userPrompt, `Transfer ${name}`);
  }

  // The account's password: the first sign-in sets it; another one is refused at a sign-in and at
  // a change; a change counts what it re-encrypted (the velms and their wallets) and takes over.
  const signIn = async (password) => (await line('authenticate', ['demo'], { password })).result;
  const change = async (oldPassword, newPassword) =>
    ask('change-master-password', ['demo'], { password: oldPassword, old_password: oldPassword, new_password: newPassword });
  const account = [
    ['the first sign-in', () => signIn('first pw'), (r) => assert.equal(r.success, true)],
    ['another password', () => signIn('first pw '), (r) => assert.deepEqual(r, { success: false, error: 'Incorrect password' })],
    ['the same again', () => signIn('first pw'), (r) => assert.equal(r.success, true)],
    ['a change from a wrong password', () => change('wrong pw', 'second pw'), (r) => assert.deepEqual(r, { success: false, error: 'Current password is incorrect' })],
    ['the old one still holds', () => signIn('first pw'), (r) => assert.equal(r.success, true)],
    ['a change from the right one', () => change('first pw', 'second pw'), (r) => assert.deepEqual(r, { success: true, re_encrypted_count: 4 })],
    ['the old one is refused', () => signIn('first pw'), (r) => assert.equal(r.success, false)],
    ['the new one holds', () => signIn('second pw'), (r) => assert.equal(r.success, true)],
    ['another account has its own', async () => (await line('authenticate', ['bob'], { password: 'bob pw' })).result, (r) => assert.equal(r.success, true)],
    ["and keeps it", async () => (await line('authenticate', ['bob'], { password: 'second pw' })).result, (r) => assert.equal(r.success, false)],
    ['the first account is unchanged', () => signIn('second pw'), (r) => assert.equal(r.success, true)],
  ];
  for (const [what, act, check] of account) check(await act(), what);

  // Who signed in is who is answered: another name signs in as itself, with an empty world of its
  // own (its velms, not the demo's), as does an account the wizard makes; the demo's account finds
  // its velms again.
  const demoVelms = (await ask('list-velms', ['demo'])).map((v) => v.velm_id);
  const accounts = [
    ['alice', () => line('authenticate', ['alice'], { password: 'alicepw1' })],
    ['newbie', () => line('create-user-account', ['newbie'], { password: 'newbie pw' })],
  ];
  for (const [user, signInAs] of accounts) {
    const reply = (await signInAs()).result;
    assert.equal(reply.success, true, `${user} signed in`);
    assert.equal(reply.user_id, user, `the sign-in names ${user}`);
    assert.deepEqual(await ask('list-velms', [user]), [], `${user}'s velms`);
  }
  assert.equal((await signIn('second pw')).user_id, 'demo');
  assert.deepEqual((await ask('list-velms', ['demo'])).map((v) => v.velm_id), demoVelms, "the demo's velms again");

  // A mint: the velm of the name and settings given, with the mint's txid, listed once finalized.
  const prepared = await ask('prepare-velm-mint', [
    'demo', '--name', 'Vesper', '--genesis-prompt', 'The evening star.', '--ai-provider', 'anthropic', '--ai-model', 'claude-sonnet-4-5-20250929',
    '--voice-model', 'kokoro:af_nova', '--owner-pubkey', '02ab', '--user-address', 'bitcoincash:qx', '--encrypt-genesis', 'false',
    '--favorite-color', '#ff3366', '--avatar-file', picture,
  ]);
  assert.match(prepared.velm_id, /^v-vesper-\d+$/);
  assert.ok(prepared.wc_transaction, 'the transaction to sign is the sample one');
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Lyra'], 'not listed before the mint is finalized');
  const minted = await ask('finalize-velm-mint', ['demo', '--pending-id', prepared.pending_id, '--mint-txid', 'ab'.repeat(32)]);
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Lyra', 'Vesper']);
  const vesper = (await ask('list-velms', ['demo'])).at(-1);
  assert.deepEqual(vesper, minted);
  assert.deepEqual(
    [vesper.velm_id, vesper.genesis_prompt, vesper.ai_provider, vesper.ai_model, vesper.voice_model, vesper.favorite_color, vesper.mint_txid],
    [prepared.velm_id, 'The evening star.', 'anthropic', 'claude-sonnet-4-5-20250929', 'kokoro:af_nova', '#ff3366', 'ab'.repeat(32)],
  );
  assert.equal(readFileSync(vesper.avatar_local_path, 'utf8'), 'png', "the picture kept in the demo's folder");
  assert.ok(vesper.avatar_local_path.startsWith(demo));
  assert.deepEqual(await line('finalize-velm-mint', ['demo', '--pending-id', 'pending-none', '--mint-txid', 'cd']), { id: `r${n}`, error: 'No mint is waiting under pending-none' });

  // The scan's import: Altair once; a second import says it is there.
  assert.deepEqual(await ask('import-from-wallet', ['demo', '--category-id', 'cat-v-altair-21']), { success: true, velm_id: 'v-altair-21', error: null });
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Lyra', 'Vesper', 'Altair']);
  assert.deepEqual(await ask('import-from-wallet', ['demo', '--category-id', 'cat-v-altair-21']), { success: false, error: 'Altair is already imported' });
  assert.equal((await ask('import-from-wallet', ['demo', '--category-id', 'cat-nothing'])).success, false);

  // A file backup writes the file chosen, inside the demo's folders only, encrypted.
  // The folders the demo writes in exist from the start (the save dialog opens in them).
  assert.ok(existsSync(join(dir, 'backups')), 'the further writable folder is made');
  const chosen = join(dir, 'backups', 'mine.velm-backup');
  const sealing = { export_password: 'sealing pw' };
  const opening = { import_password: 'sealing pw' };
  assert.deepEqual(await ask('export-account-backup', ['demo', chosen], sealing), { success: true, file_path: chosen, velm_count: 5 });
  // The file is encrypted with the backup's password: no name, prompt or id can be read from it.
  const sealed = readFileSync(chosen, 'utf8');
  for (const plain of ['Nova', 'Vesper', 'The evening star.', NOVA]) assert.equal(sealed.includes(plain), false, `${plain} readable in the file`);
  assert.equal(JSON.parse(sealed).format, 'velms-demo-backup-sealed');
  assert.deepEqual(await ask('import-account-backup', ['demo', chosen], { import_password: 'another pw' }),
    { success: false, error: 'Wrong password: this backup was encrypted with another password' });
  // A damaged file says so, with the right password; with a wrong one it is the password.
  const file = JSON.parse(sealed);
  const half = (hex, odd) => hex.slice(0, Math.floor(hex.length / 4) * 2 + (odd ? 1 : 0));
  const flipped = (hex) => hex.slice(0, 100) + (hex[100] === '0' ? '1' : '0') + hex.slice(101);
  const { salt, ...unsalted } = file;
  const { check, ...unchecked } = file;
  assert.ok(salt && check);
  const damage = [
    ['the encrypted data cut in half', { ...file, ciphertext: half(file.ciphertext, false) }, 'sealing pw', 'This backup file is damaged: its encrypted data is cut short or changed'],
    ['cut in the middle of a byte', { ...file, ciphertext: half(file.ciphertext, true) }, 'sealing pw', 'This backup file is damaged: its encrypted data is missing or cut short'],
    ['one byte changed', { ...file, ciphertext: flipped(file.ciphertext) }, 'sealing pw', 'This backup file is damaged: its encrypted data is cut short or changed'],
    ['no salt', unsalted, 'sealing pw', 'This backup file is damaged: its salt is missing or unreadable'],
    ['a short salt', { ...file, salt: file.salt.slice(2) }, 'sealing pw', 'This backup file is damaged: its salt is missing or unreadable'],
    ['no nonce', { ...file, nonce: undefined }, 'sealing pw', 'This backup file is damaged: its nonce is missing or unreadable'],
    ['cut in half, another password', { ...file, ciphertext: half(file.ciphertext, false) }, 'another pw', 'Wrong password: this backup was encrypted with another password'],
    ['no check, another password', unchecked, 'another pw', 'Wrong password: this backup was encrypted with another password'],
  ];
  const broken = join(dir, 'backups', 'broken.velm-backup');
  for (const [what, content, password, error] of damage) {
    writeFileSync(broken, JSON.stringify(content));
    assert.deepEqual(await ask('import-account-backup', ['demo', broken], { import_password: password }), { success: false, error }, what);
  }
  writeFileSync(broken, JSON.stringify(unchecked));
  assert.equal((await ask('import-account-backup', ['demo', broken], { import_password: 'sealing pw' })).success, true, 'a file without a check opens');
  const outside = join(dir, 'elsewhere.velm-backup');
  const refused = await ask('export-account-backup', ['demo', outside]);
  assert.equal(refused.success, false);
  assert.match(refused.error, /^The demo writes files only inside its own folders \(.+\); choose a place there$/);
  assert.equal(existsSync(outside), false);
  assert.equal((await ask('export-account-backup', ['demo', join(demo, '..', 'escape.velm-backup')])).success, false, 'no way out through ".."');

  // A restore counts what it added and skipped: the file's five are all here; after a deletion one comes back.
  assert.deepEqual(await ask('import-account-backup', ['demo', chosen], opening), { success: true, imported_count: 0, skipped_count: 5, user_id: 'demo' });
  assert.deepEqual(await ask('delete-velm', ['demo', 'v-lyra-9c0d5e77']), { success: true });
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Vesper', 'Altair']);
  assert.deepEqual(await ask('import-account-backup', ['demo', chosen], opening), { success: true, imported_count: 1, skipped_count: 4, user_id: 'demo' });
  assert.deepEqual(await names(), ['Nova', 'Orion', 'Vesper', 'Altair', 'Lyra']);
  assert.deepEqual(await ask('import-account-backup-ipfs', ['demo', 'QmDemoBackup1']), { success: true, imported_count: 0, skipped_count: 3, user_id: 'demo' });
  assert.equal((await ask('import-account-backup', ['demo', picture])).success, false, 'a file that is not a backup');
  const stored = await ask('export-account-backup-ipfs', ['demo']);
  assert.equal(stored.velm_count, 5);
  assert.deepEqual((await ask('list-account-backups-pinata', ['demo'])).backups.map((b) => b.cid), ['QmDemoBackup1', stored.ipfs_cid]);

  // A send lowers the balance by its amount and fee and is in the history; a sweep reports the
  // balance it swept, then the wallet is empty and a second sweep says so.
  assert.equal(await balance(), 123456789);
  await ask('record-wallet-broadcast', ['demo', '--velm-id', NOVA, '--txid', 'ef'.repeat(32), '--to-address', 'bitcoincash:qq', '--amount-satoshis', '10000000', '--memo', 'gift']);
  assert.equal(await balance(), 123456789 - 10000000 - 374);
  const history = async () => (await ask('get-wallet-transactions', ['demo', '--velm-id', NOVA])).transactions;
  assert.deepEqual((await history()).at(-1).amount, -10000000);
  assert.deepEqual(
    await ask('record-wallet-broadcast', ['demo', '--velm-id', NOVA, '--txid', 'ef'.repeat(32), '--to-address', 'bitcoincash:qq', '--amount-satoshis', '1', '--memo', '']),
    { success: false, error: `The transaction ${'ef'.repeat(32)} is recorded already` },
  );

  // A withdrawal the balance covers with its fee is prepared, each with a coin of its own (so each
  // signed transaction has its own id) and its amount; one above the balance is refused.
  const withdraw = (sats) => ask('prepare-owner-withdraw-wc', ['demo', '--velm-id', NOVA, '--to-address', 'bitcoincash:qq', '--amount-satoshis', String(sats), '--owner-address', 'bitcoincash:qo']);
  const held = 123456789 - 10000000 - 374;
  const [first, second] = [await withdraw(5000), await withdraw(5000)];
  const coin = (p) => JSON.parse(p.wc_transaction).transaction.inputs[0].outpointTransactionHash;
  assert.notEqual(coin(first), coin(second), 'two withdrawals spend different coins');
  assert.equal(JSON.parse(first.wc_transaction).transaction.outputs[0].valueSatoshis, '<bigint: 5000n>');
  for (const sats of [held, held - 374 + 1]) {
    assert.deepEqual(await withdraw(sats), {
      success: false, error: `Insufficient funds: the wallet holds ${(held / 1e8).toFixed(8)} BCH, and this spend needs ${((sats + 374) / 1e8).toFixed(8)} BCH with its network fee`,
    }, `a withdrawal of ${sats}`);
  }
  assert.equal((await withdraw(held - 374)).success, true, 'the whole balance with its fee is covered');

  // The owner's approval of the spend Nova proposed: prepared, recorded, and no longer waiting.
  const waiting = async () => ((await ask('get-wallet-info', ['demo', '--velm-id', NOVA])).pending_transactions ?? []).map((p) => p.tx_id);
  assert.deepEqual(await waiting(), ['sp-demo-1']);
  const approve = (txId) => ask('prepare-approve-tx-wc', ['demo', '--velm-id', NOVA, '--tx-id', txId, '--owner-address', 'bitcoincash:qo']);
  assert.deepEqual(await approve('sp-none'), { success: false, error: 'No spend is waiting under sp-none' });
  assert.ok((await approve('sp-demo-1')).wc_transaction);
  await ask('record-wallet-broadcast', ['demo', '--velm-id', NOVA, '--txid', 'a7'.repeat(32), '--to-address', 'bitcoincash:qcoffee0000000000000000000000000', '--amount-satoshis', '1500000', '--memo', 'Telescope eyepiece']);
  assert.deepEqual(await waiting(), []);
  assert.equal(await balance(), held - 1500000 - 374);
  assert.equal((await history()).at(-1).tx_type, 'velm_spend');

  assert.deepEqual(await ask('sweep-velm-wallet', ['demo', NOVA, 'bitcoincash:qq']), { success: true, swept_sats: held - 1500000 - 374 });
  assert.equal(await balance(), 0);
  assert.equal((await history()).length, 6);
  // Every transaction id of the history is one as a chain gives it: 64 hex digits, each its own.
  const ids = (await history()).map((e) => e.txid);
  assert.deepEqual(ids.filter((id) => !/^[0-9a-f]{64}$/.test(id)), []);
  assert.equal(new Set(ids).size, ids.length);
  assert.deepEqual(await ask('sweep-velm-wallet', ['demo', NOVA, 'bitcoincash:qq']), { success: false, error: 'The wallet is empty: there is nothing to sweep' });

  // From the empty wallet nothing is sent or approved; a rejected spend stops waiting.
  assert.equal((await withdraw(50000000)).success, false);
  const world = JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8'));
  world.wallets[NOVA].pending.push({ tx_id: 'sp-late', total_amount: 2000, outputs: [{ address: 'bitcoincash:qq' }] });
  writeFileSync(env.FAKE_BACKEND_WORLD, JSON.stringify(world));
  assert.deepEqual(await approve('sp-late'), {
    success: false, error: 'Insufficient funds: the wallet holds 0.00000000 BCH, and this spend needs 0.00002374 BCH with its network fee',
  });
  assert.deepEqual(
    await ask('record-wallet-broadcast', ['demo', '--velm-id', NOVA, '--txid', 'b8'.repeat(32), '--to-address', 'bitcoincash:qq', '--amount-satoshis', '2000', '--memo', '']),
    { success: false, error: 'Insufficient funds: the wallet holds 0.00000000 BCH, and this spend needs 0.00002374 BCH with its network fee' },
  );
  assert.deepEqual(await ask('reject-wallet-tx', ['demo', '--velm-id', NOVA, '--tx-id', 'sp-late']), { success: true });
  assert.deepEqual(await waiting(), []);
  assert.equal(await balance(), 0);
  assert.equal((await ask('get-wallet-info', ['demo', '--velm-id', 'v-orion-2b8e4d10'])).success, false, 'a velm without a wallet');

  // Chess: any legal move is played as given and answered with a legal move; an illegal one is refused.
  const game = await ask('start-game', ['demo', '--velm-id', NOVA, '--game-type', 'chess', '--opponent-type', 'human', '--velm-color', 'black']);
  assert.deepEqual([game.success, game.fen, game.white_player, game.black_player],
    [true, 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', { type: 'human', name: 'You' }, { id: NOVA, type: 'velm', name: 'Nova' }]);
  const move = (uci) => ask('make-move', ['demo', '--velm-id', NOVA, '--move', uci, '--player-type', 'human']);
  const answer = () => ask('request-velm-move', ['demo', '--velm-id', NOVA]);
  const board = (fen) => fen.split(' ')[0];
  assert.deepEqual(await move('d2d4'), { success: true, fen: 'rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1', move_number: 1, game_over: false });
  assert.deepEqual(await move('e7e5'), { success: false, error: 'Not your turn' }, "the velm's move");
  let state = (await answer()).game_state;
  assert.equal(state.moves.length, 2);
  assert.equal(state.fen.split(' ')[1], 'w');
  for (const [uci, san] of [['c2c4', 'c4'], ['b1c3', 'Nc3'], ['g1f3', 'Nf3']]) {
    const before = state.fen;
    const played = await move(uci);
    assert.equal(played.success, true, `${uci} after ${before}: ${played.error}`);
    assert.equal(state.moves.length + 1, played.move_number);
    state = (await answer()).game_state;
    assert.equal(state.moves.at(-2).san, san);
    assert.equal(state.moves.at(-2).uci, uci);
    assert.notEqual(board(state.fen), board(played.fen), 'the velm moved');
  }
  assert.deepEqual(state.moves.filter((m) => m.player === 'white').map((m) => m.san), ['d4', 'c4', 'Nc3', 'Nf3']);
  // The game's chat keeps what was typed, in order.
  const chat = (message) => ask('add-game-chat', ['demo', '--velm-id', NOVA, '--message', message, '--sender-type', 'human']);
  await chat('Have fun');
  assert.deepEqual((await chat('5x6 is 30')).game_state.chat_messages.map((m) => [m.sender_type, m.message]), [['human', 'Have fun'], ['human', '5x6 is 30']]);
  assert.equal((await move('e2e5')).error, 'Illegal move: e2e5');
  const restored = await ask('get-game-state', ['demo', '--velm-id', NOVA]);
  assert.deepEqual([restored.has_active_game, restored.game.fen, restored.game.total_moves], [true, state.fen, 8]);

  // The rules on positions of their own: castling, promotion, en passant, checkmate and stalemate.
  const from = (fen) => {
    const w = JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8'));
    Object.assign(w.games[w.playing[NOVA]], { fen, status: 'active', moves: [], total_moves: 0 });
    writeFileSync(env.FAKE_BACKEND_WORLD, JSON.stringify(w));
  };
  const sanOf = async () => {
    const w = JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8'));
    return w.games[w.playing[NOVA]].moves.at(-1).san;
  };
  const cases = [
    ['r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1g1', 'O-O', { fen: 'r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1', game_over: false }],
    ['r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'e1c1', 'O-O-O', { fen: 'r3k2r/8/8/8/8/8/8/2KR3R b kq - 1 1', game_over: false }],
    ['4k3/8/8/8/8/8/8/4K2R w - - 0 1', 'e1g1', null, null],
    ['4k3/8/8/8/8/5r2/8/4K2R w K - 0 1', 'e1g1', null, null],
    ['8/P7/8/8/8/8/8/k6K w - - 0 1', 'a7a8', 'a8=Q+', { fen: 'Q7/8/8/8/8/8/8/k6K b - - 0 1', game_over: false }],
    ['8/P7/8/8/8/8/8/k6K w - - 0 1', 'a7a8n', 'a8=N', { fen: 'N7/8/8/8/8/8/8/k6K b - - 0 1', game_over: false }],
    ['4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1', 'e5d6', 'exd6', { fen: '4k3/8/3P4/8/8/8/8/4K3 b - - 0 1', game_over: false }],
    ['6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', 'a1a8', 'Ra8#', { fen: 'R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1', game_over: true, result: '1-0', termination: 'checkmate' }],
    ['7k/8/5QK1/8/8/8/8/8 w - - 0 1', 'f6f7', 'Qf7', { fen: '7k/5Q2/6K1/8/8/8/8/8 b - - 1 1', game_over: true, result: '1/2-1/2', termination: 'stalemate' }],
    ['4k3/8/8/8/8/8/4r3/4K2R w K - 0 1', 'h1h8', null, null],
  ];
  for (const [fen, uci, san, outcome] of cases) {
    from(fen);
    const played = await move(uci);
    if (!outcome) {
      assert.deepEqual(played, { success: false, error: `Illegal move: ${uci}` }, `${uci} in ${fen}`);
      continue;
    }
    assert.deepEqual(played, { success: true, move_number: 1, ...outcome }, `${uci} in ${fen}`);
    assert.equal(await sanOf(), san, `${uci} in ${fen}`);
  }
  from('6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1');
  await move('a1a8');
  assert.deepEqual(await answer(), { success: false, error: 'The game is over' });
  assert.equal((await ask('get-game-state', ['demo', '--velm-id', NOVA])).has_active_game, false);

  {
    // A peer conversation's turns are numbered on, whoever speaks: the start's turn, Vega's block
    // relayed through the hub, Nova's next turn, the user's message and its answer, and Nova's last
    // turn, which given again keeps its number.
    const vega = DEMO_PEERS.find((p) => p.name === 'Vega');
    const session = ['--session-id', 'sess-demo-vega', '--local-velm-ids', NOVA, '--remote-connections', JSON.stringify([{ commitment: vega.commitment, name: 'Vega', public_key: null }])];
    const numberOf = (reply) => reply.response.turn_number;
    assert.equal(numberOf(await ask('start-p2p-conversation', ['demo', ...session, '--initial-prompt', 'Hi'])), 1);
    const block = { session_id: 'sess-demo-vega', creator_commitment: 'c-vega', block_number: 2, content: { content: 'Hello Nova' } };
    await ask('inject-p2p-block', ['demo', '--conversation-id', 'conv-demo-vega', ...session, '--block-data', JSON.stringify(block), '--from-commitment', 'c-vega']);
    const nextTurn = () => ask('continue-p2p-conversation', ['demo', '--conversation-id', 'conv-demo-vega', ...session]);
    assert.equal(numberOf(await nextTurn()), 3);
    const joined = await ask('send-p2p-user-message', ['demo', '--conversation-id', 'conv-demo-vega', ...session, '--message', 'Hello from me']);
    assert.deepEqual([joined.user_message.turn_number, joined.velm_response.turn_number], [4, 5]);
    assert.equal(joined.user_message.message, 'Hello from me', 'the user says what was typed');
    const last = await nextTurn();
    assert.deepEqual([numberOf(last), last.response.is_final], [6, true]);
    assert.deepEqual(await nextTurn(), last);
    // A block numbered below the count moves nothing.
    await ask('inject-p2p-block', ['demo', '--conversation-id', 'conv-demo-vega', ...session, '--block-data', JSON.stringify({ ...block, block_number: 4 }), '--from-commitment', 'c-vega']);
    const again = await ask('send-p2p-user-message', ['demo', '--conversation-id', 'conv-demo-vega', ...session, '--message', 'And again']);
    assert.deepEqual([again.user_message.turn_number, again.velm_response.turn_number], [7, 8]);
    assert.equal(again.velm_response.message, 'My owner says: "And again"');
  }
  {
    // Every peer the demo offers speaks for itself: each connection, Deneb's once its introduction
    // is accepted too, is a peer of peers.mjs, which the demo's hub has answer in a session made
    // with it. A new session's id names the peers it was made with (the demo's hub lets only those
    // answer in it); each local turn is the velm's that speaks, to the peer named: its opening, its
    // answer to each of the peer's lines in turn, the last one ending the conversation and given
    // again under its number; the user's message is passed on.
    const offered = [...(await ask('get-connections', ['demo'])).connections];
    await ask('accept-introduction', ['demo', '--relay-id', 'relay-demo-1']);
    offered.push(...(await ask('get-connections', ['demo'])).connections);
    assert.deepEqual([...new Set(offered.map((c) => c.name))].sort(), ['Deneb', 'Rex', 'Vega']);
    for (const c of offered) assert.ok(DEMO_PEERS.some((p) => p.commitment === c.commitment && p.name === c.name), `${c.name} speaks in the demo`);
    const ORION = 'v-orion-2b8e4d10';
    const fill = (text, me, peer) => text.replaceAll('{me}', me).replaceAll('{peer}', peer);
    const said = (turn) => [turn.speaker_id, turn.speaker_name, turn.message];
    for (const peer of DEMO_PEERS) {
      assert.equal(peer.says.length, peer.answers.length, `${peer.name}: an answer to each line`);
      const made = await ask('create-p2p-session', ['demo', ORION, '--local-velm-ids', ORION, '--remote-commitments', peer.commitment, '--topic', '']);
      assert.match(made.session_id, new RegExp(`^sess-demo-\\d+-${peer.commitment}$`));
      const args = ['--session-id', made.session_id, '--local-velm-ids', ORION, '--remote-connections', JSON.stringify([{ commitment: peer.commitment, name: peer.name, public_key: null }])];
      const started = await ask('start-p2p-conversation', ['demo', ...args, '--initial-prompt', 'Hi']);
      assert.deepEqual(said(started.response), [ORION, 'Orion', fill(peer.opening, 'Orion', peer.name)]);
      assert.equal(started.conversation_id, `conv-${made.session_id.slice('sess-'.length)}`);
      const conversation = ['--conversation-id', started.conversation_id, ...args];
      const send = (message) => ask('send-p2p-user-message', ['demo', ...conversation, '--message', message]);
      assert.deepEqual(said((await send('Bring the telescope')).velm_response), [ORION, 'Orion', 'My owner says: "Bring the telescope"']);
      const turns = [];
      for (let i = 0; i <= peer.answers.length; i++) turns.push((await ask('continue-p2p-conversation', ['demo', ...conversation])).response);
      assert.deepEqual(turns.map(said), [...peer.answers, peer.answers.at(-1)].map((a) => [ORION, 'Orion', fill(a, 'Orion', peer.name)]), peer.name);
      assert.deepEqual(turns.map((t) => t.is_final), [...peer.answers.map((_, i) => i === peer.answers.length - 1), true], peer.name);
      assert.deepEqual(turns.map((t) => t.turn_number), [4, 5, 5], `${peer.name}: numbered on, the last given again under its number`);
      for (const t of turns) assert.doesNotMatch(t.message, /[{}]/, `${peer.name}: every mark filled in`);
    }
    // Of the user's own velms only, the turns go round them in the order named, each as itself.
    const LYRA = 'v-lyra-9c0d5e77';
    const own = ['--session-id', 'sess-demo-own', '--local-velm-ids', `${NOVA},${ORION},${LYRA}`, '--remote-connections', '[]'];
    const opened = await ask('start-p2p-conversation', ['demo', ...own, '--initial-prompt', 'Hi']);
    const ownTurns = [opened.response];
    for (let i = 0; i < DEMO_OWN_TALK.turns.length; i++) ownTurns.push((await ask('continue-p2p-conversation', ['demo', '--conversation-id', opened.conversation_id, ...own])).response);
    assert.deepEqual(ownTurns.map(said), [
      [NOVA, 'Nova', fill(DEMO_OWN_TALK.opening, 'Nova', 'Orion and Lyra')],
      [ORION, 'Orion', fill(DEMO_OWN_TALK.turns[0], 'Orion', 'Nova and Lyra')],
      [LYRA, 'Lyra', fill(DEMO_OWN_TALK.turns[1], 'Lyra', 'Nova and Orion')],
      [NOVA, 'Nova', fill(DEMO_OWN_TALK.turns[2], 'Nova', 'Orion and Lyra')],
    ]);
    assert.deepEqual(ownTurns.map((t) => t.is_final), [false, false, false, true]);

    // The demo's hub: each peer answers the turns posted to a session made with it with its own
    // lines, in turn and once each; none answers in a session made with another.
    const services = await startDemoServices();
    try {
      const relayed = [];
      services.hub.send = (sessionId, message) => relayed.push([sessionId, message.block.creator_commitment, message.block.creator_name, message.block.content.content]);
      const post = (sessionId, n) => fetch(`${services.hub.url}/api/v2/conversation/sessions/${encodeURIComponent(sessionId)}/blocks`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ session_id: sessionId, creator_commitment: 'c-orion-8a2e', creator_name: 'Orion', block_type: 'MESSAGE', content: { role: 'assistant', content: `turn ${n}` }, block_number: n }),
      });
      const expected = [];
      for (const [i, peer] of DEMO_PEERS.entries()) {
        const sessionId = `sess-demo-${50 + i}-${peer.commitment}`;
        for (let n = 1; n <= peer.says.length + 1; n++) await post(sessionId, n);
        expected.push(...peer.says.map((text) => [sessionId, peer.commitment, peer.name, text]));
      }
      await post('sess-demo-60', 1);
      // Last, a turn that is answered: the hub answers in the order posted, so whatever it would
      // say to the turns above has come before this answer.
      const last = `sess-demo-61-${DEMO_PEERS[0].commitment}`;
      await post(last, 1);
      expected.push([last, DEMO_PEERS[0].commitment, DEMO_PEERS[0].name, DEMO_PEERS[0].says[0]]);
      const end = Date.now() + 30000;
      while (!relayed.some(([sessionId]) => sessionId === last) && Date.now() < end) await new Promise((ok) => setTimeout(ok, 50));
      assert.deepEqual(relayed, expected);
    } finally {
      await services.close();
    }
  }

  // The games that ended count in Nova's record: two mates by the user, one stalemate, then a
  // resignation of the user's.
  await ask('start-game', ['demo', '--velm-id', NOVA, '--game-type', 'chess', '--opponent-type', 'human', '--velm-color', 'black']);
  assert.deepEqual(await ask('resign-game', ['demo', '--velm-id', NOVA, '--resigning-player', 'human']), { success: true });
  assert.deepEqual(await ask('resign-game', ['demo', '--velm-id', NOVA, '--resigning-player', 'human']), { success: true }, 'an ended game counts once');
  assert.deepEqual((await ask('get-game-stats', ['demo', '--velm-id', NOVA])).stats,
    { elo: 1200, wins: 1, losses: 2, draws: 1, total_games: 4, checkmate_wins: 0, total_xp_earned: 0 });

  // The world is kept in its file: a new backend goes on from it.
  assert.deepEqual(JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8')).velms.map((v) => v.name), ['Nova', 'Orion', 'Vesper', 'Altair', 'Lyra']);
  await addsUp('after the sends, the approval and the sweep');

  {
    // A transfer, finalized: the velm (with its wallet and blocks) is gone from the list, a backup
    // made then holds the others only and its restore skips them all; the success names the
    // recipient. Each prepared transfer spends a coin of its own, neither a mint's nor another's.
    const FRIEND = 'bitcoincash:qpf3yc929gveug5v2d7l5skg904zclqlf553j3sdf4';
    const coin = (p) => JSON.parse(p.wc_transaction).transaction.inputs[0].outpointTransactionHash;
    const mint = await ask('prepare-velm-mint', ['demo', '--name', 'Deneb', '--ai-provider', 'openai', '--ai-model', 'gpt-4o-mini']);
    const prepare = (id) => ask('prepare-transfer-wc', ['demo', id, FRIEND, lookUp(FRIEND).public_key, 'bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks']);
    const [lyra, nova] = [await prepare('v-lyra-9c0d5e77'), await prepare(NOVA)];
    assert.notEqual(lyra.pending_transfer_id, nova.pending_transfer_id);
    assert.equal(new Set([coin(prepared), coin(mint), coin(lyra), coin(nova)]).size, 4, 'four transactions of their own, each mint one');
    const finalize = (p, txid) => line('finalize-transfer-wc', ['demo', p.pending_transfer_id, txid]);
    const TXID = 'f1'.repeat(32);
    assert.deepEqual((await finalize(lyra, TXID)).result, { success: true, recipient_address: FRIEND });
    assert.deepEqual(await names(), ['Nova', 'Orion', 'Vesper', 'Altair']);
    assert.deepEqual((await finalize(lyra, TXID)).result, { success: true, recipient_address: FRIEND }, 'the same finalization again');
    assert.deepEqual((await finalize(lyra, 'f2'.repeat(32))).result, {
      success: false, error: `The transfer ${lyra.pending_transfer_id} was finalized with another transaction`,
    });
    assert.deepEqual((await finalize({ pending_transfer_id: 'pending-none' }, TXID)).result, { success: false, error: 'No transfer is waiting under pending-none' });
    assert.equal((await prepare('v-lyra-9c0d5e77')).error, 'No velm is listed under v-lyra-9c0d5e77');
    // Nova leaves with its wallet and its chain.
    assert.deepEqual((await finalize(nova, 'f3'.repeat(32))).result, { success: true, recipient_address: FRIEND });
    assert.deepEqual(await names(), ['Orion', 'Vesper', 'Altair']);
    assert.equal((await ask('get-wallet-info', ['demo', '--velm-id', NOVA])).success, false);
    assert.equal(JSON.parse(readFileSync(env.FAKE_BACKEND_WORLD, 'utf8')).blocks[NOVA], undefined);
    const after = join(dir, 'backups', 'after-transfer.velm-backup');
    assert.equal((await ask('export-account-backup', ['demo', after], sealing)).velm_count, 3);
    assert.deepEqual(await ask('import-account-backup', ['demo', after], opening), { success: true, imported_count: 0, skipped_count: 3, user_id: 'demo' });
    assert.equal((await ask('export-account-backup-ipfs', ['demo'])).velm_count, 3);
    // A new backend (the next sign-in) lists the same.
    const listed = spawnSync(backend, ['server'], {
      env: { ...process.env, ...env }, input: `${JSON.stringify({ id: 'l1', command: 'list-velms', args: ['demo'] })}\n`, encoding: 'utf8', timeout: 20000,
    });
    const reply = listed.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l)).find((r) => r.id === 'l1');
    assert.deepEqual(reply.result.map((v) => v.name), ['Orion', 'Vesper', 'Altair']);
    assert.ok(readdirSync(join(dir, 'backups')).includes('after-transfer.velm-backup'));
  }
  console.log('fake backend world: ok');
} finally {
  clearTimeout(limit);
  child.kill();
  rmSync(dir, { recursive: true, force: true });
}
