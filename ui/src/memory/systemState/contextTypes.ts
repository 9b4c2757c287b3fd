// A velm's context preview as the System State views read it. Every member may be missing; the
// backend shapes it, so the views read each one defensively.

export interface FactEntry {
  category?: string;
  key?: string;
  value?: unknown;
  sensitivity?: string;
}

export interface GenesisIdentity {
  name?: string;
  genesis_prompt?: string;
  velm_id?: string;
  ai_provider?: string;
  ai_model?: string;
  voice_model?: string;
  nft_category_id?: string;
  blockchain?: string;
  velm_wallet_address?: string;
  mint_txid?: string;
  available_tools?: string[];
}

export interface VelmProfile {
  total_fields?: number;
  fields?: FactEntry[];
}

export interface OwnerInfo {
  total_fields?: number;
  private_fields?: number;
  secret_fields?: number;
  public_fields?: number;
  fields?: FactEntry[];
  top_fields?: FactEntry[];
}

export interface Stats {
  total_anchors?: number;
  total_tokens?: number;
  total_cost?: number;
  model_switches?: { revolver?: number; autonomous?: number; manual?: number };
  tokens_by_model?: Record<string, number>;
  api_calls_by_tool?: Record<string, number>;
  block_counts?: Record<string, number>;
  first_interaction?: number;
  last_interaction?: number;
}

export interface VisualizerSettings {
  enabled?: boolean;
  waveform_style?: number;
  color_theme?: string;
  sensitivity?: number;
  animation_smoothness?: string;
  frequency_range?: number;
  audio_offset_ms?: number;
  output_monitor?: number;
}

export interface Settings {
  model_mode?: string;
  revolver_mode_enabled?: boolean;
  autonomous_mode_enabled?: boolean;
  model_locked?: boolean;
  model_locked_to?: string;
  revolver_mode_pool?: string[];
  autonomous_mode_pool?: string[];
  individual_auto_anchor_enabled?: boolean;
  individual_auto_anchor_threshold?: number;
  group_auto_anchor_enabled?: boolean;
  group_auto_anchor_threshold?: number;
  tts_enabled?: boolean;
  voice_model?: string;
  visualizer?: VisualizerSettings;
}

export interface SkillEntry {
  skill_id?: string;
  id?: string;
  name?: string;
  xp?: number;
  level?: number;
  tier?: string;
  unlocked?: boolean;
  tool_unlock?: string;
}

export interface SkillCategoryEntry {
  category_id?: string;
  category_name?: string;
  total_xp?: number;
  skills?: SkillEntry[];
}

export interface SkillsSection {
  totals?: { total_xp?: number; unlocked_skills?: number; categories?: number };
  categories?: Record<string, SkillCategoryEntry>;
}

export interface RelationshipEntry {
  entity_id?: string;
  name?: string;
  entity_type?: string;
  status?: string;
  trust_level?: number;
  interaction_count?: number;
}

export interface RelationshipsSection {
  count?: number;
  top_relationships?: RelationshipEntry[];
}

export interface WalletSection {
  balance_sats?: number;
  p2sh_address?: string;
  recent_transactions?: Array<{ type?: string; amount_sats?: number }>;
}

export interface MoodSection {
  current_mood?: string;
  energy_level?: number;
  stress_level?: number;
  last_update?: number;
}

export interface HealthSection {
  overall_status?: string;
  integrity_verified?: boolean;
  issues?: string[];
  last_check?: number;
}

export interface ChainSection {
  total_blocks?: number;
  permanent_blocks?: number;
  session_blocks?: number;
  genesis_hash?: string;
  latest_block_hash?: string;
  last_anchor_block?: number;
  block_counts?: Record<string, number>;
}

export interface PreviewBlock {
  block_type?: string;
  block_number?: number;
  preview?: string;
  relevance_score?: number;
}

export interface BlockList {
  count?: number;
  blocks?: PreviewBlock[];
}

export interface ActiveContext {
  genesis_identity?: GenesisIdentity;
  velm_profile?: VelmProfile;
  owner_info?: OwnerInfo;
  stats?: Stats;
  settings?: Settings;
  skills?: SkillsSection;
  relationships?: RelationshipsSection;
  wallet?: WalletSection;
  mood?: MoodSection;
  health?: HealthSection;
  session?: Record<string, unknown>;
  chain?: ChainSection;
}

export interface ShortTermMemory {
  estimated_tokens?: number;
  max_context_window?: number;
  session?: BlockList;
  semantic_recalls?: BlockList;
  recent_permanent?: BlockList;
}

/** What the panel hands its host when a row is picked. */
export interface SectionSelection {
  type: string;
  data: unknown;
  title: string;
  icon: string;
}
