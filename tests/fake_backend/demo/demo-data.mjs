// Writes the sample data of `scripts/run --demo` into a folder: the fake backend's scripted replies
// (results.json) and streams (streams.json), the velms' avatars and a short silence for speech.
//   node demo-data.mjs <folder>
// Every velm, block, relationship and reply here is made up.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
if (!dir) throw new Error('usage: node demo-data.mjs <folder>');
mkdirSync(join(dir, 'avatars'), { recursive: true });

const now = Math.floor(Date.now() / 1000);
const day = 86400;

function avatar(id, from, to, letter) {
  const path = join(dir, 'avatars', `${id}.svg`);
  writeFileSync(
    path,
    `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>
  <rect width="256" height="256" fill="url(#g)"/>
  <circle cx="128" cy="104" r="52" fill="#ffffff33"/>
  <text x="128" y="214" font-family="sans-serif" font-size="64" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text>
</svg>
`,
  );
  return path;
}

const velm = (id, name, extra) => ({
  velm_id: id,
  name,
  ai_provider: 'openai',
  ai_model: 'gpt-4o-mini',
  genesis_prompt: `You are ${name}.`,
  created_at: new Date((now - 40 * day) * 1000).toISOString(),
  status: 'active',
  creator: 'demo',
  home_blockchain: 'bitcoincash',
  ...extra,
});

const velms = [
  velm('v-nova-7f3a91c2', 'Nova', {
    favorite_color: '#00bcd4', tts_enabled: true, voice_model: 'kokoro:af_nova', memory_blocks_count: 1204,
    avatar_local_path: avatar('nova', '#06b6d4', '#7c3aed', 'N'),
  }),
  velm('v-orion-2b8e4d10', 'Orion', {
    favorite_color: '#b47cff', ai_provider: 'anthropic', ai_model: 'claude-sonnet-4-5-20250929', memory_blocks_count: 312,
    avatar_local_path: avatar('orion', '#b47cff', '#1e1b4b', 'O'),
  }),
  velm('v-lyra-9c0d5e77', 'Lyra', {
    favorite_color: '#34d399', ai_provider: 'ollama', ai_model: 'llama3.2', memory_blocks_count: 58,
    avatar_local_path: avatar('lyra', '#34d399', '#065f46', 'L'),
  }),
];

const sessionBlocks = [
  { block_number: -1, block_type: 'MESSAGE', timestamp: now - 600, content: { user_message: 'Good morning, Nova!', velm_response: 'Good morning! The sky was clear last night.' } },
  { block_number: -2, block_type: 'ACTION', timestamp: now - 300,
    content: { action_type: 'web_search', status: 'completed', parameters: { query: 'nebula pictures' }, result: { result: 'Three galleries found' } } },
];
const permanentBlocks = [
  { block_number: 0, block_type: 'GENESIS', timestamp: now - 40 * day, block_hash: 'a0f3', content: { velm_name: 'Nova', ai_provider: 'openai', ai_model: 'gpt-4o-mini' } },
  { block_number: 1, block_type: 'MESSAGE', timestamp: now - 39 * day, block_hash: 'b1c4', previous_hash: 'a0f3', model_used: 'gpt-4o-mini',
    input_tokens: 820, output_tokens: 240, total_tokens: 1060, content: { user_message: 'Who are you?', velm_response: 'I am Nova, a curious explorer of the stars.' } },
  { block_number: 2, block_type: 'SUMMARY', timestamp: now - 20 * day, block_hash: 'c2d5', previous_hash: 'b1c4',
    content: { summary_text: 'Nova and the owner talked about telescopes and the Orion nebula.', summarized_blocks: [1] } },
];

const FRIENDLY = ['honesty', 'reliability', 'support', 'loyalty', 'respect', 'friendship', 'affection', 'engagement', 'depth', 'humor',
  'understanding', 'compatibility', 'admiration', 'warmth', 'openness', 'patience', 'empowerment', 'responsiveness', 'expertise'];
