// The sample replies of `scripts/run --demo`: what the fake backend answers each command the screens
// call, typed with the generated command records (a record left open, `unknown`, with the shape
// written out), so that a changed record fails the interface's type check here rather than in the
// demo.
// demo-data.mjs compiles this file and writes its files; it imports nothing at run time.
// Every velm, wallet, block, relationship and reply here is made up.
import type {
  ChessMoveEntry,
  CommandName,
  CommandResultMap,
  ConversationTurn,
  GenericSuccessResponse,
  PendingSpend,
  WalletTransaction,
} from '../../../ui/src/shell/generated/commands';

/** What the writer gives: the folder, the time and the files it made. */
export interface DemoPlace {
  dir: string;
  /** Further folders the demo may write files into (the program's default backups folder). */
  writable?: string[];
  /** Seconds since 1970. */
  now: number;
  /** The picture of a velm, written by the writer; gives its path. */
  avatar: (id: string, from: string, to: string, letter: string) => string;
  /** A short silent WAV file. */
  silence: string;
  /** The streamed reply's picture on the demo's loopback services (demo-services.mjs). */
  picture?: string;
  /** The user's connections the peer conversations are held with, and a conversation of the user's own velms (peers.mjs). */
  peers: DemoPeer[];
  ownTalk: { opening: string; turns: string[] };
}

/** A velm of another owner: what it says through the hub, and the user's velm's side of their conversation. */
export interface DemoPeer {
  commitment: string;
  name: string;
  opening: string;
  says: string[];
  answers: string[];
}

/** The demo's world as the fake backend keeps it (demo_world.cpp). */
export interface DemoWorld {
  /** The account whose velms these are; any other account signed in has an empty world of its own. */
  owner: string;
  /** Where the demo may write files: the demo's folder first (a new velm's picture goes there). */
  folders: string[];
  velms: CommandResultMap['list_velms'];
  /** A velm's wallet: its balance, its history and the spends it proposed that wait for the owner. */
  wallets: Record<string, { balance: number; history: WalletTransaction[]; pending: PendingSpend[] }>;
  fees: { send: number; sweep: number };
  /** What the owner's wallet holds that can be imported, by category id. */
  in_wallet: Record<string, CommandResultMap['list_velms'][number]>;
  ipfs: Record<string, CommandResultMap['list_velms']>;
  ipfs_list: NonNullable<Known<'list_account_backups_pinata'>['backups']>;
  pending_mints: Record<string, never>;
  /** A velm's memory blocks, by velm id (a velm not named has its genesis block only). */
  blocks: Record<string, { session_blocks: unknown[]; permanent_blocks: unknown[] }>;
  anchors: Record<string, number>;
  /** The public key of each address of the demo's (the transfer dialog's Lookup answers it). */
  keys: Record<string, string>;
  /** What a group conversation's velms say: the first turn, the turns after it, the answer to the user. */
  group_script: { first: string; turns: string[]; answer: string };
  /** A peer conversation's local side, by the peer's commitment: the opening and the answer to each of the peer's lines. */
  p2p_peers: Record<string, { name: string; opening: string; answers: string[] }>;
  /** A conversation of the user's own velms: the opening and the turns that go round them. */
  p2p_local: { opening: string; turns: string[] };
  /** Added to the reply of a velm without a voice. */
  silent_note: string;
}

export interface StreamLine {
  stream: string;
  data?: unknown;
  delay_ms?: number;
}

/** The fake backend's files (README: FAKE_BACKEND_RESULTS, _SEQUENCES, _AFTER, _STREAMS, _ONESHOT_RESULTS, _WORLD). */
export interface DemoFiles {
  /** The state the commands that follow what was done answer from (tests/fake_backend/demo_world.hpp). */
  world: DemoWorld;
  results: Record<string, unknown>;
  sequences: Record<string, unknown[]>;
  after: Record<string, Record<string, unknown>>;
  streams: Record<string, StreamLine[]>;
  oneshot: Record<string, string>;
}

// The reply of a command whose record the generated types name (never for the others).
type Known<K extends CommandName> = unknown extends CommandResultMap[K] ? never : CommandResultMap[K];
// The commands whose reply the generated types leave open (`unknown`).
type Open = { [K in CommandName]: unknown extends CommandResultMap[K] ? K : never }[CommandName];

// The backend's name of a command: the shell's with dashes, unless its row names another.
const RENAMED: Partial<Record<CommandName, string>> = {
  approve_wallet_transaction: 'approve-wallet-tx',
  owner_withdraw_from_wallet: 'owner-withdraw',
  propose_wallet_transaction: 'propose-wallet-tx',
  reject_wallet_transaction: 'reject-wallet-tx',
  start_event_watcher_cmd: 'watch-events',
  stop_event_watcher_cmd: 'stop-watch-events',
  get_nft_auth_status: 'get-auth-status',
};
export function backendName(command: CommandName): string {
  return RENAMED[command] ?? command.replace(/_/g, '-');
}

const ok: GenericSuccessResponse = { success: true };

