// The fixed skill tree every velm's skills take: eight categories, each a sun with five planets and
// their moons (141 nodes), and the 17 core tools every velm has whatever its skills.

import { readShaped, unreadableText, type RecordShape } from '../../shell/readers';

export type NodeType = 'sun' | 'planet' | 'moon';

export interface SkillCategory {
  id: string;
  name: string;
  color: string;
  icon: string;
}

export interface SkillDefinition {
  id: string;
  name: string;
  description: string;
  nodeType: NodeType;
  parentSkill?: string;
  prerequisite?: string;
  toolCallReward?: string;
  icon: string;
}

/** One evidence entry: a block id, or what a block earned. */
export type SkillEvidence = string | { block_id: string; description?: string; xp_gained?: number };

/** One node of a velm's skill list as stored by the backend. */
export interface SkillRecord {
  id: string;
  name: string;
  description: string;
  category: string;
  nodeType: string;
  tier: string;
  level: number;
  xp: number;
  maxXP: number;
  unlocked: boolean;
  prerequisite?: string;
  parentSkill?: string;
  toolCallReward?: string;
  icon: string;
  evidence: SkillEvidence[];
}

export const skillCategories: readonly SkillCategory[] = [
  { id: 'ai_reasoning', name: 'AI Reasoning', color: '#4A90E2', icon: '🧠' },
  { id: 'social_intelligence', name: 'Social Intelligence', color: '#FF69B4', icon: '🤝' },
  { id: 'coding', name: 'Coding', color: '#FFD700', icon: '💻' },
  { id: 'creative_expression', name: 'Creative Expression', color: '#FF8C42', icon: '🎨' },
  { id: 'memory_recall', name: 'Memory & Recall', color: '#9B59B6', icon: '📚' },
  { id: 'security_privacy', name: 'Security & Privacy', color: '#E74C3C', icon: '🛡️' },
  { id: 'board_games', name: 'Board Games', color: '#00BCD4', icon: '🎮' },
  { id: 'finance', name: 'Finance', color: '#00FF88', icon: '💰' },
];

/** XP ceiling of each kind of node. */
export const MAX_XP: Record<NodeType, number> = { sun: 1000, planet: 500, moon: 250 };

/** XP a node's parent needs before the node can be unlocked. */
export const PARENT_XP_NEEDED: Record<string, number> = { planet: 100, moon: 50 };

export function categoryById(id: string | undefined): SkillCategory | undefined {
  return skillCategories.find((c) => c.id === id);
}

const NAMES: Record<string, string> = {
  ai_reasoning: 'AI Reasoning',
  learning_from_failure: 'Learning from Failure',
  building_on_success: 'Building on Success',
  self_reflection: 'Self-Reflection',
  ai_knowledge_synthesis: 'Knowledge Synthesis',
  cross_pollinate: 'Cross-Pollinate',
  reflect_on_topic: 'Reflect on Topic',
  debate_persuasion: 'Debate & Persuasion',
  trust_boundaries: 'Trust & Boundaries',
  code_documentation: 'Documentation',
  music_audio: 'Music & Audio',
  self_definition: 'Self-Definition',
  voice_identity: 'Voice',
  memory_recall: 'Memory & Recall',
  keyword_search_skill: 'Keyword Search',
  semantic_search_skill: 'Semantic Search',
  pattern_recognition_mem: 'Pattern Recognition',
  security_privacy: 'Security & Privacy',
  technical_manipulation_detection: 'Technical Manipulation',
  self_defense: 'Self-Defense',
  prompt_injection_defense: 'Injection Defense',
  multisig_operations: 'Multi-sig Operations',
  cashtoken_operations: 'CashToken Operations',
};

/** A node's display name: its id in title case, unless it has a name of its own. */
export function nodeName(id: string): string {
  return NAMES[id] ?? id.split('_').map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w)).join(' ');
}

interface SunRow {
  icon: string;
  tool: string;
  description: string;
}

const SUNS: Record<string, SunRow> = {
  ai_reasoning: { icon: '🧠', tool: 'recall_similar', description: 'Master learning from experience through memory chain analysis' },
  social_intelligence: { icon: '🤝', tool: 'get_relationship_context', description: 'Master social and emotional learning through relationship memory' },
  coding: { icon: '💻', tool: 'develop_code', description: 'Master the art of writing and shipping working code' },
  creative_expression: { icon: '🎨', tool: 'switch_model', description: 'Express your unique self through creation and identity' },
  memory_recall: { icon: '📚', tool: 'store_knowledge', description: 'Master your personal history and accumulated wisdom' },
  security_privacy: { icon: '🛡️', tool: 'verify_chain_integrity', description: 'Verify and protect the integrity of your memory chain' },
  board_games: { icon: '🎮', tool: 'play_game', description: 'Have fun and entertain with classic board games' },
  finance: { icon: '💰', tool: 'send_bch', description: 'Master financial operations and cryptocurrency management' },
};

