// The network graph's geometry and styles as pure data: the velm in the middle, one node per
// relationship on a circle around it, one edge from the middle to each.
import type { Relationship, Velm } from '../../shell/generated/commands';

export interface GraphStatus {
  color: string;
  icon: string;
  label: string;
}

const STATUS: Record<string, GraphStatus> = {
  best_friend: { color: '#ff69b4', icon: '💖', label: 'Best Friend' },
  close_friend: { color: '#ff1493', icon: '💕', label: 'Close Friend' },
  friend: { color: '#00ff88', icon: '💚', label: 'Friend' },
  acquaintance: { color: '#ffaa00', icon: '👋', label: 'Acquaintance' },
  stranger: { color: '#888888', icon: '🤝', label: 'Stranger' },
  unmet: { color: '#666666', icon: '❓', label: 'Unmet' },
  suspicious: { color: '#ff8800', icon: '🤝', label: 'Unknown' },
  rival: { color: '#ff6600', icon: '🤝', label: 'Unknown' },
  enemy: { color: '#ff3333', icon: '🤝', label: 'Unknown' },
  blocked: { color: '#cc0000', icon: '🤝', label: 'Unknown' },
};

export function graphStatus(status: string): GraphStatus {
  return Object.hasOwn(STATUS, status) ? STATUS[status] : { color: '#888888', icon: '🤝', label: 'Unknown' };
}

export interface GraphClearance {
  border: string;
  /** The border's colour, for the badge. */
  color: string;
  glow: string | null;
  icon: string;
  label: string;
}

const CLEARANCE: Record<string, GraphClearance> = {
  family: { border: '3px solid #ff69b4', color: '#ff69b4', glow: '0 0 8px #ff69b4, 0 0 16px #ff69b480', icon: '👨👩👧👦', label: 'Complete' },
  inner_circle: { border: '3px solid #00ff88', color: '#00ff88', glow: '0 0 8px #00ff88, 0 0 16px #00ff8880', icon: '💫', label: 'Full' },
  trusted: { border: '3px solid #00cc66', color: '#00cc66', glow: null, icon: '🔒', label: 'Extended' },
  social: { border: '2px solid #ffaa00', color: '#ffaa00', glow: null, icon: '🎉', label: 'Standard' },
  professional: { border: '2px solid #4a90e2', color: '#4a90e2', glow: null, icon: '💼', label: 'Limited' },
  public: { border: '2px solid #888888', color: '#888888', glow: null, icon: '🌐', label: 'Minimal' },
  none: { border: '2px dashed #666666', color: '#666666', glow: null, icon: '🚫', label: 'None' },
};

export function graphClearance(profile: string | null | undefined): GraphClearance {
  return profile && Object.hasOwn(CLEARANCE, profile)
    ? CLEARANCE[profile]
    : { border: '2px solid #444444', color: '#444444', glow: null, icon: '❓', label: 'None' };
}

/** Whether a node shows the clearance badge: a profile that is set and not "none". */
export function showsClearance(profile: string | null | undefined): boolean {
  return !!profile && profile !== 'none';
}

export function trustColor(trust: number): string {
  if (trust >= 75) return '#00ff88';
  if (trust >= 50) return '#ffaa00';
  if (trust >= 25) return '#ff8800';
  return '#ff3366';
}

export function messageCount(r: Relationship): number {
  return (r.messages_sent || 0) + (r.messages_received || 0);
}

export function edgeWidth(messages: number): number {
  if (messages === 0) return 1;
  if (messages < 10) return 2;
  if (messages < 50) return 3;
  if (messages < 100) return 4;
  return 5;
}

/** The box of a relationship node before the tag and badge rows are added. */
export function nodeBox(r: Relationship): { width: number; height: number } {
  const g = ((r.trust || 0) / 100 + (r.friendship || 0) / 100) / 2;
  return { width: 120 + 120 * g * 0.4, height: 90 + 90 * g * 0.4 };
}

/** The node's drawn height: the box plus 15 for tag chips and 20 for the clearance badge. */
export function nodeHeight(r: Relationship): number {
  return nodeBox(r).height + (r.tags.length > 0 ? 15 : 0) + (showsClearance(r.clearance_profile) ? 20 : 0);
}

/** The middle of node k of n on the circle. */
export function nodeMiddle(k: number, n: number): { x: number; y: number } {
  const a = (k * 2 * Math.PI) / n;
  return { x: 400 + 250 * Math.cos(a), y: 300 + 250 * Math.sin(a) };
}

export const CENTER_SIZE = { width: 160, height: 120 };
export const CENTER_DEFAULT = { x: 320, y: 240 };

/** The tag chips: the first two tags, cut to six characters and "..", and the count of the rest. */
export function tagChips(tags: string[]): { chips: { text: string; title: string }[]; more: number } {
  return {
    chips: tags.slice(0, 2).map((t) => ({ text: t.length > 6 ? `${t.slice(0, 6)}..` : t, title: t })),
    more: Math.max(0, tags.length - 2),
  };
}

export interface NetworkStats {
  count: number;
  avgTrust: number;
  totalMessages: number;
  mostActive: { name: string; messages: number } | null;
}

export function networkStats(rs: Relationship[]): NetworkStats {
  let most: Relationship | null = null;
  for (const r of rs) if (!most || messageCount(r) > messageCount(most)) most = r;
  return {
    count: rs.length,
    avgTrust: rs.length ? Math.round(rs.reduce((a, r) => a + (r.trust || 0), 0) / rs.length) : 0,
    totalMessages: rs.reduce((a, r) => a + messageCount(r), 0),
    mostActive: most ? { name: most.entity_name || most.entity_id, messages: messageCount(most) } : null,
  };
}

