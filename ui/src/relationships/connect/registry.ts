// The collection's metadata registry (a Bitcoin Cash Metadata Registry document on the maker's host):
// its address, the collection's category id and the reading of the velms it lists.
import { explorerUrl } from '../../common/ExplorerLink';

const env = (import.meta as unknown as { env?: Record<string, string | boolean | undefined> }).env ?? {};
const text = (key: string): string | undefined => {
  const v = env[key];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;
};

export const DEFAULT_REGISTRY_URL = 'https://velms.app/.well-known/bitcoin-cash-metadata-registry.json';

/** Plain http:// registry addresses (the loopback fixture of the tests) only in test and development builds. */
export function plainRegistryAllowed(): boolean {
  return env.MODE === 'test' || env.DEV === true;
}

export interface RegistrySettings {
  url: string;
  /** The collection's NFT category id (64 hexadecimal characters); empty when the build sets none. */
  categoryId: string;
}

function defaults(): RegistrySettings {
  return { url: text('VITE_VELMS_REGISTRY_URL') ?? DEFAULT_REGISTRY_URL, categoryId: text('VITE_VELMS_COLLECTION_CATEGORY') ?? '' };
}

let current = defaults();

export function registrySettings(): RegistrySettings {
  return current;
}

/** Replaces the settings (tests, and a build's own configuration). */
export function configureRegistry(settings: Partial<RegistrySettings>): void {
  current = { ...current, ...settings };
}

export function resetRegistrySettings(): void {
  current = defaults();
}

/** The registry's address, or an error text for an address this build does not fetch. */
export function checkedRegistryUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`Invalid registry address: ${url}`);
  }
  if (parsed.protocol !== 'https:' && !(parsed.protocol === 'http:' && plainRegistryAllowed())) throw new Error(`Registry address not allowed: ${url}`);
  return parsed.href;
}

export interface RegistryEntry {
  commitment: string;
  name: string;
  description: string;
  /** An https gateway address of the entry's ipfs:// icon, or null. */
  avatar: string | null;
  creator: string;
}

/** The largest registry document read (the body is cut off and the call fails beyond it). */
export const REGISTRY_LIMIT = 8 * 1024 * 1024;
export const DEPTH_LIMIT = 128;

/** Throws when the text nests deeper than the limit; one linear pass, strings skipped. */
export function checkDepth(body: string, limit = DEPTH_LIMIT): void {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') {
      if (++depth > limit) throw new Error(`Registry document nests deeper than ${limit} levels`);
    } else if (c === '}' || c === ']') depth--;
  }
}

/** Reads a response body as text, failing once it passes the limit. */
export async function boundedText(response: Response, limit = REGISTRY_LIMIT): Promise<string> {
  if (!response.body) {
    const all = await response.text();
    if (all.length > limit) throw new Error(`Registry document larger than ${limit} bytes`);
    return all;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let size = 0;
  let out = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      void reader.cancel();
      throw new Error(`Registry document larger than ${limit} bytes`);
    }
    out += decoder.decode(value, { stream: true });
  }
  return out + decoder.decode();
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const member = (v: unknown, key: string): unknown => (isObject(v) ? v[key] : undefined);
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** The avatar of an icon: only "ipfs://" icons, through the gateway setting. */
export function avatarOf(icon: unknown): string | null {
  const value = str(icon);
  if (!value || !value.startsWith('ipfs://') || value.length <= 'ipfs://'.length) return null;
  return explorerUrl(value, 'ipfs');
}

/**
 * The velms of the collection in the latest revision of a registry document, in the document's
 * order. A document without the collection gives none (and says so in the console).
 */
export function registryEntries(doc: unknown, categoryId: string): RegistryEntry[] {
  const identity = member(member(doc, 'identities'), categoryId);
  if (!isObject(identity)) {
    console.warn('Category not found in BCMR');
    return [];
  }
  const revisions = Object.keys(identity).filter((k) => k !== '$schema');
  if (revisions.length === 0) return [];
  const latest = revisions.reduce((a, b) => (b > a ? b : a));
  const types = member(member(member(identity[latest], 'nfts'), 'parse'), 'types');
  if (!isObject(types)) return [];
  return Object.entries(types).map(([commitment, type]) => {
    const attributes = member(member(type, 'extensions'), 'attributes');
    let creator = '';
    if (Array.isArray(attributes)) for (const a of attributes) if (member(a, 'trait_type') === 'Creator') creator = str(member(a, 'value')) ?? creator;
    return {
      commitment,
      name: str(member(type, 'name')) ?? 'Unknown',
      description: str(member(type, 'description')) ?? '',
      avatar: avatarOf(member(member(type, 'uris'), 'icon')),
      creator,
    };
  });
}

/** Fetches and reads the registry; any failure is logged and gives no entries. */
export async function fetchRegistry(settings: RegistrySettings = current, fetcher: typeof fetch = fetch): Promise<RegistryEntry[]> {
  try {
    const response = await fetcher(checkedRegistryUrl(settings.url), { headers: { Accept: 'application/json' } });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const body = await boundedText(response);
    checkDepth(body);
    return registryEntries(JSON.parse(body), settings.categoryId);
  } catch (e) {
    console.error('Failed to fetch BCMR:', e);
    return [];
  }
}

/** The entries the discover list shows: not the velm itself, not connected, online when asked, matching the search. */
export function shownEntries(
  entries: RegistryEntry[],
  opts: { ownCommitment: string; existing: string[]; online: string[]; onlineOnly: boolean; search: string },
): RegistryEntry[] {
  const search = opts.search.toLowerCase();
  return entries.filter(
    (e) =>
      e.commitment !== opts.ownCommitment &&
      !opts.existing.includes(e.commitment) &&
      (!opts.onlineOnly || opts.online.includes(e.commitment)) &&
      (search === '' || [e.name, e.description, e.commitment].some((t) => t.toLowerCase().includes(search))),
  );
}
