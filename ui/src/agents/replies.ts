// The replies of the agents commands, as these screens read them.

export interface DeleteVelmReply {
  success: boolean;
  swept_sats?: number | null;
  error?: string | null;
  message?: string | null;
}
