// The tree view's canvas: the graph library is loaded with this module, only when the map is shown.
import { Background, Controls, MiniMap, ReactFlow, ReactFlowProvider, type Node, type NodeProps } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { formatXP } from './skillTree';
import type { AvatarData, MapEdge, MapNode, SkillNodeData } from './layout';

function pct(xp: number | undefined, max: number | undefined): number {
  return max ? ((xp ?? 0) / max) * 100 : 0;
}

function AvatarNode({ data }: NodeProps<Node<AvatarData>>) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const show = () => {
    if (timer.current) clearTimeout(timer.current);
    setShown(true);
    timer.current = setTimeout(() => setShown(false), 5000);
  };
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

function SunNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#FFD700';
  const tip = `${data.category?.icon ?? '☀️'} ${s.name}\nLevel ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP (${Math.round(pct(s.xp, s.maxXP))}%)\nTier: ${s.tier}\n${s.description}`;
  return (
    <div className="sm-sun" data-tip={tip} style={{ background: `radial-gradient(circle at 35% 35%, ${color}, ${color}88 60%, ${color}33)`, ['--glow' as string]: color }}>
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

function PlanetNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#4A90E2';
  const open = s.unlocked === true;
  const lines = [s.name];
  if (open) lines.push(`Level ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP (${Math.round(pct(s.xp, s.maxXP))}%)`, `Tier: ${s.tier}`);
  if (s.toolCallReward) lines.push(`🎁 Unlocks: ${s.toolCallReward}()`);
  return (
    <div className={`sm-planet${open ? ' is-open' : ''}`} data-tip={lines.join('\n')} style={open ? { background: color, ['--glow' as string]: color } : undefined}>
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

function MoonNode({ data }: NodeProps<Node<SkillNodeData>>) {
  const s = data.skill;
  const color = data.category?.color ?? '#888';
  const open = s.unlocked === true;
  const tip = open
    ? `${s.name}\nLevel ${s.level} • ${formatXP(s.xp)}/${s.maxXP} XP\n${Math.round(pct(s.xp, s.maxXP))}% complete`
    : `${s.name}\nLocked - complete prerequisite`;
  return (
    <div className={`sm-moon${open ? ' is-open' : ''}`} data-tip={tip} style={open ? { background: color } : undefined}>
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

export default function StarMap({ nodes, edges, onSelect }: { nodes: MapNode[]; edges: MapEdge[]; onSelect: (id: string) => void }) {
  const { tip, track, clear } = useTip();
  return (
    <ReactFlowProvider>
      <div className="star-map-wrap" onPointerMove={track} onPointerLeave={clear} onWheel={clear}>
      <ReactFlow
        className="star-map"
        nodes={nodes as unknown as Node[]}
        edges={edges}
        nodeTypes={nodeTypes}
        fitView
        fitViewOptions={{ nodes: openingNodes(nodes), minZoom: OPENING_ZOOM, maxZoom: 1 }}
        minZoom={0.05}
        maxZoom={5}
        defaultViewport={{ x: 0, y: 0, zoom: 0.3 }}
        nodesDraggable={false}
        nodesConnectable={false}
        elementsSelectable={false}
        onNodeClick={(_, n) => {
          if (n.id !== 'avatar') onSelect(n.id);
        }}
        proOptions={{ hideAttribution: true }}
        colorMode="dark"
      >
        <Background color="#ffffff22" bgColor="transparent" gap={40} size={1.5} />
        <Controls showInteractive={false} position="top-right" />
        <MiniMap nodeColor={minimapColor} pannable zoomable maskColor="#0a0e27cc" style={{ background: '#0a0e27' }} />
      </ReactFlow>
      {tip && (
        <div className="star-map-tip" role="tooltip" style={{ left: tip.x, top: tip.y }}>
          {tip.text}
        </div>
      )}
      </div>
    </ReactFlowProvider>
  );
}
