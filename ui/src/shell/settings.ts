// Addresses the interface links to. Each can be replaced at build time through the environment
// variable named beside it.

const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

/** The page from which the full distribution (with the AI backend) is downloaded. */
export const RELEASES_PAGE_URL = env.VITE_VELMS_RELEASES_URL || 'https://velms.app/download';

/** The block explorer; addresses are built as base + network part + "/transaction/" + id. */
export const BLOCK_EXPLORER_BASE = env.VITE_VELMS_BLOCK_EXPLORER || 'https://blockchair.com/';

/** The IPFS gateway; addresses are built as base + "/ipfs/" + content id. */
export const IPFS_GATEWAY_BASE = env.VITE_VELMS_IPFS_GATEWAY || 'https://ipfs.io';

/** The pinning service's sign-up page and its page for API keys (the set-up wizard links them). */
export const PINATA_SIGNUP_URL = env.VITE_VELMS_PINATA_SIGNUP_URL || 'https://app.pinata.cloud/register';
export const PINATA_API_KEYS_URL = env.VITE_VELMS_PINATA_API_KEYS_URL || 'https://app.pinata.cloud/developers/api-keys';
