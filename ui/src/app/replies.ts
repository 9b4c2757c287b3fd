// The replies of the start flow's commands, as the start flow reads them.

export interface CheckSessionsReply {
  has_session?: boolean;
  [key: string]: unknown;
}
