// The owner's wallet through WalletConnect: one sign client per page, the registry of connected
// sessions, and the signing of prepared transactions with their comparison and broadcast.
//
// Interface for the screens (all on the page's one event loop; a missing topic means the first
// session):
//   initClient()                          start the client once (stored sessions are pinged)
//   connect(onUri)                        pair a wallet; onUri gets the pairing URI; → SessionEntry
//   disconnectSession(topic), disconnectAll()
//   getAllSessions(), getSession(), onSessionsChange(listener) → unsubscribe
//   getAddresses(topic?), getTokens(topic?), getBalance(topic?)
//   signMessage(message, userPrompt, topic?) → Base64 signature
//   signTransaction(wcTransactionJson, topic?) → { signedTransaction, signedTransactionHash }
//     has the wallet sign, refuses a transaction that differs from the prepared one, writes
//     "signed-mint-tx.hex", broadcasts; signedTransactionHash is the broadcast's transaction id.
//     A third argument is called with the transaction's id before it is handed to any server; a
//     failed broadcast throws BroadcastFailure, which tells whether it may have been sent.
// The sign client and the transaction decoder load on first use. Tests put a scripted wallet in
// place of the sign client with setSignClientFactory (see fakeWallet.ts).
import { BroadcastFailure } from './broadcastFailure';
import { appLocalDataPath, errorText, writeTextFile } from '../shell/bridge';
import { checkDiskRoom } from '../shell/DiskRoomStore';
import { broadcastTransaction, isBroadcastError, transactionId, walletBroadcastVerdict } from './broadcast';
import { parseWcTransaction, validateSignedTransaction } from './txCompare';
import { devSignClientFactory } from './devWallet';
import { projectId } from './projectId';
import { walletSettings } from './walletSettings';

export const BCH_CHAIN = 'bch:bitcoincash';
export const REQUIRED_NAMESPACES = {
  bch: {
    chains: [BCH_CHAIN],
    methods: [
      'bch_getAddresses',
      'bch_signTransaction',
      'bch_signMessage',
      'bch_getTokens_V0',
      'bch_getBalance_V0',
      'bch_getChangeLockingBytecode_V0',
    ],
    events: ['addressesChanged'],
  },
};
export const SIGNED_TX_FILE = 'signed-mint-tx.hex';

export interface SessionEntry {
  topic: string;
  address: string;
}

export interface SigningResult {
  signedTransaction: string;
  signedTransactionHash: string;
}

/** A stored or approved WalletConnect session, as far as this module reads it. */
export interface WcSession {
  topic: string;
  namespaces: Record<string, { accounts?: string[] } | undefined>;
}

export interface WcReason {
  code: number;
  message: string;
}

/** The calls this module makes on the WalletConnect sign client. */
export interface SignClientLike {
  session: { getAll(): WcSession[]; delete(topic: string, reason: WcReason): unknown };
  ping(args: { topic: string }): Promise<unknown>;
  disconnect(args: { topic: string; reason: WcReason }): Promise<unknown>;
  on(event: 'session_delete' | 'session_event', handler: (event: unknown) => void): unknown;
  connect(args: { requiredNamespaces: typeof REQUIRED_NAMESPACES }): Promise<{
    uri?: string;
    approval: () => Promise<WcSession>;
  }>;
  request(args: { topic: string; chainId: string; request: { method: string; params: unknown } }): Promise<unknown>;
}

export type SignClientFactory = () => Promise<SignClientLike>;

// The real sign client, loaded on first use.
const realFactory: SignClientFactory = async () => {
  const settings = walletSettings();
  const id = projectId();
  if (!/^[0-9a-f]{32}$/.test(id)) throw new Error('No WalletConnect project id is configured');
  const { SignClient } = await import('@walletconnect/sign-client');
  const client = await SignClient.init({
    projectId: id,
    relayUrl: settings.relayUrl,
    metadata: {
      name: 'Velms',
      description: 'Sovereign AI Agents on Bitcoin Cash',
      url: settings.metadataUrl,
      icons: [settings.metadataIcon],
    },
  });
  return client as unknown as SignClientLike;
};

// A development build pairs with the scripted wallet instead (nothing of it is in other builds).
const defaultFactory: SignClientFactory = import.meta.env.MODE === 'development' ? devSignClientFactory : realFactory;
let factory: SignClientFactory = defaultFactory;
let factoryNeedsProjectId = true;
let client: SignClientLike | null = null;
let starting: Promise<SignClientLike> | null = null;
const registry = new Map<string, SessionEntry>();
const listeners = new Set<(sessions: SessionEntry[]) => void>();

/**
 * Puts another sign client in place (the scripted wallet of tests); forgets the current one. A
 * scripted client needs no project id unless the test says so.
 */