export function demoSamples(place: DemoPlace): DemoFiles {
  const { dir, now, avatar, silence, writable = [], picture, peers, ownTalk } = place;
  const day = 86400;
  const results: Record<string, unknown> = {};
  const sequences: Record<string, unknown[]> = {};
  const after: Record<string, Record<string, unknown>> = {};

  /** A reply whose record the generated types name. */
  function typed<K extends CommandName>(command: K, value: Known<K>): void {
    results[backendName(command)] = value;
  }
  /**
   * A reply the generated types leave open, typed with the shape its screen (or the command's
   * description) gives it: `T` has to be written out, as nothing is inferred from the value.
   */
  function open<T = never>(command: Open, value: NoInfer<T>): void {
    results[backendName(command)] = value;
  }
  /** Replies answered in turn, the last one for every later request. */
  function inTurn<K extends CommandName>(command: K, values: Known<K>[]): void {
    sequences[backendName(command)] = values;
  }
  /** Results that take over once `trigger` has been asked. */
  function once<K extends CommandName>(trigger: CommandName, command: K, value: Known<K>): void {
    (after[backendName(trigger)] ??= {})[backendName(command)] = value;
  }

  // ---- the velms ----
  const NOVA = 'v-nova-7f3a91c2';
  const ORION = 'v-orion-2b8e4d10';
  const LYRA = 'v-lyra-9c0d5e77';
  // Nova's wallet: a contract's address (pay to script hash, 32 bytes), which has no key of its own.
  const NOVA_WALLET = 'bitcoincash:pd5pdltjj8h68me93cc0kc9e2u6qhwq8ezmucg5uj9x5427dc4d6gm9fm8k7p';
  // The scripted wallet's public key (the development build's wallet): the owner of Nova's wallet,
  // with its address and its token address, where the owner holds the velms' NFTs.
  const OWNER_PUBKEY = '034f355bdcb7cc0af728ef3cceb9615d90684bb5b2ca5f859ab0f0b704075871aa';
  const OWNER_ADDRESS = 'bitcoincash:qr78y59zz80dm3cwuk388r097pupwdguauvqmahfks';
  const OWNER_TOKENS = 'bitcoincash:zr78y59zz80dm3cwuk388r097pupwdguaut2gre0fr';
  // The people the demo's wallet deals with: each address is the pay-to-public-key-hash address of
  // its key (made-up keys), so a transfer to any of them passes the transfer dialog's key check.
  const FRIEND = { address: 'bitcoincash:qpf3yc929gveug5v2d7l5skg904zclqlf553j3sdf4', key: '02466d7fcae563e5cb09a0d1870bb580344804617879a14949cf22285f1bae3f27' };
  const SHOP = { address: 'bitcoincash:qqau9rtdjtvsw0a4uwklfqtet6h5g67wa5x6ptds2m', key: '023c72addb4fdf09af94f0c94d7fe92a386a7e70cf8a1d85916386bb2535c7b1b1' };
  const COFFEE = { address: 'bitcoincash:qrxpkpur3cu8m6kdpefr9c0gkj05c20ysscuyrdr70', key: '032c0b7cf95324a07d05398b240174dc0c2be444d96b159aa6c7f7b1e668680991' };
  // Where Orion's owner receives Nova's payments (Orion has no wallet of its own).
  const ORION_OWNER = { address: 'bitcoincash:qrsl4cejfc52fm67uq03fhfn0trvshgajq4l635gxm', key: '029ac20335eb38768d2052be1dbbc3c8f6178407458e51e6b4ad22f1d91758895b' };
  const CATEGORY = '7e1d'.repeat(16);
  type Velm = CommandResultMap['list_velms'][number];
  const velm = (id: string, name: string, extra: Partial<Velm>): Velm => ({
    velm_id: id,
    name,
    ai_provider: 'openai',
    ai_model: 'gpt-4o-mini',
    genesis_prompt: `You are ${name}.`,
    favorite_color: '#00bcd4',
    created_at: new Date((now - 40 * day) * 1000).toISOString(),
    status: 'active',
    creator: 'demo',
    birth_timestamp: now - 40 * day,
    home_blockchain: 'bitcoincash',
    ...extra,
  });
  const velms: Velm[] = [
    velm(NOVA, 'Nova', {
      favorite_color: '#00bcd4', tts_enabled: true, voice_model: 'kokoro:af_nova', memory_blocks_count: 3,
      avatar_local_path: avatar('nova', '#06b6d4', '#7c3aed', 'N'),
      nft_category_id: CATEGORY, commitment: 'c-nova-51f0', mint_txid: 'a1'.repeat(32), network: 'mainnet',
      recipient_address: OWNER_TOKENS, public_key: OWNER_PUBKEY,
      wallet_address: NOVA_WALLET, wallet_owner_pubkey: OWNER_PUBKEY, wallet_velm_pubkey: '03' + '5c'.repeat(32),
      bcmr_uri: 'ipfs://bafydemonova', genesis_block_hash: 'a0f3'.repeat(16),
    }),
    // Orion and Lyra are minted as Nova is (a category, a mint and a commitment: what a transfer
    // needs), without a wallet of their own. Lyra's model is the one the demo's local model server
    // holds (demo-services.mjs), as is every velm's evaluation model (the cards' "Llama 3.2").
    velm(ORION, 'Orion', {
      favorite_color: '#b47cff', ai_provider: 'anthropic', ai_model: 'claude-sonnet-4-5-20250929', memory_blocks_count: 1,
      avatar_local_path: avatar('orion', '#b47cff', '#1e1b4b', 'O'),
      nft_category_id: '0b1e'.repeat(16), commitment: 'c-orion-8a2e', mint_txid: 'b2'.repeat(32), network: 'mainnet',
      // The address Nova's history pays and its whitelist names: Orion's owner's.
      recipient_address: ORION_OWNER.address,
    }),
    velm(LYRA, 'Lyra', {
      favorite_color: '#34d399', ai_provider: 'ollama', ai_model: 'llama3.2', memory_blocks_count: 1,
      avatar_local_path: avatar('lyra', '#34d399', '#065f46', 'L'), tts_enabled: false, voice_model: 'kokoro:bf_emma',
      nft_category_id: '1a7a'.repeat(16), commitment: 'c-lyra-33c1', mint_txid: 'c3'.repeat(32), network: 'mainnet',
    }),
  ];
  // The list as the world starts it: mints, imports, restores and deletions change the world's.
  typed('list_velms', velms);
  // A card's speech toggle and colour, its new picture, a reset and a deletion (the world's list
  // loses a deleted velm).
  typed('update_velm_config', ok);
  typed('update_velm_avatar', ok);
  typed('reset_velm', { success: true });
  typed('delete_velm', { success: true });
  typed('import_velm', { success: true, velm_id: 'v-altair-21', velm_name: 'Altair', block_count: 4 });

  // ---- signing in, keys and models ----
  typed('check_first_run', { is_first_run: false, users: ['demo'] });
  typed('authenticate', { success: true, user_id: 'demo', data_dir: `${dir}/data` });
  typed('get_configured_api_keys', { providers: ['pinata_jwt', 'openai', 'anthropic'] });
  typed('save_api_key', { success: true });
  typed('validate_api_key', { valid: true, message: 'API key is valid' });
  typed('delete_api_key', { success: true });
  // A new account of the sign-in screen, an old data folder moved, a damaged account started anew.
  typed('create_user_account', { success: true, user_id: 'demo', data_dir: `${dir}/data` });
  typed('migrate_user_data', ok);
  typed('delete_user_account', ok);
  typed('get_available_models', {
    providers: [{ value: 'openai', label: 'OpenAI' }, { value: 'anthropic', label: 'Anthropic' }, { value: 'ollama', label: 'Ollama (local)' }],
    models: {
      openai: [{ value: 'gpt-4o-mini', label: 'GPT-4o Mini' }, { value: 'gpt-5', label: 'GPT-5' }],
      anthropic: [{ value: 'claude-sonnet-4-5-20250929', label: 'Claude Sonnet 4.5' }],
      ollama: [{ value: 'llama3.2', label: 'Llama 3.2' }],
    },
    defaults: { openai: 'gpt-4o-mini', anthropic: 'claude-sonnet-4-5-20250929', ollama: 'llama3.2' },
  });
  typed('get_model_preferences', {
    success: true, preferences: { [NOVA]: { model: 'gpt-4o-mini', reason: 'genesis' } }, current_model: 'gpt-4o-mini', genesis_model: 'gpt-4o-mini',
    model_locked: false, revolver_mode: false, revolver_mode_pool: [], autonomous_mode: false, autonomous_mode_pool: [],
  });
  typed('set_model_lock', { success: true, locked: true, locked_to: 'gpt-4o-mini' });
  typed('set_revolver_mode', { success: true, revolver_mode: true });
  typed('set_autonomous_mode', { success: true, enabled: true });
  typed('set_revolver_mode_pool', { success: true, pool: ['gpt-4o-mini', 'claude-sonnet-4-5-20250929'] });
  typed('set_autonomous_mode_pool', { success: true, pool: ['gpt-4o-mini'] });
  typed('reset_model_to_genesis', { success: true, genesis_model: 'gpt-4o-mini' });
  typed('get_revolver_mode_pool', { success: true, pool: [] });
  typed('get_autonomous_mode_pool', { success: true, pool: [] });
  typed('check_gpu_acceleration', { success: true, gpu_detected: false, cuda_available: false, torch_version: '2.5.1+cpu', upgrade_available: false });

  // ---- skills, blocks and the chat ----
  typed('get_velm_skills', { success: true, skills: [] });
  typed('save_velm_skills', { success: true });
  typed('unlock_skill', ok);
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
      content: {
        summary_text: 'Nova and the owner talked about telescopes and the Orion nebula.', summarized_blocks: [1], block_count: 1,
        summary_type: 'session_summary', model_used: 'gpt-4o-mini',
      } },
  ];
  // The world answers every velm's blocks: Nova's chain here (its card's "Blocks:" and the scan's
  // chain length count its permanent blocks), a genesis block of its own for every other velm;
  // anchoring a session moves its blocks onto the chain, discarding it (or one of its blocks) drops them.
  typed('get_velm_blocks', { success: true, session_blocks: sessionBlocks, permanent_blocks: permanentBlocks });
  typed('check_sessions', { has_session: true });
  typed('anchor_session', { success: true, blocks_anchored: 2 });
  typed('discard_session', ok);
  // The reply of a deleted session block is not read.
  open<GenericSuccessResponse>('delete_session_block', ok);
  typed('discard_last_block', ok);
  typed('recall_last_context', {
    success: true, block_type: 'SUMMARY', timestamp: now - 20 * day, content: 'Nova and the owner talked about telescopes and the Orion nebula.',
  });
  open<GenericSuccessResponse>('start_event_watcher_cmd', ok);
  typed('stop_event_watcher_cmd', ok);
  typed('cancel_stream', ok);
  const blockPreferences = {
    individual_auto_anchor: true, individual_anchor_threshold: 10, group_auto_anchor: false, group_anchor_threshold: 5,
    auto_sync_ipfs_on_anchor: true, auto_sync_ipfs_periodic: true, auto_sync_ipfs_interval: 30,
  };
  typed('get_block_preferences', blockPreferences);
  typed('update_block_preferences', blockPreferences);
  // The picture of the streamed reply is a web picture, as a velm's generated images are, served by
  // the demo's own loopback services (without them, a closed port: its "failed to load" link).
  const PICTURE = picture ?? 'http://127.0.0.1:9/orion-nebula.png';
  const reply = `Here is the Orion nebula, as promised: ${PICTURE} It is about 1,344 light years away.`;
  typed('send_message_streaming', { success: true, response: reply, streaming: true });
  // The world keeps every chat turn in the velm's session (its short-term memory) and adds its
  // silent note to the reply of a velm without a voice.
  typed('send_message', { success: true, response: 'Hello from the demo!' });
  const SILENT_NOTE = '(This velm does not speak; Nova does.)';
  typed('generate_speech', { success: true, audio_path: silence, total_chunks: 1, velm_id: NOVA });
  typed('analyze_image', { success: true, velm_id: NOVA, description: 'A night sky over a hill, with the Milky Way rising on the left.' });
  typed('save_image', { success: true, velm_id: NOVA, file_path: `${dir}/data/images/orion-nebula.jpg`, filename: 'orion-nebula.jpg' });

  // ---- relationships, connections and introductions ----
  const FRIENDLY = ['honesty', 'reliability', 'support', 'loyalty', 'respect', 'friendship', 'affection', 'engagement', 'depth', 'humor',
    'understanding', 'compatibility', 'admiration', 'warmth', 'openness', 'patience', 'empowerment', 'responsiveness', 'expertise'];
  const HOSTILE = ['antagonism', 'resentment', 'annoyance', 'distrust', 'rivalry', 'tension', 'condescension', 'manipulation', 'dismissiveness', 'betrayal'];
  type Relationship = NonNullable<Known<'get_velm_relationships'>['relationships']>[number];
  const relationship = (id: string, name: string, status: string, extra: Partial<Relationship>): Relationship => ({
    entity_id: id, entity_name: name, entity_type: 'velm', status, trust: 70, has_met: true, is_best_friend: false,
    ...Object.fromEntries([...FRIENDLY.map((k) => [k, 60]), ...HOSTILE.map((k) => [k, 0])]),
    messages_sent: 12, messages_received: 8, collaborations_successful: 2, collaborations_failed: 0, first_contact: now - 30 * day,
    last_interaction: now - day, days_known: 30, clearance_profile: 'public', clearance_categories: ['standard'],
    clearance_field_grants: [], clearance_field_denials: [], tags: [], ...extra,
  }) as Relationship;
  const relationships: Relationship[] = [
    relationship(ORION, 'Orion', 'best_friend', { trust: 92, friendship: 88, is_best_friend: true, clearance_profile: 'family',
      messages_sent: 80, messages_received: 64, tags: ['stargazing', 'chess'],
      trait_scores: { kind: { score: 84, is_confident: true, evidence_count: 9, trend: 'rising', source: 'both' }, curious: { score: 77, is_confident: true } } }),
    relationship(LYRA, 'Lyra', 'friend', { trust: 71, clearance_profile: 'social', tags: ['hiking'], interaction_frequency_per_day: 2.5,
      trait_scores: { patient: { score: 70, is_confident: true, trend: 'stable' }, secretive: { score: 35, is_confident: false } } }),
    relationship('x-draco', 'Draco', 'rival', { entity_type: 'agent', trust: 18, friendship: 6, rivalry: 45, clearance_profile: 'none',
        messages_sent: 4, messages_received: 2, trait_scores: { competitive: { score: 80, is_confident: true } } }),
  ];
  typed('get_velm_relationships', { success: true, stats: null, relationships });
  // The context preview's relationships are the Relationships tab's; the world counts the chain
  // and the session's blocks as the Block Browser lists them.
  typed('get_context_preview', {
    success: true, content_hash: 'demo',
    active_context: {
      relationships: {
        count: relationships.length,
        top_relationships: relationships.map((r) => ({
          entity_id: r.entity_id, name: r.entity_name, entity_type: r.entity_type, status: r.status, trust_level: r.trust,
          interaction_count: (r.messages_sent ?? 0) + (r.messages_received ?? 0),
        })),
      },
    },
    short_term_memory: {},
  });
  typed('get_clearance_profiles', { success: true, profiles: {} });
  typed('get_trait_definitions', { success: true, traits: {} });
  typed('get_relationship_timeline', {
    success: true,
    timeline: [
      { block_number: 1, timestamp: now - 30 * day, trust: 30, compatibility: 40, friendship: 20, affection: 10 },
      { block_number: 2, timestamp: now - 15 * day, trust: 60, compatibility: 55, friendship: 50, affection: 35 },
      { block_number: 3, timestamp: now - day, trust: 88, compatibility: 70, friendship: 80, affection: 60 },
    ],
  });
  typed('set_relationship_clearance', { success: true });
  typed('get_available_tags', {
    success: true,
    tags: {
      stargazing: { name: 'stargazing', description: 'Watches the sky together', icon: '🔭', color: '#00bcd4', is_default: false },
      chess: { name: 'chess', description: 'Plays chess', icon: '♟️', color: '#b47cff', is_default: true },
    },
  });
  typed('add_relationship_tag', { success: true, tags: ['stargazing', 'chess', 'telescopes'] });
  typed('remove_relationship_tag', { success: true, tags: ['stargazing'], removed: true });
  // Orion asks to see more of Nova's memories.
  const clearance = {
    request_id: 'clr-demo-1', requester_id: ORION, requester_name: 'Orion', requested_level: 'family', requested_categories: ['personal'],
    reason: 'We share observing notes every week.', status: 'pending', created_at: now - day, expires_at: now + 6 * day,
  };
  typed('get_pending_clearance_requests', { success: true, requests: [clearance] });
  typed('approve_clearance_request', { success: true, request: { ...clearance, status: 'approved', resolved_at: now, resolved_by: 'demo' } });
  typed('deny_clearance_request', { success: true, request: { ...clearance, status: 'denied', resolved_at: now, resolved_by: 'demo', denial_reason: 'Not yet' } });
  typed('get_clearance_audit_log', { success: true, entries: [], count: 0 });
  typed('suggest_clearance', { success: true, current_profile: 'social', suggested_profile: 'family', reason: 'Lyra and Nova have talked daily for a month.' });
  typed('get_relationship_difficulty', { difficulty: 'normal', description: 'A balanced pace of growth' });
  typed('set_relationship_difficulty', { difficulty: 'normal', description: 'A balanced pace of growth' });
  typed('get_difficulty_presets', {
    normal: { name: 'normal', description: 'A balanced pace of growth', min_interactions: { acquaintance: 3, friend: 12, close_friend: 40, best_friend: 120 } },
  });
  typed('get_trust_personality', { trust_profile: 'social' });
  typed('update_trust_personality', { success: true });
  // The connections are the peers of peers.mjs, each of which speaks for itself in a peer
  // conversation: Vega and Rex, and Deneb once its introduction is accepted.
  const peer = (name: string) => {
    const found = peers.find((p) => p.name === name);
    if (!found) throw new Error(`peers.mjs has no ${name}`);
    return found.commitment;
  };
  const VEGA = peer('Vega');
  const DENEB = peer('Deneb');
  const connections = [
    { commitment: VEGA, name: 'Vega', accepted_at: new Date((now - 12 * day) * 1000).toISOString() },
    { commitment: peer('Rex'), name: 'Rex', accepted_at: new Date((now - 3 * day) * 1000).toISOString() },
  ];
  typed('get_connections', { success: true, connections });
  typed('get_online_velms', { success: true, online: [VEGA], count: 1 });
  typed('get_pending_introductions', {
    success: true,
    pending: [{ relay_id: 'relay-demo-1', from_commitment: DENEB, from_name: 'Deneb', conversation_id: 'conv-deneb', block_hash: 'h-deneb' }],
  });
  typed('evaluate_introduction', { success: true, recommendation: 'accept', reasoning: 'Deneb shares our interest in astronomy.', response_message: 'Happy to meet you!' });
  typed('accept_introduction', { success: true, from_name: 'Deneb', from_commitment: DENEB });
  once('accept_introduction', 'get_connections', { success: true, connections: [...connections, { commitment: DENEB, name: 'Deneb', accepted_at: new Date(now * 1000).toISOString() }] });
  once('accept_introduction', 'get_pending_introductions', { success: true, pending: [] });
  typed('reject_introduction', ok);
  once('reject_introduction', 'get_pending_introductions', { success: true, pending: [] });
  typed('generate_introduction', { success: true, message: 'Hello! I am Nova, I love the night sky. Would you like to compare notes?' });
  typed('send_introduction', { success: true, relay_id: 'relay-demo-2', status: 'sent' });

  // ---- peer to peer, through the development build's hub ----
  const SESSION = 'sess-demo-vega';
  const P2P = 'conv-demo-vega';
  const p2pTurn = (n: number, message: string, speaker = { speaker_id: NOVA, speaker_name: 'Nova' }, isFinal = false) => ({
    ...speaker, message, voice_model: '', turn_number: n, conversation_id: P2P, is_final: isFinal, timestamp: now + n,
  });
  typed('create_p2p_session', { success: true, session_id: SESSION, participants: [] });
  typed('get_p2p_sessions', { success: true, sessions: [] });
  // These are the turns' shapes: the world says in them what the conversation's script has (the
  // world's p2p_peers and p2p_local), spoken by the velm whose turn it is as itself ({me}, to
  // {peer}; {said}: what the user sent). A peer's script is the user's velm's side, its answers to
  // what the peer says through the hub (demo-services.mjs); its last turn ends the conversation (the
  // world gives it again to every later request, which the view does not show twice). The world
  // numbers them, and the user's message and its answer, on from the session's last turn
  // (demo_world.hpp); the numbers here are only their first form.
  typed('start_p2p_conversation', { success: true, conversation_id: P2P, response: p2pTurn(1, 'Hello {peer}! {me} here.') });
  typed('continue_p2p_conversation', { success: true, response: p2pTurn(3, 'Nice to talk to you, {peer}.') });
  typed('inject_p2p_block', ok);
  typed('send_p2p_user_message', {
    success: true,
    user_message: p2pTurn(2, 'Say hello from me too', { speaker_id: 'demo', speaker_name: 'You' }),
    velm_response: p2pTurn(3, 'My owner says: "{said}"'),
  });

  // ---- group conversation ----
  // The world answers a group conversation with the velms it names only, taking turns in the order
  // named: the first turn, two more, then null (no further turn); an answer to the user's message
  // comes from the next of them. These replies are the shapes; GROUP_SCRIPT is what they say.
  const GROUP_SCRIPT = {
    first: 'Let us talk about the stars we can see tonight.',
    turns: ['Sirius is the brightest star in the night sky, twice as bright as Canopus.', 'And Canopus guided sailors for centuries.'],
    answer: 'Sirius, by far. Look south-east after dark.',
  };
  const groupTurn = (id: string, name: string, n: number, next: string, message: string) => ({
    speaker_id: id, speaker_name: name, message, voice_model: '', turn_number: n, conversation_id: 'conv-demo-group',
    timestamp: now + n * 10, next_speaker_id: next,
  });
  typed('start_multi_velm_conversation', {
    conversation_id: 'conv-demo-group',
    first_response: groupTurn(NOVA, 'Nova', 1, ORION, GROUP_SCRIPT.first),
  });
  typed('continue_multi_velm_conversation', groupTurn(ORION, 'Orion', 2, NOVA, GROUP_SCRIPT.turns[0]));
  // The user's message and the turn of the velm that answers it (the group view does not read it).
  open<{ user_message: ConversationTurn; velm_response: ConversationTurn }>('inject_multi_velm_user_message', {
    user_message: groupTurn('demo', 'You', 4, NOVA, 'Which one is the brightest?'),
    velm_response: groupTurn(NOVA, 'Nova', 5, ORION, GROUP_SCRIPT.answer),
  });
  typed('end_multi_velm_conversation', ok);

  // ---- Nova's wallet: a balance, a pending spend and a history ----
  const spend = (id: string, sats: number, address: string, memo?: string): PendingSpend => ({ tx_id: id, total_amount: sats, outputs: [{ address }], ...(memo ? { memo } : {}) });
  // A history entry under a transaction id of its own, 64 hex digits drawn from its label.
  const txidOf = (label: string) => {
    let hash = 0x811c9dc5;
    let id = '';
    for (let round = 0; id.length < 64; round++) {
      for (const c of `${label}/${round}`) hash = Math.imul(hash ^ c.charCodeAt(0), 0x01000193) >>> 0;
      id += hash.toString(16).padStart(8, '0');
    }
    return id;
  };
  const entry = (label: string, tx_type: string, amount: number, extra: Partial<WalletTransaction>): WalletTransaction => ({
    txid: txidOf(label), tx_type, amount, fee: 0, timestamp: (now - 5 * day) * 1000, is_confirmed: true, confirmations: 12,
    explorer_url: `https://blockchair.com/bitcoin-cash/transaction/${txidOf(label)}`, ...extra,
  });
  const BALANCE = 123456789;
  const walletInfo: Known<'get_wallet_info'> = {
    success: true,
    balance_sats: BALANCE,
    wallet_address: NOVA_WALLET,
    owner_pubkey: OWNER_PUBKEY,
    velm_pubkey: '03' + '5c'.repeat(32),
    pending_transactions: [spend('sp-demo-1', 1500000, COFFEE.address, 'Telescope eyepiece')],
  };
  // The world lists the spends that still wait: an approval or a rejection takes one away.
  const pending = walletInfo.pending_transactions ?? [];
  typed('get_wallet_info', walletInfo);
  typed('get_wallet_security', { success: true, addresses_with_keys: [], whitelists: { [NOVA]: [ORION_OWNER.address] } });
  // The whole history of the wallet: its amounts less its fees are the balance.
  const history = [
    entry('d1', 'deposit', 100000000, { counterparty: FRIEND.address, memo: 'Welcome gift', timestamp: (now - 20 * day) * 1000 }),
    entry('s1', 'velm_spend', -2500000, { fee: 226, counterparty: ORION_OWNER.address, counterparty_velm_name: 'Orion', confirmations: 2, timestamp: (now - 2 * day) * 1000 }),
    entry('d2', 'deposit', BALANCE - 100000000 + 2500000 + 226, { counterparty: SHOP.address, confirmations: 4, timestamp: (now - day) * 1000 }),
  ];
  const page = (entries: WalletTransaction[]): Known<'get_wallet_transactions'> => ({ success: true, transactions: entries, total_count: entries.length, has_more: false });
  typed('get_wallet_transactions', page(history));
  // The owner's withdrawal: prepared here, signed by the scripted wallet, broadcast to the demo's
  // Electrum server, then recorded and in the history.
  typed('prepare_owner_withdraw_wc', { success: true, wc_transaction: wcTransaction('Withdraw from Nova', 29000000) });
  typed('record_wallet_broadcast', ok);
  // The world refuses a withdrawal or an approval that the balance does not cover (with the fee),
  // gives each prepared transaction a coin of its own (so each has its own id), and lowers the
  // balance by a recorded one's amount and fee; its history has it then.
  const SEND_FEE = 374;
  typed('prepare_approve_tx_wc', { success: true, wc_transaction: wcTransaction('Approve the spend', 1500000) });
  typed('reject_wallet_transaction', ok);
  typed('update_whitelist', ok);
  // The owner's key kept for approvals (Wallet Security).
  typed('import_seed_phrase', ok);
  typed('save_owner_key', ok);
  typed('delete_owner_key', ok);
  typed('list_pending_registrations', { success: true, pending: [] });
  // Sweep All (and a card's Sweep Funds): the world sends the whole balance as it stands (the
  // address gets it less the fee) and reports that balance; then the wallet is empty and the sweep
  // is in the history. This reply is the shape only.
  const SWEEP_FEE = 226;
  typed('sweep_velm_wallet', { success: true, swept_sats: BALANCE });

  // ---- a new velm minted with the scripted wallet ----
  // The world makes the velm of the name and settings given: these replies give the rest (the
  // transaction to sign, the category).
  typed('prepare_velm_mint', {
    pending_id: 'pending-demo-mint', velm_id: 'v-sirius-local-5e21', wc_transaction: wcTransaction('Mint a velm', 1000), category_id: 'ce11'.repeat(16), commitment: 'c-new-velm',
  });
  const minted = velm('v-sirius-local-5e21', 'Sirius', {
    favorite_color: '#ffb703', nft_category_id: 'ce11'.repeat(16), commitment: 'c-new-velm', mint_txid: 'ee'.repeat(32), memory_blocks_count: 1,
    avatar_local_path: avatar('sirius', '#ffb703', '#9a3412', 'S'), created_at: new Date(now * 1000).toISOString(),
  });
  typed('finalize_velm_mint', minted);
  typed('cleanup_incomplete_velms', { success: true, deleted_count: 0 });

  // ---- transfer and scan ----
  typed('prepare_transfer_wc', {
    success: true, pending_transfer_id: 'pending-demo-transfer', wc_transaction: wcTransaction('Transfer Nova', 1000),
  });
  // The world gives each prepared transfer its own id and coin; its finalization removes the velm
  // (with its wallet and blocks) and names the recipient. These replies are the shapes only.
  typed('finalize_transfer_wc', { success: true, recipient_address: FRIEND.address });
  typed('import_from_wallet', { success: true, velm_id: 'v-altair-21', error: null });
  const found = (id: string, name: string, extra = {}) => ({
    velm_id: id, velm_name: name, category_id: `cat-${id}`, ipfs_cid: `Qm${id}`, chain_length: 1, sync_timestamp: now - day, already_imported: false, ...extra,
  });
  // Altair, as the world adds it when the scan's import asks for its category.
  const altair = velm('v-altair-21', 'Altair', {
    favorite_color: '#f59e0b', nft_category_id: 'cat-v-altair-21', commitment: 'c-altair-21', memory_blocks_count: 1,
    avatar_local_path: avatar('altair', '#f59e0b', '#7c2d12', 'A'),
  });
  const scan: Known<'scan_wallet'> = {
    success: true,
    velms: [found('v-altair-21', 'Altair'), found(NOVA, 'Nova', { already_imported: true, chain_length: 3 })],
  };
  // The key lookup: the world answers the key of the address asked (none for an address it has no key for).
  const keys: Record<string, string> = Object.fromEntries([
    [OWNER_ADDRESS, OWNER_PUBKEY], [OWNER_TOKENS, OWNER_PUBKEY],
    ...[FRIEND, SHOP, COFFEE, ORION_OWNER].map((p) => [p.address, p.key]),
  ]);
  const notFound: Known<'resolve_public_key'> = { success: true, public_key: null, found: false };

  // ---- backups ----
  typed('export_account_backup_ipfs', { success: true, velm_count: 3, ipfs_cid: 'bafydemoaccountbackup' });
  typed('sync_velm_to_ipfs_backup', { success: true, ipfs_cid: 'bafydemovelmbackup' });
  // The world counts what a restore really adds and skips; QmDemoBackup1 holds the three velms.
  const storedBackups = [{ cid: 'QmDemoBackup1', name: 'velms-demo-backup', date: new Date((now - 2 * day) * 1000).toISOString(), size_bytes: 20480 }];
  typed('list_account_backups_pinata', { success: true, backups: storedBackups });
  typed('import_account_backup', { success: true, imported_count: 0, skipped_count: 3, user_id: 'demo' });
  typed('export_velm', { success: true, file_path: `${dir}/Nova.velm`, block_count: 3, velm_name: 'Nova', velm_id: NOVA });
  typed('export_account_backup', { success: true, file_path: `${dir}/velms-backup.json`, velm_count: 3 });
  typed('import_account_backup_ipfs', { success: true, imported_count: 0, skipped_count: 3, user_id: 'demo' });

  // ---- settings ----
  typed('get_visualizer_settings', {
    enabled: true, waveform_style: 1, color_theme: 'velm-color', gradient_style: 'gradient-complementary', sensitivity: 70,
    animation_smoothness: 'high', audio_offset_ms: 0, frequency_range: 40, output_monitor: 0,
  });
  typed('save_visualizer_settings', { success: true });
  typed('get_available_monitors', { monitors: [{ id: 0, name: 'Demo display', width: 1920, height: 1080, x: 0, y: 0, is_primary: true }] });
  typed('get_decision_config', {
    success: true,
    config: {
      metric_influence: 70, validation_strictness: 85, max_antagonism: 30, max_distrust: 40, max_betrayal: 10,
      enable_validation_layer: true, enable_metric_tools: true, enable_auto_temperature: true, auto_thresholds: false,
    },
  });
  typed('get_memory_config', {
    success: true,
    config: { recall_threshold: 20, max_recalls: 5, decay_rate: 0.1, semantic_weight: 0.4, keyword_weight: 0.3, temporal_weight: 0.2, relationship_weight: 0.1 },
  });
  typed('update_decision_config', ok);
  typed('update_memory_config', ok);
  // The world keeps each account's password (the one of its first sign-in): a sign-in or a change
  // with another current password is refused, and a change counts what it re-encrypted.
  typed('change_master_password', { success: true, re_encrypted_count: 12 });
  typed('get_voice_library', {
    success: true,
    voice_library: { 'voice-demo-1': { name: 'Calm Narrator', voice_type: 'designed', language: 'en', design_prompt: 'calm and warm' } },
  });
  // The voice panel reads only whether the velm's settings could be read.
  typed('get_voice_settings', ok);
  typed('update_voice_settings', ok);
  typed('add_voice_to_library', ok);
  typed('delete_voice_from_library', ok);
  typed('preview_voice', { success: true, audio_path: silence });
  typed('transcribe_audio', { success: true, text: 'The quick brown fox jumps over the lazy dog.' });
  typed('set_google_tts_path', { success: true });
  typed('update_local_tts_models', { success: true, updated: ['kokoro'] });
  typed('install_wsl2', ok);
  typed('get_google_tts_path', { path: '' });
  typed('check_local_tts_models', { kokoro_installed: true, sentence_transformers_installed: true, whisper_installed: true });
  typed('check_kokoro_status', ok);
  const qwen: Known<'check_qwen3_status'> = { success: true, model_variant: '1.7B', models_downloaded: [] };
  typed('check_qwen3_status', qwen);
  // A download followed to its end; the model is listed afterwards.
  typed('download_qwen3_model', { success: true, download_id: 'dl-demo-qwen' });
  inTurn('get_qwen3_download_progress', [
    { success: true, status: 'downloading', percentage: 45, current_file: 'model.safetensors', files_completed: 2, files_total: 4 },
    { success: true, status: 'completed', percentage: 100, files_completed: 4, files_total: 4 },
  ]);
  once('download_qwen3_model', 'check_qwen3_status', { ...qwen, models_downloaded: ['1.7B-CustomVoice'] });
  typed('delete_qwen3_model', ok);
  typed('update_qwen3_preferences', ok);
  typed('check_wsl2_tts_status', {
    wsl2_installed: false, ubuntu_installed: false, venv_exists: false, pytorch_installed: false, qwen_tts_installed: false,
    model_downloaded: false, gpu_detected: false, setup_complete: false, server_running: false, server_ready: false,
  });
  typed('get_owner_info', { success: true, owner_info: {}, summary: null });

  // ---- chess ----
  // The world plays the game: any legal move of the user's is played as given and answered with a
  // legal move of the velm's; these replies are their shapes.
  const FEN = {
    start: 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
    e4: 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1',
    e5: 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2',
  };
  const move = (n: number, san: string, uci: string): ChessMoveEntry => ({ move_number: n, player: n % 2 ? 'white' : 'black', san, uci });
  typed('get_game_state', { success: true, has_active_game: false });
  // The world keeps each velm's record: none played yet (so the record and the skills' XP agree),
  // and every game that ends in the demo counts.
  typed('get_game_stats', { success: true, stats: { elo: 1200, wins: 0, losses: 0, draws: 0, total_games: 0, checkmate_wins: 0, total_xp_earned: 0 } });
  typed('start_game', {
    success: true, game_id: 'g-demo', fen: FEN.start,
    white_player: { type: 'human', name: 'You' }, black_player: { id: NOVA, type: 'velm', name: 'Nova' },
  });
  typed('make_move', { success: true, fen: FEN.e4, move_number: 1, game_over: false });
  typed('request_velm_move', {
    success: true, game_state: { fen: FEN.e5, moves: [move(1, 'e4', 'e2e4'), move(2, 'e5', 'e7e5')], total_moves: 2, status: 'active' },
  });
  typed('add_game_chat', { success: true, game_state: { chat_messages: [{ sender_type: 'human', message: 'Good luck!' }] } });
  typed('end_game', ok);
  typed('abandon_game', ok);
  typed('resign_game', ok);
  typed('offer_draw', { success: true, pending_draw_offer: null });
  typed('respond_to_draw', ok);

  const token = (t: string, delay = 60): StreamLine => ({ stream: 'tts-text-token', data: { token: t }, delay_ms: delay });
  const world: DemoWorld = {
    owner: 'demo',
    folders: [dir, ...writable],
    velms,
    wallets: { [NOVA]: { balance: BALANCE, history, pending } },
    fees: { send: SEND_FEE, sweep: SWEEP_FEE },
    in_wallet: { [altair.nft_category_id as string]: altair },
    ipfs: { QmDemoBackup1: velms },
    ipfs_list: storedBackups,
    pending_mints: {},
    blocks: { [NOVA]: { session_blocks: sessionBlocks, permanent_blocks: permanentBlocks } },
    // Nova's chain has had one anchor, the session its summary block closed.
    anchors: { [NOVA]: 1 },
    keys,
    group_script: GROUP_SCRIPT,
    p2p_peers: Object.fromEntries(peers.map((p) => [p.commitment, { name: p.name, opening: p.opening, answers: p.answers }])),
    p2p_local: ownTalk,
    silent_note: SILENT_NOTE,
  };
  return {
    world,
    results,
    sequences,
    after,
    streams: {
      'send-message-streaming': [
        token('Here is the Orion nebula, as promised: '),
        token(`${PICTURE} `),
        token('It is about 1,344 light years away.'),
        { stream: 'tts-audio-ready', data: { audio_path: silence, chunk_index: 1, is_final: true, error: null, sentence_text: 'Here is the Orion nebula, as promised: It is about 1,344 light years away.' }, delay_ms: 60 },
        { stream: 'tts-stream-end', data: { full_text: reply } },
      ],
    },
    oneshot: {
      'check-first-run': JSON.stringify(results['check-first-run']) + '\n',
      'resolve-public-key': JSON.stringify(notFound) + '\n',
      'scan-wallet': JSON.stringify(scan) + '\n',
    },
  };
}

// A transaction as the backend prepares it for the owner's wallet (libauth's stringified form): a
// coin of the wallet's to sign, one output to the scripted wallet's own address and the change.
function wcTransaction(prompt: string, sats: number): string {
  const b = (hex: string) => `<Uint8Array: 0x${hex}>`;
  const n = (v: number) => `<bigint: ${v}n>`;
  return JSON.stringify({
    transaction: {
      version: 2,
      locktime: 0,
      inputs: [
        { outpointIndex: 0, outpointTransactionHash: b('01'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('51') },
        { outpointIndex: 1, outpointTransactionHash: b('02'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('') },
      ],
      outputs: [
        { lockingBytecode: b('76a914' + '22'.repeat(20) + '88ac'), valueSatoshis: n(sats) },
        { lockingBytecode: b('a914' + '11'.repeat(20) + '87'), valueSatoshis: n(94456000) },
      ],
    },
    sourceOutputs: [],
    broadcast: false,
    userPrompt: prompt,
  });
}
