// The dashboard's backup buttons, in their order: IPFS backup, file backup, restore.
export const BACKUP_TOOL_LABELS = ['☁ IPFS Backup', 'Backup', 'Restore'] as const;
