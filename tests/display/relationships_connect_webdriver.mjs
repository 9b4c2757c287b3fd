// The Relationships tab's three views and the relationship settings in the real program, through
// the harness (harness.mjs):
//   node relationships_connect_webdriver.mjs <WebKitWebDriver> <velms> <fake backend> <screenshot folder>
// Signed in with one minted velm: the grid (a relationship to the velm itself left out, one card
// for a velm named by id and by commitment), a graph node opening its card, the connect view with
// its connections, a pending introduction evaluated by the velm and accepted with the right ids,
// the Discover list, a velm pending minting (the NFT notice, its connections and the online velms
// still fetched), then the Relationship Difficulty and Trust Personality sections of the settings
// tab. The header's online state and the connection rows' agree.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { adaProgram, relationship, runScenario, velm } from './harness.mjs';

const [driverExe, velmsExe, fakeBackend, shots] = process.argv.slice(2);

// The connect view's relationships: a little less trust and history than the harness's.
const rel = (id, name, status, extra = {}) =>
  relationship(id, name, status, { trust: 60, messages_sent: 5, messages_received: 5, collaborations_successful: 1, ...extra }, { score: 55 });

const CAT = 'ab'.repeat(32);
const relationships = [
  rel('v-nova', 'Nova', 'friend'), // the velm itself: never shown
  rel('v-orion', 'Orion', 'friend', { trust: 40 }),
  rel('c-orion', 'Orion', 'close_friend', { trust: 80 }), // the same local velm by commitment: this one wins
  rel('v-lyra-00002', 'Lyra', 'acquaintance'),
  rel('ada', 'Ada', 'owner', { entity_type: 'human', trust: 100 }),
];

const options = adaProgram({
  driverExe,
  velmsExe,
  fakeBackend,
  results: {
    'list-velms': [
      velm('v-nova', 'Nova', { favorite_color: '#4A90E2', commitment: 'c-nova', nft_category_id: CAT }),
      velm('v-orion', 'Orion', { favorite_color: '#ff69b4', commitment: 'c-orion', nft_category_id: CAT }),
      velm('v-pend', 'Pend', { favorite_color: '#22c55e', nft_category_id: 'pending_minting' }),
    ],
    'get-velm-relationships': { success: true, relationships, stats: null },
    'get-clearance-profiles': { success: true, profiles: {} },
    'get-trait-definitions': { success: true, traits: {} },
    'get-relationship-timeline': { success: true, timeline: [] },
    'get-connections': { success: true, connections: [{ commitment: 'c-vega-0123456789abcdef', name: 'Vega', accepted_at: '2025-03-01T10:00:00Z' }] },
    'get-pending-introductions': {
      success: true,
      pending: [{ relay_id: 'relay-77', from_commitment: 'c-deneb-0123456789abcdef', from_name: 'Deneb', conversation_id: 'conv-1', block_hash: 'h1' }],
    },
    'get-online-velms': { success: true, online: ['c-vega-0123456789abcdef'], count: 1 },
    'evaluate-introduction': { success: true, recommendation: 'accept', reasoning: 'Deneb shares our interest in astronomy.', response_message: 'Happy to meet you!' },
    'accept-introduction': { success: true, from_name: 'Deneb', from_commitment: 'c-deneb-0123456789abcdef' },
    'get-relationship-difficulty': { difficulty: 'normal', description: 'A balanced pace of growth' },
    'get-difficulty-presets': {
      normal: { name: 'normal', description: 'A balanced pace of growth', min_interactions: { acquaintance: 3, friend: 12, close_friend: 40, best_friend: 120 } },
    },
    'get-trust-personality': { trust_profile: 'social' },
  },
});