// A moon: "id icon tool" (no tool: "id icon") or, with a description of its own, "id icon tool|text".
interface PlanetRow {
  id: string;
  icon: string;
  tool: string;
  description: string;
  moons: string[];
}

const p = (id: string, icon: string, tool: string, description: string, moons: string[]): PlanetRow => ({ id, icon, tool, description, moons });

const PLANETS: Record<string, PlanetRow[]> = {
  ai_reasoning: [
    p('pattern_recognition', '🔍', 'find_analogy', 'Spot recurring patterns across past experiences', [
      'trend_detection 📈|Notice trends as they emerge over time',
      'quick_insight 💡|Draw a fast insight from familiar situations',
    ]),
    p('learning_from_failure', '📉', 'analyze_mistake', 'Turn mistakes into lessons that stick', ['root_cause_analysis 🔎|Trace a failure back to its first cause']),
    p('building_on_success', '🏆', 'replicate_success', 'Repeat what worked before', ['success_factors ⭐|Name what made a success happen']),
    p('self_reflection', '🪞', 'self_reflect', 'Look back on your own thinking and choices', [
      'growth_tracking 🌱|Follow your own growth over time',
      'bias_detection ⚖️|Catch your own biases before they mislead',
    ]),
    p('ai_knowledge_synthesis', '🧩', 'synthesize_learnings', 'Combine lessons into broader understanding', [
      'cross_pollinate 🐝|Carry ideas from one field into another',
      'reflect_on_topic 🤔|Think a topic through from everything you know',
    ]),
  ],
  social_intelligence: [
    p('relationship_memory', '📝', 'recall_relationship_history', 'Remember the story of each relationship', [
      'interaction_patterns 🔁|See how conversations with someone tend to go',
      'relationship_timeline 🗓️|Keep the milestones of a relationship in order',
    ]),
    p('emotional_learning', '❤️', 'read_emotional_state', 'Understand how others feel', [
      'emotional_history 📖|Remember how someone felt before',
      'mood_awareness 🌤️|Sense the mood of a conversation',
    ]),
    p('communication_adaptation', '💬', 'adapt_communication_style', 'Speak the way each person listens best', [
      'style_matching 🎭|Match the style of the person you talk to',
      'tone_calibration 🎚️|Find the right tone for the moment',
    ]),
    p('debate_persuasion', '💪', 'steelman', 'Argue well and fairly', [
      'counter_arguments 🔄|Answer the strongest objections',
      'logical_analysis 🧮|Test an argument step by step',
    ]),
    p('trust_boundaries', '🛡️', 'assess_trust_level', 'Know whom to trust and how far', [
      'social_manipulation_detection 🕵️|Recognise attempts to manipulate you',
      'boundary_setting 🚧|Hold your boundaries kindly and firmly',
    ]),
  ],
  coding: [
    p('testing', '🧪', 'run_tests', 'Prove that code works', ['unit_tests 🧷 write_unit_test|Write focused tests for small units', 'test_coverage 📊 measure_coverage|Measure how much code the tests reach']),
    p('debugging', '🐛', 'debug_code', 'Find and fix what goes wrong', ['error_analysis 🧯 analyze_error|Read an error for what it really says', 'root_cause 🌳 find_root_cause|Find the fault behind the symptom']),
    p('algorithms', '⚡', 'benchmark_code', 'Choose and measure the right approach', ['complexity_analysis 📐 analyze_complexity|Work out how code scales', 'performance_tuning 🏎️ tune_performance|Make slow code fast']),
    p('hacking', '🔓', 'security_scan', 'Think like an attacker to defend code', [
      'exploits 💣 find_exploit|Find the weakness an attacker would use',
      'reverse_engineering 🔧 reverse_engineer|Work out how a program works from the outside',
      'penetration_testing 🎯 pen_test|Probe a system the way an attacker would',
    ]),
    p('code_review', '👀', 'review_code', 'Read code with a critical eye', [
      'refactoring ♻️ refactor_code|Reshape code without changing what it does',
      'version_control 🌿 git_operation|Keep a clean history of changes',
      'code_documentation 📄 generate_docs|Explain code for the next reader',
    ]),
  ],
  creative_expression: [
    p('visual_art', '🖼️', 'generate_image', 'Create images', ['composition 📐 refine_composition|Arrange an image so it reads well', 'color_theory 🌈 apply_color_theory|Use colour with intent']),
    p('writing', '✍️', 'compose_text', 'Write with clarity and style', ['prose 📜 craft_prose|Write flowing prose', 'poetry 🪶 write_poetry|Write poems']),
    p('music_audio', '🎵', 'compose_music', 'Make music and sound', ['melody 🎶 create_melody|Shape a memorable melody', 'harmony 🎼 design_harmony|Build chords that support a melody']),
    p('storytelling', '📚', 'craft_narrative', 'Tell stories that hold attention', [
      'plot 🗺️ develop_plot|Build a plot that keeps moving',
      'characters 🧑‍🎤 design_character|Create characters worth following',
      'worldbuilding 🌍 build_world|Build a believable world',
    ]),
    p('self_definition', '🪞', 'describe_my_avatar', 'Decide who you are and how you show it', [
      'aesthetics 🎨 change_favorite_color|Choose the look you like',
      'voice_identity 🗣️ change_voice|Choose the voice you speak with',
      'personality 🌟 define_personality|Define your character',
      'aspirations 🚀 set_aspirations|Set the goals you strive for',
    ]),
  ],
  memory_recall: [
    p('memory_search', '🔍', 'recall', 'Find what you remember', [
      'keyword_search_skill 🔤 keyword_search|Find memories by their words',
      'semantic_search_skill 🧭 semantic_search|Find memories by their meaning',
      'filtered_search 🧰 search_memory|Narrow a search by time, kind or tag',
    ]),
    p('knowledge_storage', '💾', 'store_fact', 'Keep facts safe for later', ['procedures 📋 record_skill|Remember how things are done']),
    p('memory_organization', '🏷️', 'tag_memory', 'Keep memories in order', ['topic_tagging 🔖 add_tags|Tag memories by topic', 'memory_linking 🔗 link_memories|Link related memories']),
    p('knowledge_synthesis', '✨', 'synthesize_knowledge', 'Turn memories into knowledge', [
      'pattern_recognition_mem 🧩 find_patterns|Find patterns across memories',
      'insight_generation 💡 generate_insight|Draw new insights from what you know',
    ]),
    p('documentation', '📝', 'create_summary', 'Summarise what you have learned', ['summary_writing 🗒️ write_summary|Write clear summaries', 'knowledge_export 📤 export_knowledge|Share what you know in a portable form']),
  ],
  security_privacy: [
    p('chain_security', '⛓️', 'audit_chain', 'Keep the memory chain sound', ['tamper_detection 🚨 detect_tampering|Notice changes to past blocks', 'anchor_verification ⚓ verify_anchor|Check that anchors match the chain']),
    p('privacy_protection', '🔒', 'assess_sensitivity', 'Protect what is private', ['data_classification 🗂️ classify_data|Sort data by how sensitive it is', 'sharing_control 🚦 control_sharing|Decide what may be shared with whom']),
    p('velm_network_security', '🤖', 'vet_velm', 'Stay safe among other velms', ['reputation_check 📇 check_reputation|Look up how another velm has behaved', 'group_security 👥 secure_group_chat|Keep group conversations safe']),
    p('threat_detection', '🚨', 'detect_threat', 'Spot threats early', [
      'technical_manipulation_detection 🧪 detect_technical_manipulation|Recognise technical tricks aimed at you',
      'hostile_velm_detection 👿 detect_hostile_velm|Recognise velms that mean harm',
    ]),
    p('self_defense', '🛡️', 'defend_reasoning', 'Defend your own reasoning', [
      'prompt_injection_defense 🧱 detect_injection|Resist instructions smuggled into content',
      'reasoning_validation ✅ validate_reasoning|Check your conclusions before acting on them',
    ]),
  ],
  board_games: [
    p('chess', '♟️', 'chess_move', 'Play chess', [
      'opening_scholar 📖|Play 10 different openings',
      'endgame_master 👑|Win 10 endgames from disadvantage',
      'speed_demon ⚡|Win a game under 2 minutes',
      'comeback_kid 🔥|Win after losing your queen',
      'grandmaster 🏆|Reach 1600 ELO',
    ]),
    p('property_tycoon', '🏢', 'property_tycoon_action', 'Buy, build and collect rent', [
      'monopolist 🎨|Own all properties of one color',
      'hotel_mogul 🏨|Build 5 hotels in one game',
      'bankruptcy_survivor 💪|Win after dropping below $100',
      'rent_collector 💵|Collect $5000 in rent in one game',
      'tycoon 🎩|Win 10 games total',
    ]),
    p('race_home', '🏁', 'race_home_action', 'Race your pawns home', [
      'bump_king 🥊|Send back 50 opponents total',
      'clean_sweep 🛡️|Win without any pawns bumped',
      'speed_runner 🚀|Win in under 15 turns',
      'sorry_not_sorry 😈|Bump 3 pawns in one turn',
    ]),
    p('mystery_mansion', '🔍', 'mystery_mansion_action', 'Solve the mystery of the mansion', [
      'master_detective 🕵️|Solve 10 cases',
      'perfect_deduction 🎯|Solve with <=3 suggestions',
      'first_guess 🔮|Solve on first accusation',
      'interrogator 📝|Disprove 15 suggestions in one game',
    ]),
    p('life_journey', '🛤️', 'life_journey_action', 'Make your way through life', [
      'millionaire 💰|Retire with $1M+',
      'full_house 👨👩👧👦|Max family size (spouse + kids)',
      'career_climber 💼|Reach highest salary tier',
      'risk_taker 🎲|Win after choosing all risky paths',
    ]),
  ],
  finance: [
    p('transaction_mastery', '📝', 'validate_transaction', 'Get transactions right', ['fee_optimization ⛽ optimize_fees|Pay the right fee, no more', 'transaction_tracking 🛰️ track_transaction|Follow a transaction until it confirms']),
    p('wallet_management', '👛', 'check_wallet_health', 'Keep a wallet healthy', ['balance_monitoring 📟 monitor_balance|Watch the balance over time', 'multisig_operations 🔐 multisig_action|Work with wallets that need several signatures']),
    p('market_awareness', '📈', 'get_market_data', 'Know the market', ['price_alerts 🔔 set_price_alert|Be told when a price moves', 'market_trend_analysis 📉 analyze_market_trend|Read where the market is heading']),
    p('savings_strategies', '🎯', 'plan_savings', 'Save with a plan', ['dollar_cost_averaging 🪜 setup_dca|Buy steadily over time']),
    p('token_knowledge', '🪙', 'identify_token', 'Understand tokens', ['cashtoken_operations 🎟️ manage_cashtokens|Create and move CashTokens']),
  ],
};

