// What the chat shows of a velm's tool uses: the names and phrases of the tools, the one-line
// summaries of a use's input and result, the entries read from the velm's blocks, and where each
// use's card goes among the messages.
import { capitalise } from '../common/modelNames';
import type { MemoryBlock, VelmBlocksResponse } from '../shell/generated/commands';
import type { ChatMessage } from './ChatStore';

/** The tools the velms know, in their table's order. */
export const TOOL_NAMES = [
  'web_search', 'generate_image', 'browse_url', 'memory_search', 'list_files', 'read_file', 'write_file',
  'run_command', 'calculate', 'get_system_state', 'update_system_state', 'switch_model', 'describe_my_avatar',
  'think_step_by_step', 'self_critique', 'explore_alternatives', 'get_relationship_context',
  'recall_relationship_history', 'analyze_interaction_patterns', 'get_relationship_timeline', 'read_emotional_state',
  'track_emotional_patterns', 'detect_mood_shift', 'adapt_communication_style', 'match_communication_style',
  'calibrate_tone', 'steelman', 'devils_advocate', 'spot_fallacy', 'assess_trust_level',
  'detect_social_manipulation', 'evaluate_request', 'develop_code', 'run_tests', 'write_unit_test',
  'measure_coverage', 'debug_code', 'analyze_error', 'find_root_cause', 'benchmark_code', 'analyze_complexity',
  'tune_performance', 'security_scan', 'find_exploit', 'reverse_engineer', 'pen_test', 'review_code',
  'refactor_code', 'git_operation', 'generate_docs', 'refine_composition', 'apply_color_theory', 'compose_text',
  'craft_prose', 'write_poetry', 'compose_music', 'create_melody', 'design_harmony', 'craft_narrative',
  'develop_plot', 'design_character', 'build_world', 'change_favorite_color', 'change_voice', 'define_personality',
  'set_aspirations', 'store_knowledge', 'recall', 'store_fact', 'tag_memory', 'synthesize_knowledge',
  'create_summary', 'keyword_search', 'semantic_search', 'record_skill', 'add_tags', 'link_memories',
  'find_patterns', 'generate_insight', 'write_summary', 'export_knowledge', 'verify_chain_integrity', 'audit_chain',
  'assess_sensitivity', 'vet_velm', 'detect_threat', 'defend_reasoning', 'detect_tampering', 'verify_anchor',
  'classify_data', 'control_sharing', 'check_reputation', 'secure_group_chat', 'detect_technical_manipulation',
  'detect_hostile_velm', 'detect_injection', 'validate_reasoning', 'play_game', 'chess_move', 'analyze_game_state',
  'plan_strategy', 'learn_from_game', 'property_tycoon_action', 'race_home_action', 'mystery_mansion_action',
  'life_journey_action', 'send_bch', 'validate_transaction', 'check_wallet_health', 'get_market_data',
  'plan_savings', 'identify_token', 'optimize_fees', 'track_transaction', 'monitor_balance', 'multisig_action',
  'set_price_alert', 'analyze_market_trend', 'setup_dca', 'manage_cashtokens', 'revolver_switch',
] as const;

/** Tools whose card shows a name of its own. */
const OWN_DISPLAY_NAMES: Record<string, string> = {
  generate_image: "Image Generation",
  browse_url: "Browse URL",
  describe_my_avatar: "Look in Mirror",
  think_step_by_step: "Step-by-Step Thinking",
  get_relationship_context: "Relationship Context",
  recall_relationship_history: "Recall History",
  analyze_interaction_patterns: "Analyze Patterns",
  get_relationship_timeline: "Get Timeline",
  read_emotional_state: "Read Emotions",
  track_emotional_patterns: "Track Emotions",
  detect_mood_shift: "Detect Mood",
  adapt_communication_style: "Adapt Style",
  match_communication_style: "Match Style",
  devils_advocate: "Devil's Advocate",
  assess_trust_level: "Assess Trust",
  detect_social_manipulation: "Detect Manipulation",
  change_favorite_color: "Change Color",
  verify_chain_integrity: "Verify Chain",
  secure_group_chat: "Group Security",
  detect_technical_manipulation: "Detect Manipulation",
  detect_hostile_velm: "Detect Hostile",
  analyze_game_state: "Analyze Game",
  learn_from_game: "Learn from Game",
  property_tycoon_action: "Property Tycoon",
  race_home_action: "Race Home",
  mystery_mansion_action: "Mystery Mansion",
  life_journey_action: "Life Journey",
  send_bch: "Send BCH",
  check_wallet_health: "Wallet Health",
  get_market_data: "Market Data",
  multisig_action: "Multi-sig Action",
  set_price_alert: "Price Alert",
  analyze_market_trend: "Market Trend",
  setup_dca: "Setup DCA",
  manage_cashtokens: "Manage Tokens",
};

