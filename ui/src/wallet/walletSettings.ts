// The outside services of the owner's wallet: the WalletConnect project and relay, the Electrum-
// protocol servers and the block explorer's push endpoint. Each can be replaced at build time
// through the environment variable named beside it. Plain ws:// and http:// addresses (the
// loopback simulators of the tests) are taken only in test and development builds.

const env = (import.meta as unknown as { env?: Record<string, string | boolean | undefined> }).env ?? {};

export interface WalletSettings {
  /** The WalletConnect project id: 32 lowercase hexadecimal characters; none is built in. */
  projectId: string;
  /** The WalletConnect relay. */
  relayUrl: string;
  /** The client's metadata: the product's web address and its icon. */
  metadataUrl: string;
  metadataIcon: string;
  /** Electrum-protocol servers (WebSocket), tried in this order. */
  electrumServers: string[];
  /** The block explorer's REST base; the push path is appended. */
  explorerBase: string;
  /** The time limit of one broadcast route's exchange, in ms (15 s when not set; tests set less). */
  broadcastTimeoutMs?: number;
}

export const PUSH_PATH = '/bitcoin-cash/push/transaction';

function text(name: string): string | undefined {
  const v = env[name];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;
}

/** Whether this build takes plain ws:// and http:// service addresses. */
export function plainSchemesAllowed(): boolean {
  return env.MODE === 'test' || env.DEV === true || import.meta.env.MODE === 'development';
}

/** Where a development build keeps Electrum servers of its own, comma-separated (the demo's simulator). */
export const DEVELOPMENT_ELECTRUM_KEY = 'velms.development.electrumServers';

// The mode is written out in full so that the build removes this from the program. Only addresses
// this build takes are kept; none, and the build's own servers stay.
function keptElectrumServers(): string[] | undefined {
  if (import.meta.env.MODE !== 'development') return undefined;
  let kept: string | undefined;
  try {
    kept = globalThis.localStorage?.getItem(DEVELOPMENT_ELECTRUM_KEY) ?? undefined;
  } catch {
    return undefined;
  }
  const servers = (kept ?? '').split(',').map((s) => s.trim()).filter((s) => {
    try {
      return s !== '' && checkServiceUrl(s, 'wss:') === s;
    } catch {
      return false;
    }
  });
  return servers.length ? servers : undefined;
}

const DEFAULTS: WalletSettings = {
  projectId: text('VITE_VELMS_WC_PROJECT_ID') ?? '',
  relayUrl: text('VITE_VELMS_WC_RELAY') ?? 'wss://relay.walletconnect.com',
  metadataUrl: text('VITE_VELMS_WC_METADATA_URL') ?? 'https://velms.app',
  metadataIcon: text('VITE_VELMS_WC_METADATA_ICON') ?? 'https://velms.app/icon.png',
  electrumServers: (
    text('VITE_VELMS_ELECTRUM_SERVERS') ??
    'wss://electrum.imaginary.cash:50004,wss://bch.imaginary.cash:50004,wss://blackie.c3-soft.com:50004,wss://electroncash.dk:50004'
  )
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean),
  explorerBase: text('VITE_VELMS_PUSH_API') ?? 'https://api.blockchair.com',
};

const initial = (): WalletSettings => ({ ...DEFAULTS, electrumServers: keptElectrumServers() ?? [...DEFAULTS.electrumServers] });

let current: WalletSettings = initial();

/** Refuses an address whose scheme this build does not take. */
export function checkServiceUrl(url: string, secure: 'wss:' | 'https:'): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`Invalid service address: ${url}`);
  }
  const plain = secure === 'wss:' ? 'ws:' : 'http:';
  if (parsed.protocol === secure) return url;
  if (parsed.protocol === plain && plainSchemesAllowed()) return url;
  throw new Error(`Service address not allowed: ${url}`);
}

export function walletSettings(): WalletSettings {
  return current;
}

/** Replaces some settings (tests, and a build's own configuration); the addresses are checked. */
export function configureWallet(changes: Partial<WalletSettings>): void {
  const next = { ...current, ...changes };
  next.electrumServers.forEach((s) => checkServiceUrl(s, 'wss:'));
  checkServiceUrl(next.explorerBase, 'https:');
  checkServiceUrl(next.relayUrl, 'wss:');
  current = next;
}

export function resetWalletSettings(): void {
  current = initial();
}
