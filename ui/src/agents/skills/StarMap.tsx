// The tree view's canvas: the graph library is loaded with this module, only when the map is shown.
import { Background, Controls, MiniMap, NodeToolbar, Position, ReactFlow, ReactFlowProvider, useReactFlow, useStore, type Node, type NodeProps } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type PointerEvent, type ReactNode } from 'react';
import { formatXP } from './skillTree';
import type { AvatarData, MapEdge, MapNode, SkillNodeData } from './layout';

function pct(xp: number | undefined, max: number | undefined): number {
  return max ? ((xp ?? 0) / max) * 100 : 0;
}

// How many times Enter or Space was pressed on the velm in the skill tree: each press is a click.
const AvatarPresses = createContext(0);

function AvatarNode({ data }: NodeProps<Node<AvatarData>>) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const show = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setShown(true);
    timer.current = setTimeout(() => setShown(false), 5000);
  }, []);
  const presses = useContext(AvatarPresses);
  const seen = useRef(presses);
  useEffect(() => {
    if (presses === seen.current) return;
    seen.current = presses;
    show();
  }, [presses, show]);
  return (
    <div className="sm-avatar" style={{ borderColor: data.favoriteColor, background: `${data.favoriteColor}22` }} onClick={show}>
      {data.avatarUrl ? <img src={data.avatarUrl} alt={data.name} /> : <span style={{ color: data.favoriteColor }}>{data.name.charAt(0)}</span>}
      <div className="sm-avatar-name">{data.name}</div>
      {shown && (
        <div className="sm-avatar-xp" key={String(shown)}>
          ⭐ {data.totalXP || 0}
        </div>
      )}
    </div>
  );
}

function Badges({ data }: { data: SkillNodeData }) {
  return (
    <>
      {data.skill.unlocked !== true && <div className="sm-lock">🔒</div>}
      {data.skill.level >= 100 && <div className="sm-mastered">✨</div>}
    </>
  );
}

function sunTip(data: SkillNodeData): string {
  const s = data.skill;
  return `${data.category?.icon ?? '☀️'} ${s.name}\nLevel ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP (${Math.round(pct(s.xp, s.maxXP))}%)\nTier: ${s.tier}\n${s.description}`;
}

function SunNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#FFD700';
  return (
    <div className="sm-sun" data-tip={sunTip(data)} style={{ background: `radial-gradient(circle at 35% 35%, ${color}, ${color}88 60%, ${color}33)`, ['--glow' as string]: color }}>
      <div className="sm-sun-icon">{data.category?.icon ?? '☀️'}</div>
      <div className="sm-sun-name">{s.name}</div>
      <div>Level {s.level}</div>
      <div className="sm-bar"><div style={{ width: `${Math.min(100, pct(s.xp, s.maxXP))}%` }} /></div>
      <div className="sm-small">{formatXP(s.xp)}/{s.maxXP} XP</div>
      <Badges data={data} />
    </div>
  );
}

function Ring({ size, percent }: { size: number; percent: number }) {
  const r = size / 2 + 3;
  const c = 2 * Math.PI * r;
  return (
    <svg className="sm-ring" width={size + 10} height={size + 10} viewBox={`${-r - 2} ${-r - 2} ${2 * r + 4} ${2 * r + 4}`}>
      <circle r={r} fill="none" stroke="#00ff88" strokeWidth={2} strokeDasharray={`${(Math.min(100, percent) / 100) * c} ${c}`} transform="rotate(-90)" />
    </svg>
  );
}

function planetTip(data: SkillNodeData): string {
  const s = data.skill;
  const lines = [s.name];
  if (s.unlocked === true) lines.push(`Level ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP (${Math.round(pct(s.xp, s.maxXP))}%)`, `Tier: ${s.tier}`);
  if (s.toolCallReward) lines.push(`🎁 Unlocks: ${s.toolCallReward}()`);
  return lines.join('\n');
}

function PlanetNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#4A90E2';
  const open = s.unlocked === true;
  return (
    <div className={`sm-planet${open ? ' is-open' : ''}`} data-tip={planetTip(data)} style={open ? { background: color, ['--glow' as string]: color } : undefined}>
      {open ? <><span>{s.icon}</span><span className="sm-small">{s.level}</span></> : <span>🔒</span>}
      {open && <Ring size={60} percent={pct(s.xp, s.maxXP)} />}
      {s.level >= 100 && <div className="sm-mastered">✨</div>}
      <div className="sm-label">{s.name}</div>
    </div>
  );
}

/** A moon's label: the first 12 characters of its name and "..." when longer. */
export function moonLabel(name: string): string {
  return name.length > 12 ? `${name.slice(0, 12)}...` : name;
}

