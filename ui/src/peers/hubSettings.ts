// The conversation hub's address: one base (scheme and host) for both the socket and the posting
// endpoint. It can be replaced at build time through VITE_VELMS_HUB_URL. Plain http:// (and so
// ws://) addresses, the loopback simulator of the tests, are taken only in test and development
// builds; a development build also takes the address kept in the page's storage under
// DEVELOPMENT_HUB_KEY (how a test points the real program at its simulator), and a fixed pause
// between reopenings of a dropped socket under DEVELOPMENT_RETRY_KEY (so a test of the program
// sees the client give up without waiting minutes).

const env = (import.meta as unknown as { env?: Record<string, string | boolean | undefined> }).env ?? {};

export const DEFAULT_HUB_URL = 'https://hub.velms.app';

export const SOCKET_PATH = '/api/v2/conversation/ws/';
export const SESSIONS_PATH = '/api/v2/conversation/sessions/';

/** Where a development build keeps a hub address of its own. */
export const DEVELOPMENT_HUB_KEY = 'velms.development.hubUrl';
/** Where a development build keeps a fixed reopening pause in milliseconds. */
export const DEVELOPMENT_RETRY_KEY = 'velms.development.hubRetryMs';

/** The fixed reopening pause of a development build, when one is kept; undefined otherwise. */
export function developmentRetryMs(): number | undefined {
  if (import.meta.env.MODE !== 'development') return undefined;
  const kept = typeof localStorage === 'undefined' ? null : localStorage.getItem(DEVELOPMENT_RETRY_KEY);
  const ms = kept === null ? NaN : Number(kept);
  return Number.isInteger(ms) && ms >= 0 && ms <= 60_000 ? ms : undefined;
}

// The mode is written out in full so that the build removes this from the program.
function keptHubUrl(): string | undefined {
  if (import.meta.env.MODE !== 'development') return undefined;
  const kept = typeof localStorage === 'undefined' ? undefined : localStorage.getItem(DEVELOPMENT_HUB_KEY)?.trim();
  if (!kept) return undefined;
  try {
    return checkHubUrl(kept);
  } catch (e) {
    console.warn(`[P2P] ignoring the kept hub address: ${e instanceof Error ? e.message : String(e)}`);
    return undefined;
  }
}

function fromEnv(): string | undefined {
  const kept = keptHubUrl();
  if (kept) return kept;
  const v = env.VITE_VELMS_HUB_URL;
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;
}

/** Whether this build takes a plain http:// hub address. */
export function plainHubAllowed(): boolean {
  return env.MODE === 'test' || env.DEV === true || import.meta.env.MODE === 'development';
}

/** The base as scheme and host (with port), without a path; refuses a scheme this build does not take. */
export function checkHubUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`Invalid hub address: ${url}`);
  }
  if (parsed.protocol !== 'https:' && !(parsed.protocol === 'http:' && plainHubAllowed())) {
    throw new Error(`Hub address not allowed: ${url}`);
  }
  return parsed.origin;
}

let current = checkHubUrl(fromEnv() ?? DEFAULT_HUB_URL);

export function hubUrl(): string {
  return current;
}

/** Replaces the hub's address (tests, and a build's own configuration). */
export function configureHub(url: string): void {
  current = checkHubUrl(url);
}

export function resetHubSettings(): void {
  current = checkHubUrl(fromEnv() ?? DEFAULT_HUB_URL);
}

/** The socket address of a session: the secure WebSocket form of the base. */
export function socketUrl(sessionId: string): string {
  const base = current.replace(/^https:/, 'wss:').replace(/^http:/, 'ws:');
  return `${base}${SOCKET_PATH}${encodeURIComponent(sessionId)}`;
}

/** The address to which a session's blocks are posted. */
export function postUrl(sessionId: string): string {
  return `${current}${SESSIONS_PATH}${encodeURIComponent(sessionId)}/blocks`;
}