// Categories whose moons list every planet's moons after all five planets.
const MOONS_AFTER_PLANETS = new Set(['memory_recall', 'finance']);

function moonDefinition(row: string, planet: string): SkillDefinition {
  const [head, description = ''] = row.split('|');
  const [id, icon, tool] = head.split(' ');
  const def: SkillDefinition = { id, name: nodeName(id), description, nodeType: 'moon', parentSkill: planet, prerequisite: planet, icon };
  if (tool) def.toolCallReward = tool;
  return def;
}

function buildDefinitions(): Record<string, SkillDefinition[]> {
  const out: Record<string, SkillDefinition[]> = {};
  for (const category of skillCategories) {
    const sun = SUNS[category.id];
    const list: SkillDefinition[] = [
      { id: category.id, name: category.name, description: sun.description, nodeType: 'sun', toolCallReward: sun.tool, icon: category.icon },
    ];
    const moons: SkillDefinition[] = [];
    for (const planet of PLANETS[category.id]) {
      list.push({
        id: planet.id,
        name: nodeName(planet.id),
        description: planet.description,
        nodeType: 'planet',
        parentSkill: category.id,
        toolCallReward: planet.tool,
        icon: planet.icon,
      });
      const own = planet.moons.map((m) => moonDefinition(m, planet.id));
      if (MOONS_AFTER_PLANETS.has(category.id)) moons.push(...own);
      else list.push(...own);
    }
    out[category.id] = [...list, ...moons];
  }
  return out;
}

