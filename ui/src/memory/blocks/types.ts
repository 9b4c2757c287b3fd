import { COUNTED_BLOCK_TYPES, localDateTime } from '../systemState/format';

// A memory block as the listing carries it; every field may be missing.
export interface MemoryBlock {
  block_number?: number;
  block_type?: string;
  timestamp?: number;
  creator?: string;
  encrypted?: boolean;
  content?: unknown;
  block_hash?: string;
  previous_hash?: string;
  signature?: string;
  merkle_root?: string;
  content_hash?: string;
  participant_signatures?: Array<{ velm_id?: string; public_key?: string; signature?: string }>;
  model_used?: string;
  input_tokens?: number;
  output_tokens?: number;
  total_tokens?: number;
  relationship_updates?: Record<string, RelationshipUpdate>;
  [key: string]: unknown;
}

export interface RelationshipUpdate {
  messages_sent_delta?: number;
  messages_received_delta?: number;
  collaborations_delta?: number;
  successful_collaborations_delta?: number;
  failed_collaborations_delta?: number;
  trust_updates?: Record<string, number>;
  shared_experience?: { sentiment?: string; event?: string; details?: unknown };
  interaction_timestamp?: number;
}

export interface BlockListing {
  success?: boolean;
  session_blocks?: MemoryBlock[];
  permanent_blocks?: MemoryBlock[];
  error?: string;
}

export function blockTime(value: number | undefined | null): string {
  return typeof value === 'number' ? localDateTime(value) : 'No timestamp';
}

export const TYPE_CLASS = (type: string | undefined): string =>
  COUNTED_BLOCK_TYPES.includes(type ?? '') ? `bt-${type}` : 'bt-other';