await runScenario('relationships views', options, async (program) => {
  await program.signIn('ada', 'secret');
  await program.waitForText('VELMS (3 loaded)');
  await program.openTab('Relationships');
  await program.click('.roster [data-velm-id="v-nova"]');
  await program.waitForText('💕 Close Friends (1)', 20000);

  // Grid: the velm itself left out, Orion once (the larger total), the owner's card.
  const text = await program.text();
  for (const line of ['👑 Owner (1)', '💕 Close Friends (1)', '👋 Acquaintances (1)']) assert.ok(text.includes(line), line);
  assert.ok(!text.includes('💚 Friends'), 'no Friends group: the velm itself and the weaker Orion are left out');
  assert.equal(await program.read('.rel-count'), '3');
  // The grid's header shows the network's true state before the Connect view was ever opened.
  await program.until('the grid header online', () => program.run("return document.querySelector('.rel-live').innerText.trim();").then((t) => t === 'Online'), 15000);
  await program.painted();
  program.screenshot(join(shots, 'relationships_grid.png'));

  // Network: a node click opens exactly that card in the grid.
  await program.clickButton('🌐 Network');
  await program.until('the graph nodes', () => program.count('.react-flow__node').then((n) => n === 4), 20000);
  await program.painted();
  program.screenshot(join(shots, 'relationships_network_view.png'));
  await program.click(".react-flow__node[data-id='v-lyra-00002']");
  await program.waitForText('Show Detailed Metrics', 10000);
  assert.equal(await program.count('.rel-card-body'), 1);
  // A click moves no node: nothing is stored as a dragged layout.
  assert.equal(await program.run("return localStorage.getItem('network-view-v-nova-positions');"), null, 'no positions stored by a click');

  // Connect: connections with the online state, the pending introduction evaluated and accepted.
  await program.clickButton('🔗 Connect');
  await program.waitForText('Connections (1)', 10000);
  await program.waitForText('Connected ');
  assert.equal(await program.read('.rel-connect-side .rel-online'), 'Online');
  // The header says what the rows say: the network answers.
  await program.until('the header online', () => program.run("return document.querySelector('.rel-live').innerText.trim();").then((t) => t === 'Online'));
  await program.painted();
  program.screenshot(join(shots, 'relationships_connections.png'));
  await program.clickButton('Pending (1)');
  await program.clickButton('Ask AI');
  await program.waitForText('AI: Accept', 10000);
  await program.clickButton('Show AI analysis');
  await program.waitForText('Suggested response: "Happy to meet you!"');
  await program.painted();
  program.screenshot(join(shots, 'relationships_pending.png'));
  await program.clickButton('Accept');
  const accepted = await program.until('the accept-introduction request', () => {
    const found = program.backendLog().filter((l) => l.command === 'accept-introduction');
    return found.length > 0 && found;
  }, 10000);
  assert.deepEqual(accepted[0].args.slice(0, 3), ['ada', 'v-nova', 'relay-77']);
  await program.until('the connections fetched again', () => program.backendLog().filter((l) => l.command === 'get-connections').length === 2, 10000);

  // Discover: this build names no registry; the list says so, not that nothing matched.
  await program.clickButton('Discover');
  await program.waitForText('No Velm registry is set, so there are no Velms to discover.', 20000);
  assert.equal(await program.run("return document.body.innerText.includes('No Velms found matching your criteria');"), false);
  program.screenshot(join(shots, 'relationships_discover_no_registry.png'));

  // A velm pending minting: the NFT notice, and its connections and the online velms still fetched.
  const fetched = (command) => program.backendLog().filter((l) => l.command === command);
  const [connectionsBefore, onlineBefore] = [fetched('get-connections').length, fetched('get-online-velms').length];
  await program.click('.roster [data-velm-id="v-pend"]');
  await program.waitForText('NFT Required', 10000);
  await program.waitForText('Pend must be minted as an NFT before connecting with other Velms.');
  await program.until('the connections of Pend fetched', () => fetched('get-connections').slice(connectionsBefore).some((l) => l.args.includes('v-pend')), 10000);
  await program.until('the online velms fetched', () => fetched('get-online-velms').length > onlineBefore, 10000);
  assert.ok(!fetched('get-pending-introductions').some((l) => l.args.includes('v-pend')), 'no pending list without the NFT');
  await program.painted();
  program.screenshot(join(shots, 'relationships_pending_minting.png'));

  // Settings: the two relationship sections with what the backend reports.
  await program.openTab('Settings');
  await program.click('[data-section="relationshipDifficulty"] .settings-section-head');
  await program.waitForText('Current: NORMAL', 10000);
  await program.waitForText('Best Friend: 120');
  await program.click('[data-section="trustPersonality"] .settings-section-head');
  await program.waitForText('This Velm values good communication and quick responses in building trust.', 10000);
  assert.equal(await program.run("return document.querySelector('[data-testid=trust-section] select').selectedOptions[0].text;"), 'Nova (v-nova)');
  await program.painted();
  program.screenshot(join(shots, 'relationships_settings.png'));
});