export function setSignClientFactory(next: SignClientFactory | null, { needsProjectId = false } = {}): void {
  factory = next ?? defaultFactory;
  factoryNeedsProjectId = next ? needsProjectId : true;
  client = null;
  starting = null;
  registry.clear();
  listeners.clear();
}

/** Whether pairing asks for a WalletConnect project id first (the connect panel asks for it). */
export function needsProjectId(): boolean {
  return factoryNeedsProjectId;
}

function notify(): void {
  const all = getAllSessions();
  for (const l of [...listeners]) l(all);
}

/** The session's address: its first "bch" account without the chain id. */
export function sessionAddress(session: WcSession): string | null {
  const account = session.namespaces?.bch?.accounts?.[0];
  if (typeof account !== 'string') return null;
  const parts = account.split(':');
  return parts.length >= 3 ? parts.slice(1).join(':') : null;
}

function onSessionEvent(event: unknown): void {
  const e = event as { topic?: string; params?: { event?: { name?: string; data?: unknown } } };
  const entry = e?.topic ? registry.get(e.topic) : undefined;
  if (!entry || e.params?.event?.name !== 'addressesChanged') return;
  const data = e.params.event.data;
  if (!Array.isArray(data) || data.length === 0) return;
  const first = data[0] as unknown;
  const address = typeof first === 'string' ? first : (first as { address?: unknown })?.address;
  if (typeof address !== 'string' || address === '') return;
  registry.set(entry.topic, { ...entry, address });
  notify();
}

export async function initClient(): Promise<SignClientLike> {
  if (client) return client;
  starting ??= (async () => {
    const c = await factory();
    let registered = false;
    for (const session of c.session.getAll()) {
      if (!session.namespaces?.bch) continue;
      try {
        await c.ping({ topic: session.topic });
      } catch {
        console.log('[WC] Stale session detected, cleaning up:', session.topic);
        const reason = { code: 6000, message: 'Stale session cleanup' };
        try {
          await c.disconnect({ topic: session.topic, reason });
        } catch {
          try {
            await c.session.delete(session.topic, reason);
          } catch {
            // nothing more to clean
          }
        }
        continue;
      }
      const address = sessionAddress(session);
      if (!address) continue;
      registry.set(session.topic, { topic: session.topic, address });
      registered = true;
    }
    c.on('session_delete', (event) => {
      const topic = (event as { topic?: string })?.topic;
      if (topic && registry.delete(topic)) notify();
    });
    c.on('session_event', onSessionEvent);
    client = c;
    if (registered) notify();
    return c;
  })();
  try {
    return await starting;
  } catch (error) {
    starting = null;
    throw error;
  }
}

export async function connect(onUri: (uri: string) => void): Promise<SessionEntry> {
  const c = await initClient();
  const { uri, approval } = await c.connect({ requiredNamespaces: REQUIRED_NAMESPACES });
  if (!uri) throw new Error('Failed to generate WalletConnect URI');
  onUri(uri);
  const session = await approval();
  const address = sessionAddress(session);
  if (!address) throw new Error('Wallet did not provide a BCH address');
  const entry = { topic: session.topic, address };
  registry.set(entry.topic, entry);
  notify();
  return entry;
}

export async function disconnectSession(topic: string): Promise<void> {
  if (!client || !registry.has(topic)) return;
  try {
    await client.disconnect({ topic, reason: { code: 6000, message: 'User disconnected' } });
  } catch {
    // the session goes all the same
  }
  registry.delete(topic);
  notify();
}

export async function disconnectAll(): Promise<void> {
  for (const topic of [...registry.keys()]) await disconnectSession(topic);
}

export function getAllSessions(): SessionEntry[] {
  return [...registry.values()].map((e) => ({ ...e }));
}

export function getSession(): SessionEntry | null {
  const first = registry.values().next();
  return first.done ? null : { ...first.value };
}

