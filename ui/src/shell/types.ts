// Reply records the frame reads, as the shell writes them.

/** One velm, as `list_velms`, `create_velm` and `finalize_velm_mint` return it. */
export interface Velm {
  velm_id: string;
  name: string;
  ai_provider: string;
  ai_model: string;
  genesis_prompt: string;
  favorite_color: string;
  voice_model?: string | null;
  tts_enabled?: boolean | null;
  creator?: string | null;
  birth_timestamp?: number | null;
  home_blockchain?: string | null;
  created_at: string;
  trust_score?: number | null;
  memory_blocks_count?: number | null;
  friends_count?: number | null;
  total_relationships?: number | null;
  best_friend?: string | null;
  close_friends?: number | null;
  acquaintances?: number | null;
  strangers?: number | null;
  highest_trust?: number | null;
  lowest_trust?: number | null;
  total_messages_sent?: number | null;
  total_messages_received?: number | null;
  total_collaborations?: number | null;
  successful_joint_tasks?: number | null;
  failed_joint_tasks?: number | null;
  avg_reliability?: number | null;
  avg_honesty?: number | null;
  avg_responsiveness?: number | null;
  avg_compatibility?: number | null;
  status: string;
  nft_category_id?: string | null;
  mint_txid?: string | null;
  recipient_address?: string | null;
  public_key?: string | null;
  genesis_block_hash?: string | null;
  commitment?: string | null;
  bcmr_uri?: string | null;
  avatar_ipfs_cid?: string | null;
  avatar_url?: string | null;
  avatar_local_path?: string | null;
  network?: string | null;
  block_breakdown?: unknown;
  wallet_address?: string | null;
  wallet_owner_pubkey?: string | null;
  wallet_velm_pubkey?: string | null;
  wallet_owner_q_address?: string | null;
  /** Read by the settings screens when the backend sends it. */
  evaluation_model?: string | null;
}

export interface FirstRunResponse {
  is_first_run: boolean;
  legacy_data_dir?: string | null;
  legacy_users?: string[] | null;
}

export interface AuthResponse {
  success: boolean;
  user_id?: string | null;
  data_dir?: string | null;
  error?: string | null;
}

export interface DeleteResponse {
  success: boolean;
  swept_sats?: number | null;
  error?: string | null;
  message?: string | null;
}

export interface GenericSuccessResponse {
  success: boolean;
  message?: string | null;
  error?: string | null;
}

export interface ConnectionsResponse {
  success: boolean;
  connections?: unknown[] | null;
  error?: string | null;
}

export interface RecallLastContextResponse {
  success: boolean;
  content?: string | null;
  block_type?: string | null;
  timestamp?: string | null;
  error?: string | null;
}

export interface CheckSessionsResponse {
  has_session?: boolean;
  [key: string]: unknown;
}