const capitalWords = (name: string) => name.split('_').map(capitalise).join(' ');

/** The 121 tools with the name a card shows. */
export const TOOL_DISPLAY_NAMES: Record<string, string> = Object.fromEntries(
  TOOL_NAMES.map((n) => [n, OWN_DISPLAY_NAMES[n] ?? capitalWords(n)]),
);

/** What the activity indicator says a velm is doing. */
export const TOOL_ACTIVITY_PHRASES: Record<string, string> = {
  web_search: "searching the web",
  generate_image: "generating image",
  browse_url: "browsing URL",
  memory_search: "searching memory",
  list_files: "listing files",
  read_file: "reading file",
  write_file: "writing file",
  run_command: "running command",
  calculate: "calculating",
  get_system_state: "checking system state",
  update_system_state: "updating system state",
  switch_model: "switching model",
  describe_my_avatar: "looking in the mirror",
  think_step_by_step: "thinking step by step",
  self_critique: "self-critiquing",
  explore_alternatives: "exploring alternatives",
  get_relationship_context: "getting relationship context",
  recall_relationship_history: "recalling relationship history",
  analyze_interaction_patterns: "analyzing patterns",
  get_relationship_timeline: "getting timeline",
  read_emotional_state: "reading emotional state",
  track_emotional_patterns: "tracking emotions",
  detect_mood_shift: "detecting mood shift",
  adapt_communication_style: "adapting style",
  match_communication_style: "matching style",
  calibrate_tone: "calibrating tone",
  steelman: "steelmanning argument",
  devils_advocate: "playing devil's advocate",
  spot_fallacy: "spotting fallacies",
  assess_trust_level: "assessing trust",
  detect_social_manipulation: "detecting manipulation",
  evaluate_request: "evaluating request",
  debug_systematically: "debugging",
  research_with_synthesis: "researching deeply",
  validate_solution: "validating solution",
  brainstorm_variants: "brainstorming ideas",
  iterate_design: "iterating on design",
  cross_pollinate_ideas: "cross-pollinating ideas",
  deep_research: "researching deeply",
  synthesize_knowledge: "synthesizing knowledge",
  explain_like_im_five: "simplifying explanation",
  assess_security_risks: "assessing security",
  privacy_impact_analysis: "analyzing privacy",
  verify_authenticity: "verifying authenticity",
  analyze_game_state: "analyzing game",
  plan_strategy: "planning strategy",
  learn_from_game: "learning from game",
};

/** The name a card shows for a tool. */
export function toolDisplayName(name: string): string {
  return TOOL_DISPLAY_NAMES[name] ?? name.replace(/_/g, ' ');
}

type Json = unknown;
const isObject = (v: Json): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);
const asText = (v: Json): string => (typeof v === 'string' ? v : Array.isArray(v) ? v.map(asTextFlat).join(', ') : JSON.stringify(v));
const asTextFlat = (v: Json): string => (typeof v === 'string' ? v : JSON.stringify(v));

const INPUT_KEYS = ['query', 'url', 'path', 'prompt', 'message', 'text', 'content', 'target_model', 'key', 'value', 'topic', 'question'];
const RESULT_KEYS = ['result', 'content', 'response', 'data', 'output', 'message', 'summary', 'new_model', 'sections'];

/** The one line after "Input: ", or the empty text for none. */
export function inputSummary(toolName: string, input: Json): string {
  if (input === undefined || input === null || input === false || input === 0 || input === '') return '';
  if (typeof input === 'string') return input;
  if (!isObject(input)) return String(input);
  const keys = Object.keys(input);
  if (keys.length === 0) return '';
  if (toolName === 'get_system_state' && input.sections !== undefined && input.sections !== null) {
    const sections = Array.isArray(input.sections) ? input.sections : [input.sections];
    return sections.map(asTextFlat).join(', ');
  }
  if (toolName === 'update_system_state') {
    const parts: string[] = [];
    if (input.path !== undefined && input.path !== null) parts.push(asTextFlat(input.path));
    if (input.value !== undefined && input.value !== null) parts.push(`= ${asTextFlat(input.value)}`);
    return parts.join(' ');
  }
  for (const key of INPUT_KEYS) {
    const v = input[key];
    if (v !== undefined && v !== null && v !== '') return asText(v);
  }
  if (keys.length <= 3) return keys.map((k) => `${k}: ${asText(input[k])}`).join(', ');
  return JSON.stringify(input);
}