function moonTip(data: SkillNodeData): string {
  const s = data.skill;
  return s.unlocked === true
    ? `${s.name}\nLevel ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP\n${Math.round(pct(s.xp, s.maxXP))}% complete`
    : `${s.name}\nLocked - complete prerequisite`;
}

function MoonNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#888';
  const open = s.unlocked === true;
  return (
    <div className={`sm-moon${open ? ' is-open' : ''}`} data-tip={moonTip(data)} style={open ? { background: color } : undefined}>
      <span>{open ? s.icon : '🔒'}</span>
      {open && <Ring size={30} percent={pct(s.xp, s.maxXP)} />}
      {s.level >= 100 && <div className="sm-mastered">✨</div>}
      <div className="sm-label">{moonLabel(s.name)}</div>
    </div>
  );
}

const nodeTypes = { avatar: AvatarNode, sun: SunNode, planet: PlanetNode, moon: MoonNode };

function minimapColor(n: Node): string {
  if (n.type === 'avatar') return '#00ff88';
  const data = n.data as unknown as SkillNodeData;
  if (n.type === 'sun') return data.category?.color ?? '#888';
  if (n.type === 'planet') return data.category?.color ?? '#666';
  return '#444';
}

/** The least zoom the map opens at: the planets' names readable, the rest a pan or a zoom away. */
export const OPENING_ZOOM = 0.6;

/** What the map opens on: the first sun with its planets and moons (all within 700 px of it). */
export function openingNodes(nodes: MapNode[]): Array<{ id: string }> {
  const sun = nodes.find((n) => n.type === 'sun');
  if (!sun) return nodes.map((n) => ({ id: n.id }));
  const near = (n: MapNode) => Math.hypot(n.position.x - sun.position.x, n.position.y - sun.position.y) <= 700;
  return nodes.filter((n) => n.type !== 'avatar' && near(n)).map((n) => ({ id: n.id }));
}

interface Tip {
  text: string;
  x: number;
  y: number;
}

// The map's own tooltip: a node's details beside the pointer while it is over the node. It lives in
// the map, so it goes with it (another tab, the lock screen), unlike the web view's native tooltip.
function useTip() {
  const [tip, setTip] = useState<Tip | null>(null);
  const track = (e: PointerEvent<HTMLDivElement>) => {
    const node = (e.target as HTMLElement).closest<HTMLElement>('[data-tip]');
    if (!node) {
      setTip(null);
      return;
    }
    const box = e.currentTarget.getBoundingClientRect();
    setTip({ text: node.dataset.tip ?? '', x: e.clientX - box.left + 14, y: e.clientY - box.top + 14 });
  };
  return { tip, track, clear: () => setTip(null) };
}

const TIPS: Partial<Record<MapNode['type'], (data: SkillNodeData) => string>> = { sun: sunTip, planet: planetTip, moon: moonTip };

// Room kept between the current node (with its label and details) and the map's edge.
const REVEAL_MARGIN = 8;

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const union = (boxes: Box[]): Box => ({
  left: Math.min(...boxes.map((b) => b.left)),
  right: Math.max(...boxes.map((b) => b.right)),
  top: Math.min(...boxes.map((b) => b.top)),
  bottom: Math.max(...boxes.map((b) => b.bottom)),
});

/** How far to move `inner` along one axis to bring it inside [low, high]: centred when it is larger. */
function shiftInto(lowIn: number, highIn: number, low: number, high: number): number {
  if (highIn - lowIn > high - low) return (low + high) / 2 - (lowIn + highIn) / 2;
  if (lowIn < low) return low - lowIn;
  if (highIn > high) return high - highIn;
  return 0;
}

/**
 * The skill tree's current node on the map while the tree has the focus: a ring around it and its
 * details beside it, as the pointer's tooltip gives them. After each key move, and when the map is
 * narrowed or widened meanwhile (the chosen skill's panel opened beside it), the map is moved, as
 * little as it takes, to show the node with its label and details whole, at a zoom where they read.
 */