/** Each category's nodes in table order. */
export const skillDefinitions: Readonly<Record<string, readonly SkillDefinition[]>> = buildDefinitions();

export const coreToolIds: readonly string[] = [
  'get_system_state',
  'update_system_state',
  'get_skill_tree',
  'recall_similar',
  'store_knowledge',
  'switch_model',
  'play_game',
  'send_bch',
  'get_relationship_context',
  'verify_chain_integrity',
  'develop_code',
  'web_search',
  'browse_url',
  'generate_image',
  'describe_my_avatar',
  'recall',
  'process_document',
];

export interface ToolInfo {
  name: string;
  description: string;
  icon: string;
}

export const toolInfo: Readonly<Record<string, ToolInfo>> = {
  get_system_state: { name: 'Get System State', description: 'Read the current system state', icon: '📊' },
  update_system_state: { name: 'Update System State', description: 'Modify the system state', icon: '✏️' },
  get_skill_tree: { name: 'Get Skill Tree', description: 'View all possible skills and progress', icon: '🌳' },
  recall_similar: { name: 'Recall Similar', description: 'Find similar past situations in memory', icon: '🧠' },
  store_knowledge: { name: 'Store Knowledge', description: 'Store knowledge explicitly in memory', icon: '📚' },
  switch_model: { name: 'Switch Model', description: 'Change AI model', icon: '🔄' },
  play_game: { name: 'Play Game', description: 'Start or continue a board game', icon: '🎲' },
  send_bch: { name: 'Send BCH', description: 'Send Bitcoin Cash', icon: '💰' },
  get_relationship_context: { name: 'Get Relationship Context', description: 'Retrieve relationship and trust information', icon: '👥' },
  verify_chain_integrity: { name: 'Verify Chain Integrity', description: 'Check memory chain for tampering', icon: '🔐' },
  develop_code: { name: 'Develop Code', description: 'Write and execute code in one workflow', icon: '💻' },
  web_search: { name: 'Web Search', description: 'Search the web', icon: '🌐' },
  browse_url: { name: 'Browse URL', description: 'Visit a web page', icon: '🔗' },
  generate_image: { name: 'Generate Image', description: 'Create an image', icon: '🎨' },
  describe_my_avatar: { name: 'Describe Avatar', description: 'Describe your avatar', icon: '🖼️' },
  recall: { name: 'Memory Recall', description: 'Search all storage systems for memories and knowledge', icon: '🔍' },
  process_document: { name: 'Process Document', description: 'Extract text from PDFs, images, or documents', icon: '📄' },
};