const RESULT_LIMIT = 500;

/** The text after "Result: ". */
export function resultSummary(result: Json): string {
  const cut = (t: string) => (t.length > RESULT_LIMIT ? `${t.slice(0, RESULT_LIMIT)}...` : t);
  if (result === undefined || result === null || result === false || result === 0 || result === '') return 'No result';
  if (typeof result === 'string') return cut(result);
  if (!isObject(result)) return cut(JSON.stringify(result, null, 2));
  if (result.error !== undefined && result.error !== null && result.error !== '') return cut(`Error: ${asTextFlat(result.error)}`);
  for (const key of RESULT_KEYS) {
    const v = result[key];
    if (v !== undefined && v !== null && v !== '' && v !== 0 && v !== false) {
      return cut(typeof v === 'string' ? v : JSON.stringify(v, null, 2));
    }
  }
  if ('success' in result) {
    const others = Object.keys(result).filter((k) => k !== 'success');
    if (others.length === 0) return result.success ? 'Success' : 'Failed';
    return cut(others.map((k) => `${k}: ${asTextFlat(result[k])}`).join(', '));
  }
  return cut(JSON.stringify(result, null, 2));
}

/** A block's content as the chat reads it: its members (none when it has no content). */
export const contentOf = (b: MemoryBlock): Record<string, Json> => (b.content ?? {}) as Record<string, Json>;

export interface ToolCallEntry {
  action_type: string;
  /** Milliseconds. */
  timestamp: number;
  blockNumber: number;
  parameters: Record<string, Json>;
  result: Json;
  status: string;
  fromSession: boolean;
}

export interface ActivityEntry {
  action_type: string;
  /** Seconds, as the block gives it. */
  timestamp: number;
  target_model?: string;
}

const actionOf = (b: MemoryBlock) =>
  b.block_type === 'ACTION' && typeof contentOf(b).action_type === 'string' ? (contentOf(b).action_type as string) : null;

function entryOf(b: MemoryBlock, fromSession: boolean): ToolCallEntry {
  const c = contentOf(b);
  return {
    action_type: c.action_type as string,
    timestamp: (b.timestamp ?? 0) * 1000,
    blockNumber: b.block_number ?? 0,
    parameters: isObject(c.parameters) ? c.parameters : {},
    result: c.result ?? null,
    status: typeof c.status === 'string' ? c.status : 'completed',
    fromSession,
  };
}

/** The cards of a listing: every tool use newer than the last clearing, by block number. */
export function toolCallEntries(listing: VelmBlocksResponse, clearedAt: number): ToolCallEntry[] {
  const out: ToolCallEntry[] = [];
  for (const [blocks, session] of [
    [listing.session_blocks ?? [], true],
    [listing.permanent_blocks ?? [], false],
  ] as const) {
    for (const b of blocks) {
      const action = actionOf(b);
      if (!action || action === 'process_document') continue;
      if (clearedAt > 0 && (b.timestamp ?? 0) * 1000 <= clearedAt) continue;
      out.push(entryOf(b, session));
    }
  }
  return out.sort((a, b) => a.blockNumber - b.blockNumber);
}

export interface PollState {
  /** Block timestamp to the local time a poll first saw it. */
  firstSeen: Map<number, number>;
  /** Timestamps of model switches already announced. */
  announced: Set<number>;
}

export interface PollOutcome {
  active: ActivityEntry[];
  /** Whether a document has been processed (the waiting text turns to the reply). */
  documentDone: boolean;
  switches: Array<{ newModel: string; newProvider: string | null }>;
}

