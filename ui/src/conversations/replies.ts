// The replies of the conversation commands, as these screens read them.

export interface ConnectionsReply {
  success: boolean;
  connections?: unknown[] | null;
  error?: string | null;
}

export interface RecallLastContextReply {
  success: boolean;
  content?: string | null;
  block_type?: string | null;
  timestamp?: string | number | null;
  error?: string | null;
}