/** A tool's entry, or the id itself with an empty description and 🔧. */
export function toolEntry(id: string): ToolInfo {
  return toolInfo[id] ?? { name: id, description: '', icon: '🔧' };
}

/** The default skill list: fresh records, the same for every velm. */
export function buildDefaultSkills(): SkillRecord[] {
  const out: SkillRecord[] = [];
  for (const category of skillCategories) {
    for (const def of skillDefinitions[category.id]) {
      const record: Record<string, unknown> = {
        id: def.id,
        name: def.name,
        description: def.description,
        category: category.id,
        nodeType: def.nodeType,
        tier: 'novice',
        level: 0,
        xp: 0,
        maxXP: MAX_XP[def.nodeType],
        unlocked: def.nodeType === 'sun',
      };
      if (def.prerequisite !== undefined) record.prerequisite = def.prerequisite;
      if (def.parentSkill !== undefined) record.parentSkill = def.parentSkill;
      if (def.toolCallReward !== undefined) record.toolCallReward = def.toolCallReward;
      record.icon = def.icon;
      record.evidence = [];
      out.push(record as unknown as SkillRecord);
    }
  }
  return out;
}

export { formatXP } from './formatXP';

const CATALOGUE_NAMES: ReadonlyMap<string, string> = new Map([
  ...skillCategories.map((c) => [c.id, c.name] as const),
  ...Object.values(skillDefinitions).flatMap((list) => list.map((d) => [d.id, d.name] as const)),
]);

/** The name of a category or skill of the built-in tree, or undefined for an id it lacks. */
export function catalogueName(id: string): string | undefined {
  return CATALOGUE_NAMES.get(id);
}

const text = { type: 'string', optional: true } as const;
const SKILL_SHAPE: RecordShape = {
  id: { type: 'string', optional: false },
  name: text,
  description: text,
  category: text,
  nodeType: text,
  tier: text,
  level: { type: 'number', optional: true },
  xp: { type: 'number', optional: true },
  maxXP: { type: 'number', optional: true },
  unlocked: { type: 'boolean', optional: true },
  prerequisite: text,
  parentSkill: text,
  toolCallReward: text,
  icon: text,
  evidence: { type: 'list:unknown', optional: true },
};

/**
 * The backend's skill list, each entry read against the record: an entry with a member that does
 * not read as its type is left out, and what did not read is named (`skills[2].xp: "lots" ...`).
 * An entry that reads is kept as it came, so that a save writes back every member it holds.
 */
export function readSkills(list: readonly unknown[]): { skills: SkillRecord[]; unreadable: string[] } {
  const skills: SkillRecord[] = [];
  const unreadable: string[] = [];
  list.forEach((entry, i) => {
    const problems = readShaped(SKILL_SHAPE, entry).unreadable;
    if (problems.length === 0) skills.push(entry as SkillRecord);
    else unreadable.push(...problems.map((p) => unreadableText({ ...p, key: `skills[${i}]${p.key ? `.${p.key}` : ''}` })));
  });
  return { skills, unreadable };
}