export function onSessionsChange(listener: (sessions: SessionEntry[]) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function lookup(topic?: string): SessionEntry {
  if (topic) {
    const entry = registry.get(topic);
    if (!entry) throw new Error(`No session with topic ${topic}`);
    return entry;
  }
  const first = getSession();
  if (!first) throw new Error('No wallet connected');
  return first;
}

function request(c: SignClientLike, topic: string, method: string, params: unknown): Promise<unknown> {
  return c.request({ topic, chainId: BCH_CHAIN, request: { method, params } });
}

function requireClient(): SignClientLike {
  if (!client) throw new Error('No wallet connected');
  return client;
}

export interface AddressEntry {
  address?: string;
  publicKey?: string;
  [key: string]: unknown;
}

export async function getAddresses(topic?: string): Promise<AddressEntry[]> {
  const entry = lookup(topic);
  try {
    const reply = await request(requireClient(), entry.topic, 'bch_getAddresses', {});
    if (Array.isArray(reply)) return reply as AddressEntry[];
    const nested = (reply as { addresses?: unknown })?.addresses;
    return Array.isArray(nested) ? (nested as AddressEntry[]) : [];
  } catch {
    return [];
  }
}

export async function getTokens(topic?: string): Promise<unknown> {
  const entry = lookup(topic);
  const c = await initClient();
  try {
    return await request(c, entry.topic, 'bch_getTokens_V0', {});
  } catch {
    return null;
  }
}

export async function getBalance(topic?: string): Promise<unknown> {
  const entry = lookup(topic);
  const c = await initClient();
  try {
    return await request(c, entry.topic, 'bch_getBalance_V0', {});
  } catch {
    return null;
  }
}

export async function signMessage(message: string, userPrompt: string, topic?: string): Promise<string> {
  const entry = lookup(topic);
  const c = await initClient();
  return (await request(c, entry.topic, 'bch_signMessage', { message, userPrompt })) as string;
}

async function writeSignedCopy(hex: string): Promise<void> {
  try {
    await writeTextFile(await appLocalDataPath(SIGNED_TX_FILE), hex);
  } catch {
    // The copy is for diagnosis only; a full disk is still told.
    void checkDiskRoom();
  }
}

/**
 * Called with the signed transaction's id once it is compared and before it is handed to any
 * server; a throw stops it there (nothing is broadcast).
 */
export type BeforeBroadcast = (txid: string) => Promise<void>;

/** The user's own refusal in the wallet (WalletConnect's USER_REJECTED, "User rejected the request."). */
export const isUsersRefusal = (reason: string) => /\buser rejected\b|\bUSER_REJECTED\b/i.test(reason);

export async function signTransaction(wcTransaction: string, topic?: string, beforeBroadcast?: BeforeBroadcast): Promise<SigningResult> {
  const entry = lookup(topic);
  const c = requireClient();
  const params = JSON.parse(wcTransaction) as unknown;
  let copy: unknown;
  try {
    copy = parseWcTransaction(wcTransaction);
  } catch {
    copy = null;
  }
  console.log(`[WC] Sending transaction to wallet (topic: ${entry.topic.slice(0, 8)}...) for signing...`);
  // A request that has the wallet broadcast itself may put the transaction on the network from the
  // moment it is asked: a failure then, other than its refusal to sign, may have sent it.
  const walletBroadcasts = (params as { broadcast?: unknown } | null)?.broadcast === true;
  let answer: { signedTransaction?: unknown; signedTransactionHash?: unknown } | null;
  try {
    answer = (await request(c, entry.topic, 'bch_signTransaction', params)) as typeof answer;
  } catch (error) {
    const reason = errorText(error);
    if (!walletBroadcasts || isUsersRefusal(reason)) throw error;
    // Any other words (a node's, relayed by the wallet) go through the one verdict of broadcasts.
    const verdict = walletBroadcastVerdict(reason);
    throw new BroadcastFailure(reason, `The wallet was asked to sign and broadcast the transaction, and failed: ${reason}`, verdict.outcome, '');
  }
  if (!answer || typeof answer.signedTransaction !== 'string' || answer.signedTransaction === '') {
    throw new Error('Wallet did not return a signed transaction');
  }
  const hex = answer.signedTransaction;
  console.log('[WC] Signed tx received:', answer.signedTransactionHash);
  try {
    localStorage.setItem('debug_signed_tx_hex', hex);
    localStorage.setItem('debug_signed_tx_time', new Date().toISOString());
  } catch {
    // storage full or unavailable
  }
  // Nothing is broadcast that was not compared with what the backend prepared.
  const validation = await validateSignedTransaction(hex, copy);
  console.log('[WC] Validation:', validation.report);
  if (!validation.valid) {
    console.error('[WC] Transaction validation FAILED — not broadcasting');
    throw new Error(`Wallet returned a modified transaction — refusing to broadcast.\n\nValidation report:\n${validation.report}`);
  }
  await writeSignedCopy(hex);
  const txid = transactionId(hex);
  await beforeBroadcast?.(txid);
  console.log('[WC] Broadcasting signed transaction...');
  try {
    const taken = await broadcastTransaction(hex);
    console.log('[WC] Broadcast successful! txid:', taken);
    return { signedTransaction: hex, signedTransactionHash: taken };
  } catch (error) {
    const diagnostics = [
      `Broadcast error: ${errorText(error)}`,
      '',
      'Transaction validation:',
      validation.report,
      '',
      `Full signed tx hex (${hex.length / 2} bytes):`,
      hex,
    ].join('\n');
    console.error('[WC] Broadcast failed with diagnostics:', diagnostics);
    // Anything but the routes' own verdict came after the hand-over may have begun.
    throw isBroadcastError(error)
      ? new BroadcastFailure(error.reason, diagnostics, error.outcome, txid)
      : new BroadcastFailure(errorText(error), diagnostics, 'no-answer', txid);
  }
}