export type Positions = Record<string, { x: number; y: number }>;

export interface CenterNodeData {
  kind: 'center';
  name: string;
  color: string;
  avatarUrl: string | null;
}

export interface RelationshipNodeData {
  kind: 'relationship';
  relationship: Relationship;
  status: GraphStatus;
  clearance: GraphClearance;
  name: string;
  nameColor: string;
  box: { width: number; height: number };
}

export interface GraphNode<D> {
  id: string;
  type: 'center' | 'relationship';
  position: { x: number; y: number };
  className: string;
  draggable: boolean;
  data: D;
}

export interface GraphEdge {
  id: string;
  source: string;
  target: string;
  animated: boolean;
  label?: string;
  color: string;
  width: number;
  data: { relationship: Relationship };
}

/** Nodes and edges for a centre velm and its relationships, placed at the saved positions when given. */
export function buildGraph(
  relationships: Relationship[],
  center: Pick<Velm, 'velm_id' | 'name' | 'favorite_color' | 'avatar_url'>,
  allVelms: Pick<Velm, 'velm_id' | 'favorite_color'>[],
  saved: Positions | null,
): { nodes: GraphNode<CenterNodeData | RelationshipNodeData>[]; edges: GraphEdge[] } {
  if (relationships.length === 0) return { nodes: [], edges: [] };
  const color = center.favorite_color || '#4A90E2';
  const nodes: GraphNode<CenterNodeData | RelationshipNodeData>[] = [
    {
      id: center.velm_id,
      type: 'center',
      position: saved?.[center.velm_id] ?? CENTER_DEFAULT,
      className: 'network-node-center',
      draggable: false,
      data: { kind: 'center', name: center.name, color, avatarUrl: center.avatar_url ?? null },
    },
  ];
  const edges: GraphEdge[] = [];
  const n = relationships.length;
  relationships.forEach((r, k) => {
    const box = nodeBox(r);
    const mid = nodeMiddle(k, n);
    const status = graphStatus(r.status);
    const own = allVelms.find((v) => v.velm_id === r.entity_id)?.favorite_color;
    nodes.push({
      id: r.entity_id,
      type: 'relationship',
      position: saved?.[r.entity_id] ?? { x: mid.x - box.width / 2, y: mid.y - box.height / 2 },
      className: 'network-node-relationship',
      draggable: true,
      data: {
        kind: 'relationship',
        relationship: r,
        status,
        clearance: graphClearance(r.clearance_profile),
        name: r.entity_name || r.entity_id,
        nameColor: own || trustColor(r.trust || 0),
        box,
      },
    });
    const m = messageCount(r);
    edges.push({
      id: `${center.velm_id}-${r.entity_id}`,
      source: center.velm_id,
      target: r.entity_id,
      animated: (r.interaction_frequency_per_day ?? 0) > 1,
      label: m > 0 ? String(m) : undefined,
      color: status.color,
      width: edgeWidth(m),
      data: { relationship: r },
    });
  });
  return { nodes, edges };
}

// ---- saved view ----

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export const viewKey = (velmId: string) => `network-view-${velmId}`;
export const positionsKey = (velmId: string) => `network-view-${velmId}-positions`;

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isPoint = (v: unknown): v is { x: number; y: number } =>
  !!v && typeof v === 'object' && isNum((v as { x?: unknown }).x) && isNum((v as { y?: unknown }).y);

export function saveViewport(velmId: string, viewport: Viewport, storage: Storage = localStorage): void {
  try {
    storage.setItem(viewKey(velmId), JSON.stringify({ x: viewport.x, y: viewport.y, zoom: viewport.zoom }));
  } catch (error) {
    console.warn('Failed to save viewport to localStorage:', error);
  }
}

/** The saved viewport, or null when none is saved or it cannot be read. */
export function loadViewport(velmId: string, storage: Storage = localStorage): Viewport | null {
  try {
    const text = storage.getItem(viewKey(velmId));
    if (text === null) return null;
    const v = JSON.parse(text) as unknown;
    if (!isPoint(v) || !isNum((v as { zoom?: unknown }).zoom) || (v as Viewport).zoom <= 0) throw new Error('not a viewport');
    return { x: v.x, y: v.y, zoom: (v as Viewport).zoom };
  } catch (error) {
    console.warn('Failed to load viewport from localStorage:', error);
    return null;
  }
}

export function savePositions(velmId: string, nodes: { id: string; position: { x: number; y: number } }[], storage: Storage = localStorage): void {
  try {
    const out: Positions = {};
    for (const node of nodes) out[node.id] = { x: node.position.x, y: node.position.y };
    storage.setItem(positionsKey(velmId), JSON.stringify(out));
  } catch (error) {
    console.warn('Failed to save node positions to localStorage:', error);
  }
}

/**
 * The saved positions, or null when none are saved or the entry cannot be read. An entry that is
 * not a point is left out; the node it names takes its place on the circle.
 */
export function loadPositions(velmId: string, storage: Storage = localStorage): Positions | null {
  try {
    const text = storage.getItem(positionsKey(velmId));
    if (text === null) return null;
    const v = JSON.parse(text) as unknown;
    if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object of positions');
    const out: Positions = {};
    let skipped = 0;
    for (const [id, p] of Object.entries(v as Record<string, unknown>)) {
      if (isPoint(p)) out[id] = { x: p.x, y: p.y };
      else skipped++;
    }
    if (skipped > 0) console.warn('Failed to load node positions from localStorage:', new Error(`${skipped} malformed entries skipped`));
    return out;
  } catch (error) {
    console.warn('Failed to load node positions from localStorage:', error);
    return null;
  }
}