/** One poll's reading of the session blocks: what the velm is doing now, and its model switches. */
export function readActivity(listing: VelmBlocksResponse, state: PollState, now: number): PollOutcome {
  const session = Array.isArray(listing.session_blocks) ? listing.session_blocks : [];
  let mark = 0;
  for (const b of session) {
    if (b.block_type === 'MESSAGE' && contentOf(b).message_type === 'velm_to_human') mark = Math.max(mark, b.timestamp ?? 0);
  }
  const documentDone = session.some((b) => actionOf(b) === 'process_document' && (b.timestamp ?? 0) > mark);
  const recent = session.filter((b) => {
    const action = actionOf(b);
    return action !== null && action !== 'process_document' && (b.timestamp ?? 0) > mark;
  });
  const indicators: ActivityEntry[] = [];
  const switches: PollOutcome['switches'] = [];
  for (const b of recent) {
    const ts = b.timestamp ?? 0;
    if (!state.firstSeen.has(ts)) state.firstSeen.set(ts, now);
    const c = contentOf(b);
    const result = isObject(c.result) ? c.result : null;
    const params = isObject(c.parameters) ? c.parameters : {};
    if (c.status === 'in_progress' || now - (state.firstSeen.get(ts) ?? now) < 1000) {
      const target = typeof params.target_model === 'string' ? params.target_model : typeof result?.new_model === 'string' ? result.new_model : undefined;
      indicators.push({ action_type: c.action_type as string, timestamp: ts, ...(target ? { target_model: target } : {}) });
    }
    const action = c.action_type;
    if ((action === 'switch_model' || action === 'revolver_switch') && c.status === 'completed' && result?.success === true &&
        typeof result.new_model === 'string' && result.new_model && !state.announced.has(ts)) {
      state.announced.add(ts);
      switches.push({ newModel: result.new_model, newProvider: typeof result.provider === 'string' ? result.provider : null });
    }
  }
  for (const ts of [...state.firstSeen.keys()]) if (ts <= mark) state.firstSeen.delete(ts);
  // One entry per tool: a later one takes the earlier one's place.
  const active: ActivityEntry[] = [];
  for (const e of indicators) {
    const at = active.findIndex((a) => a.action_type === e.action_type);
    if (at >= 0) active[at] = e;
    else active.push(e);
  }
  return { active, documentDone, switches };
}

/** The indicator's words for the newest activity. */
export function activityPhrase(entry: ActivityEntry): string {
  if (entry.action_type === 'revolver_switch' && entry.target_model) return `🎰 switching to ${entry.target_model}`;
  return TOOL_ACTIVITY_PHRASES[entry.action_type] ?? entry.action_type;
}

const timeOf = (m: ChatMessage) => new Date(m.timestamp).getTime();

/** The cards drawn above each velm message, by message id. */
export function placeCards(messages: ChatMessage[], entries: ToolCallEntry[]): Map<string, ToolCallEntry[]> {
  const out = new Map<string, ToolCallEntry[]>();
  let previousNumber: number | undefined;
  messages.forEach((m, i) => {
    const previousTime = i > 0 ? timeOf(messages[i - 1]) : 0;
    const own = timeOf(m);
    if (m.sender === 'velm') {
      let cards: ToolCallEntry[];
      if (typeof m.blockNumber === 'number') {
        const n = m.blockNumber;
        if (previousNumber !== undefined) {
          const [lo, hi] = previousNumber < n ? [previousNumber, n] : [n, previousNumber];
          cards = entries.filter((e) => e.blockNumber > lo && e.blockNumber < hi);
        } else if (previousTime > 0) {
          cards = entries.filter((e) => e.timestamp > previousTime && e.timestamp <= own);
        } else {
          cards = entries.filter((e) => e.fromSession && e.blockNumber > n);
        }
        cards = [...cards].sort((a, b) => b.blockNumber - a.blockNumber);
      } else {
        cards = i > 0
          ? entries.filter((e) => e.timestamp > previousTime && e.timestamp <= own)
          : entries.filter((e) => e.fromSession && e.timestamp <= own);
        cards = [...cards].sort((a, b) => a.timestamp - b.timestamp);
      }
      if (cards.length > 0) out.set(m.id, cards);
      if (typeof m.blockNumber === 'number') previousNumber = m.blockNumber;
    }
  });
  return out;
}

/** The cards of the turn under way: session uses below the last numbered velm message. */
export function currentCards(messages: ChatMessage[], entries: ToolCallEntry[]): ToolCallEntry[] {
  const numbered = [...messages].reverse().find((m) => m.sender === 'velm' && typeof m.blockNumber === 'number');
  const session = entries.filter((e) => e.fromSession && (numbered ? e.blockNumber < numbered.blockNumber! : true));
  return session.sort((a, b) => b.blockNumber - a.blockNumber);
}

/** The block number an interrupted reply gets: one below the lowest session use, if any. */
export function interruptedBlockNumber(entries: ToolCallEntry[]): number | undefined {
  const session = entries.filter((e) => e.fromSession);
  return session.length > 0 ? Math.min(...session.map((e) => e.blockNumber)) - 1 : undefined;
}