const HOSTILE = ['antagonism', 'resentment', 'annoyance', 'distrust', 'rivalry', 'tension', 'condescension', 'manipulation', 'dismissiveness', 'betrayal'];
function relationship(id, name, status, extra) {
  const scores = Object.fromEntries([...FRIENDLY.map((k) => [k, 60]), ...HOSTILE.map((k) => [k, 0])]);
  return {
    entity_id: id, entity_name: name, entity_type: 'velm', status, trust: 70, has_met: true, is_best_friend: false, ...scores,
    messages_sent: 12, messages_received: 8, collaborations_successful: 2, collaborations_failed: 0, first_contact: now - 30 * day,
    last_interaction: now - day, days_known: 30, clearance_profile: 'public', clearance_categories: ['standard'],
    clearance_field_grants: [], clearance_field_denials: [], tags: [], ...extra,
  };
}
const relationships = [
  relationship('v-orion-2b8e4d10', 'Orion', 'best_friend', { trust: 92, friendship: 88, is_best_friend: true, clearance_profile: 'family',
    messages_sent: 80, messages_received: 64, tags: ['stargazing', 'chess'],
    trait_scores: { kind: { score: 84, is_confident: true, evidence_count: 9, trend: 'rising', source: 'both' }, curious: { score: 77, is_confident: true } } }),
  relationship('v-lyra-9c0d5e77', 'Lyra', 'friend', { trust: 71, clearance_profile: 'social', tags: ['hiking'], interaction_frequency_per_day: 2.5,
    trait_scores: { patient: { score: 70, is_confident: true, trend: 'stable' }, secretive: { score: 35, is_confident: false } } }),
  relationship('x-draco', 'Draco', 'rival', { entity_type: 'agent', trust: 18, friendship: 6, rivalry: 45, clearance_profile: 'none',
    messages_sent: 4, messages_received: 2, trait_scores: { competitive: { score: 80, is_confident: true } } }),
];

const silence = join(dir, 'silence.wav');
{
  const bytes = 16000; // one second, 8 kHz, 16 bits, mono
  const b = Buffer.alloc(44 + bytes);
  b.write('RIFF', 0); b.writeUInt32LE(36 + bytes, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24); b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(bytes, 40);
  writeFileSync(silence, b);
}

// The picture of the streamed reply is a web picture, as a velm's generated images are: it shows
// when the machine is online (else its "failed to load" link).
const PICTURE = 'https://upload.wikimedia.org/wikipedia/commons/thumb/f/f3/Orion_Nebula_-_Hubble_2006_mosaic_18000.jpg/640px-Orion_Nebula_-_Hubble_2006_mosaic_18000.jpg';
const reply = `Here is the Orion nebula, as promised: ${PICTURE} It is about 1,344 light years away.`;

const results = {
  'check-first-run': { is_first_run: false, users: ['demo'] },
  authenticate: { success: true, user_id: 'demo', data_dir: join(dir, 'data') },
  'list-velms': velms,
  'get-configured-api-keys': { success: true, providers: ['pinata_jwt', 'openai'] },
  'get-available-models': { providers: [], models: {}, defaults: {} },
  'get-velm-skills': { success: true, skills: [] },
  'save-velm-skills': { success: true },
  'get-velm-blocks': { success: true, session_blocks: sessionBlocks, permanent_blocks: permanentBlocks },
  'check-sessions': { has_session: true },
  'anchor-session': { success: true, blocks_anchored: 2 },
  'discard-session': { success: true },
  'get-context-preview': { success: true, content_hash: 'demo', active_context: {}, short_term_memory: {} },
  'watch-events': { success: true },
  'cancel-stream': { success: true },
  'get-velm-relationships': { success: true, relationships, stats: null },
  'get-clearance-profiles': { success: true, profiles: {} },
  'get-trait-definitions': { success: true, traits: {} },
  'get-relationship-timeline': {
    success: true,
    timeline: [
      { block_number: 1, timestamp: now - 30 * day, trust: 30, compatibility: 40, friendship: 20, affection: 10 },
      { block_number: 2, timestamp: now - 15 * day, trust: 60, compatibility: 55, friendship: 50, affection: 35 },
      { block_number: 3, timestamp: now - day, trust: 88, compatibility: 70, friendship: 80, affection: 60 },
    ],
  },
  'send-message-streaming': { success: true, response: reply, streaming: true },
  'send-message': { success: true, response: 'Hello from the demo! (This velm does not speak; Nova does.)' },
};

const token = (t, delay = 60) => ({ stream: 'tts-text-token', data: { token: t }, delay_ms: delay });
const streams = {
  'send-message-streaming': [
    token('Here is the Orion nebula, as promised: '),
    token(`${PICTURE} `),
    token('It is about 1,344 light years away.'),
    { stream: 'tts-audio-ready', data: { audio_path: silence, chunk_index: 1, is_final: true, error: null, sentence_text: 'Here is the Orion nebula, as promised: It is about 1,344 light years away.' }, delay_ms: 60 },
    { stream: 'tts-stream-end', data: { full_text: reply } },
  ],
};

writeFileSync(join(dir, 'results.json'), JSON.stringify(results, null, 1));
writeFileSync(join(dir, 'streams.json'), JSON.stringify(streams, null, 1));
console.log(`==> demo data in ${dir}`);
