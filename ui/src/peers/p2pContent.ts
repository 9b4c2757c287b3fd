// What a peer conversation's messages hold and how the list is ordered: picture addresses, local
// picture paths and links of a message; which pictures may be saved; the action records of the
// user's velms and their place among the turns.
import { convertFileSrc } from '../shell/bridge';
import type { ConversationTurn } from '../shell/generated/commands';

const ENDINGS = '(?:png|jpg|jpeg|gif|webp)';
/** The host where generated pictures are kept: its addresses are pictures whatever their ending. */
export const BLOB_STORE_HOST = 'storage.googleapis.com';
const esc = (t: string) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export const picturePattern = () =>
  new RegExp(`https?:\\/\\/[^\\s)]*?${esc(BLOB_STORE_HOST)}\\/[^\\s)]*|https?:\\/\\/[^\\s)]+?\\.${ENDINGS}`, 'gi');
export const localPicturePattern = () => new RegExp(`(?:[A-Za-z]:[\\\\/]|\\/)[^\\s)]*?\\.${ENDINGS}`, 'gi');
export const linkPattern = () => /(https?:\/\/[^\s)]+)/g;

/** An address of the shell's local-asset protocol (in its own form or its http form). */
export function isLocalAssetAddress(address: string): boolean {
  return /^asset:\/\/localhost\//i.test(address) || /^https?:\/\/asset\.localhost\//i.test(address);
}

/** A web address that may be opened or handed to save_image: http or https, not a local asset. */
export function isWebAddress(address: string): boolean {
  return /^https?:\/\//i.test(address) && !isLocalAssetAddress(address);
}

/** A local picture path as the page may load it: "\" as "/", "data/" inside the data folder's parent. */
export function localPictureAddress(path: string, dataDir: string | null): string {
  let p = path.replace(/\\/g, '/');
  if (p.startsWith('data/') && dataDir) {
    const parent = dataDir.replace(/\\/g, '/').replace(/\/+$/, '').replace(/\/[^/]*$/, '');
    p = `${parent}/${p}`;
  }
  return convertFileSrc(p);
}

/** The pictures of a message: web picture addresses, then local paths outside them. */
export function messagePictures(message: string): { web: string[]; local: string[] } {
  const web = message.match(picturePattern()) ?? [];
  const rest = message.replace(picturePattern(), ' ');
  const local = rest.match(localPicturePattern()) ?? [];
  return { web: [...new Set(web)], local: [...new Set(local)] };
}

/** A cleaned text split at its links: odd parts are addresses. */
export function splitLinks(text: string): string[] {
  return text.split(linkPattern());
}

export const cut = (text: string, n: number) => (text.length > n ? `${text.slice(0, n)}...` : text);

// ---- action records ----------------------------------------------------------------------------

export interface ActionRecord {
  velm_id: string;
  action_type: string;
  timestamp: number;
  parameters: Record<string, unknown>;
  result: unknown;
  status: string;
}

export const actionIdentity = (a: ActionRecord) => `${a.velm_id}-${a.timestamp}-${a.action_type}`;

interface BlockLike {
  block_type?: unknown;
  timestamp?: unknown;
  content?: unknown;
}

/** The action records among one velm's session blocks. */
export function actionsOfBlocks(velmId: string, blocks: unknown): ActionRecord[] {
  if (!Array.isArray(blocks)) return [];
  return (blocks as BlockLike[])
    .filter((b) => b && b.block_type === 'ACTION')
    .map((b) => {
      const c = (b.content && typeof b.content === 'object' ? b.content : {}) as Record<string, unknown>;
      let ts = typeof b.timestamp === 'number' ? b.timestamp : Number(b.timestamp) || 0;
      if (ts > 10_000_000_000) ts = Math.floor(ts / 1000);
      const params = c.parameters;
      return {
        velm_id: velmId,
        action_type: typeof c.action_type === 'string' ? c.action_type : 'unknown',
        timestamp: ts,
        parameters: params && typeof params === 'object' && !Array.isArray(params) ? (params as Record<string, unknown>) : {},
        result: c.result ?? null,
        status: typeof c.status === 'string' ? c.status : 'completed',
      };
    });
}

/** Old records and then new ones by identity (a new one replaces an old one), sorted by time. */
export function mergeActions(old: ActionRecord[], found: ActionRecord[]): ActionRecord[] {
  const byId = new Map<string, ActionRecord>();
  for (const a of old) byId.set(actionIdentity(a), a);
  for (const a of found) byId.set(actionIdentity(a), a);
  return [...byId.values()].sort((a, b) => a.timestamp - b.timestamp);
}

export type ListItem = { kind: 'turn'; turn: ConversationTurn } | { kind: 'action'; action: ActionRecord };

/** Turns by turn number, each action before the first later turn of its velm (else at the end). */
export function orderItems(history: ConversationTurn[], actions: ActionRecord[]): ListItem[] {
  if (history.length === 0) return [];
  const maxTurn = Math.max(...history.map((t) => t.turn_number));
  const keyed: Array<{ order: number; tie: number; seq: number; item: ListItem }> = [];
  history.forEach((turn, seq) => keyed.push({ order: turn.turn_number, tie: turn.timestamp ?? 0, seq, item: { kind: 'turn', turn } }));
  actions.forEach((action, i) => {
    const next = history.find((t) => t.speaker_id === action.velm_id && (t.timestamp ?? 0) >= action.timestamp - 0.5);
    const order = next ? next.turn_number : maxTurn + 0.5;
    keyed.push({ order, tie: action.timestamp, seq: history.length + i, item: { kind: 'action', action } });
  });
  keyed.sort((a, b) => a.order - b.order || a.tie - b.tie || a.seq - b.seq);
  return keyed.map((k) => k.item);
}
