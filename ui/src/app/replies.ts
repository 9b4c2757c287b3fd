// The replies of the start flow's commands, as the start flow reads them.

export interface FirstRunReply {
  is_first_run: boolean;
  legacy_data_dir?: string | null;
  legacy_users?: string[] | null;
}

export interface AuthReply {
  success: boolean;
  user_id?: string | null;
  data_dir?: string | null;
  error?: string | null;
}

export interface CheckSessionsReply {
  has_session?: boolean;
  [key: string]: unknown;
}