function CurrentNode({ node, moves }: { node: MapNode | null; moves: number }) {
  const flow = useReactFlow();
  const pane = useStore((s) => s.domNode);
  const id = node?.id ?? null;
  const latest = useRef({ id, moves });
  latest.current = { id, moves };
  const reveal = useCallback(() => {
    const current = latest.current.id;
    if (latest.current.moves === 0 || current === null || !pane) return;
    const at = flow.getInternalNode(current);
    const drawn = pane.querySelector(`.react-flow__node[data-id="${CSS.escape(current)}"]`);
    if (!at || !drawn) return;
    const { x, y, zoom } = flow.getViewport();
    if (zoom < OPENING_ZOOM) {
      const { x: nx, y: ny } = at.internals.positionAbsolute;
      void flow.setCenter(nx + (at.measured.width ?? 0) / 2, ny + (at.measured.height ?? 0) / 2, { zoom: OPENING_ZOOM, duration: 0 });
      return;
    }
    const parts = [drawn, ...drawn.querySelectorAll('.sm-label, .sm-avatar-name'), ...pane.querySelectorAll('.react-flow__node-toolbar')];
    const shown = union(parts.map((e) => e.getBoundingClientRect()));
    const view = pane.getBoundingClientRect();
    const dx = shiftInto(shown.left, shown.right, view.left + REVEAL_MARGIN, view.right - REVEAL_MARGIN);
    const dy = shiftInto(shown.top, shown.bottom, view.top + REVEAL_MARGIN, view.bottom - REVEAL_MARGIN);
    if (dx !== 0 || dy !== 0) void flow.setViewport({ x: x + dx, y: y + dy, zoom }, { duration: 0 });
  }, [flow, pane]);
  useEffect(() => {
    // Measured once the node's details beside it are drawn.
    const frame = requestAnimationFrame(reveal);
    return () => cancelAnimationFrame(frame);
    // Only a key move brings the map to the node; a new list leaves the view alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- follows the moves only
  }, [moves]);
  useEffect(() => {
    if (!pane || typeof ResizeObserver === 'undefined') return;
    let width = pane.getBoundingClientRect().width;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      const now = pane.getBoundingClientRect().width;
      if (now === width) return;
      width = now;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(reveal);
    });
    observer.observe(pane);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [pane, reveal]);
  const tip = node ? TIPS[node.type]?.(node.data as SkillNodeData) : undefined;
  if (!node || !tip) return null;
  return (
    <NodeToolbar nodeId={node.id} isVisible position={Position.Bottom} offset={24}>
      <div className="star-map-tip is-current">{tip}</div>
    </NodeToolbar>
  );
}

export interface StarMapProps {
  nodes: MapNode[];
  edges: MapEdge[];
  onSelect: (id: string) => void;
  /** The column beside the map, given the map's minimap to hold. */
  side: (minimap: ReactNode) => ReactNode;
  /** What the map's own box holds besides the map (the skill tree for the keyboard). */
  children?: ReactNode;
  /** The skill tree's current node, shown while the tree has the focus. */
  current?: string | null;
  /** The number of key moves in the skill tree: each brings the map to the current node. */
  moves?: number;
  /** The number of presses of Enter or Space on the velm in the skill tree. */
  avatarPresses?: number;
}

export default function StarMap({ nodes, edges, onSelect, side, children, current = null, moves = 0, avatarPresses = 0 }: StarMapProps) {
  const { tip, track, clear } = useTip();
  const drawn = useMemo(
    () => (current === null ? nodes : nodes.map((n) => (n.id === current ? { ...n, className: 'is-current' } : n))) as unknown as Node[],
    [nodes, current],
  );
  const currentNode = current === null ? null : (nodes.find((n) => n.id === current) ?? null);
  // The minimap stands beside the map with the other boxes, so that it covers no node; it keeps
  // the graph's dark colours.
  const minimap = (
    <div className="react-flow dark skills-minimap">
      <MiniMap nodeColor={minimapColor} pannable zoomable maskColor="#0a0e27cc" style={{ background: '#0a0e27' }} ariaLabel="Skill map overview" />
    </div>
  );
  return (
    <ReactFlowProvider>
      {side(minimap)}
      <div className="skills-map">
        {children}
        <AvatarPresses.Provider value={avatarPresses}>
          <div className="star-map-wrap" onPointerMove={track} onPointerLeave={clear} onWheel={clear}>
            <ReactFlow
              className="star-map"
              nodes={drawn}
              edges={edges}
              nodeTypes={nodeTypes}
              fitView
              fitViewOptions={{ nodes: openingNodes(nodes), minZoom: OPENING_ZOOM, maxZoom: 1 }}
              minZoom={0.05}
              maxZoom={5}
              defaultViewport={{ x: 0, y: 0, zoom: 0.3 }}
              nodesDraggable={false}
              nodesConnectable={false}
              // The skill tree beside the graph is its one Tab stop, not every node.
              nodesFocusable={false}
              edgesFocusable={false}
              elementsSelectable={false}
              onNodeClick={(_, n) => {
                if (n.id !== 'avatar') onSelect(n.id);
              }}
              proOptions={{ hideAttribution: true }}
              colorMode="dark"
            >
              <Background color="#ffffff22" bgColor="transparent" gap={40} size={1.5} />
              <Controls showInteractive={false} position="top-right" />
              <CurrentNode node={currentNode} moves={moves} />
            </ReactFlow>
            {tip && (
              <div className="star-map-tip" role="tooltip" style={{ left: tip.x, top: tip.y }}>
                {tip.text}
              </div>
            )}
          </div>
        </AvatarPresses.Provider>
      </div>
    </ReactFlowProvider>
  );
}
