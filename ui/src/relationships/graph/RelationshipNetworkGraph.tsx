// The network view: the graph library is loaded with this module, only when the view is shown.
import {
  BaseEdge,
  Controls,
  Handle,
  MarkerType,
  Panel,
  Position,
  ReactFlow,
  ReactFlowProvider,
  applyNodeChanges,
  useInternalNode,
  useNodesInitialized,
  useReactFlow,
  type Edge,
  type EdgeProps,
  type InternalNode,
  type Node,
  type NodeChange,
  type NodeProps,
  type Viewport as FlowViewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import type { Relationship, Velm } from '../../shell/generated/commands';
import {
  buildGraph,
  loadPositions,
  loadViewport,
  networkStats,
  saveViewport,
  showsClearance,
  tagChips,
  type CenterNodeData,
  type GraphEdge,
  type GraphNode,
  type Positions,
  type RelationshipNodeData,
} from './layout';
import { NetworkBackground } from './NetworkBackground';
import { paddingOf, useFitPadding } from './useFitPadding';
import { useDragSave } from './useDragSave';
import './network.css';
import { counted } from '../../common/counted';

export interface RelationshipNetworkGraphProps {
  relationships: Relationship[];
  centerVelm: Pick<Velm, 'velm_id' | 'name' | 'favorite_color' | 'avatar_url'>;
  allVelms: Pick<Velm, 'velm_id' | 'favorite_color'>[];
  onNodeClick(entityId: string): void;
}

type CenterNode = Node<CenterNodeData & Record<string, unknown>, 'center'>;
type RelNode = Node<RelationshipNodeData & Record<string, unknown>, 'relationship'>;
type AnyNode = CenterNode | RelNode;
type RelEdge = Edge<{ relationship: Relationship; color: string; width: number } & Record<string, unknown>, 'floating'>;

const hidden: CSSProperties = { top: '50%', left: '50%', opacity: 0, pointerEvents: 'none' };

function CenterNodeView({ data }: NodeProps<CenterNode>) {
  return (
    <div className="network-center-content">
      <Handle type="source" position={Position.Top} style={hidden} isConnectable={false} />
      {data.avatarUrl ? (
        <img className="network-center-avatar" src={data.avatarUrl} alt={data.name} style={{ borderColor: data.color }} />
      ) : (
        <div className="network-center-avatar" style={{ background: `${data.color}40`, borderColor: data.color }}>
          {data.name.charAt(0)}
        </div>
      )}
      <div className="network-center-name" style={{ color: data.color }}>{data.name}</div>
    </div>
  );
}

function RelationshipNodeView({ data }: NodeProps<RelNode>) {
  const r = data.relationship;
  const { chips, more } = tagChips(r.tags);
  return (
    <div className="network-rel-content">
      <Handle type="target" position={Position.Top} style={hidden} isConnectable={false} />
      <div className="network-rel-icon" title={data.status.label}>{data.status.icon}</div>
      <div className="network-rel-name" style={{ color: data.nameColor }}>{data.name}</div>
      <div className="network-rel-trust">Trust: {Math.round(r.trust)}</div>
      {chips.length > 0 && (
        <div className="network-rel-tags">
          {chips.map((c, i) => (
            <span key={i} className="network-rel-tag" title={c.title}>{c.text}</span>
          ))}
          {more > 0 && <span className="network-rel-tag">+{more}</span>}
        </div>
      )}
      {showsClearance(r.clearance_profile) && (
        <div
          className="network-rel-clearance"
          title={`Clearance: ${data.clearance.label}`}
          style={{ background: `${data.clearance.color}30`, border: `1px solid ${data.clearance.color}` }}
        >
          {data.clearance.icon} {data.clearance.label}
        </div>
      )}
    </div>
  );
}

function middle(n: InternalNode) {
  const w = n.measured.width ?? 0;
  const h = n.measured.height ?? 0;
  return { x: n.internals.positionAbsolute.x + w / 2, y: n.internals.positionAbsolute.y + h / 2, w, h };
}

/** Where the line from `from` towards the middle of box `to` meets that box's border. */
function borderPoint(from: { x: number; y: number }, to: { x: number; y: number; w: number; h: number }) {
  const dx = from.x - to.x;
  const dy = from.y - to.y;
  if (dx === 0 && dy === 0) return { x: to.x, y: to.y };
  const s = Math.min(Math.abs(dx) > 0 ? to.w / 2 / Math.abs(dx) : Infinity, Math.abs(dy) > 0 ? to.h / 2 / Math.abs(dy) : Infinity);
  return { x: to.x + dx * Math.min(1, s), y: to.y + dy * Math.min(1, s) };
}

/** A straight edge from the border of the centre to the border of the relationship's node. */
function FloatingEdge({ id, source, target, markerEnd, style, label, labelStyle, labelBgStyle }: EdgeProps<RelEdge>) {
  const s = useInternalNode(source);
  const t = useInternalNode(target);
  if (!s || !t) return null;
  const a = middle(s);
  const b = middle(t);
  const start = borderPoint(b, a);
  const end = borderPoint(a, b);
  return (
    <BaseEdge
      id={id}
      path={`M ${start.x},${start.y} L ${end.x},${end.y}`}
      markerEnd={markerEnd}
      style={style}
      label={label}
      labelX={(start.x + end.x) / 2}
      labelY={(start.y + end.y) / 2}
      labelStyle={labelStyle}
      labelShowBg={label !== undefined}
      labelBgStyle={labelBgStyle}
      labelBgPadding={[4, 2]}
      labelBgBorderRadius={4}
    />
  );
}

const nodeTypes = { center: CenterNodeView, relationship: RelationshipNodeView };
const edgeTypes = { floating: FloatingEdge };

function toFlowNode(n: GraphNode<CenterNodeData | RelationshipNodeData>): AnyNode {
  if (n.data.kind === 'center') {
    const d = n.data;
    return {
      id: n.id,
      type: 'center',
      position: n.position,
      className: n.className,
      draggable: false,
      data: d as CenterNode['data'],
      style: {
        width: 160,
        height: 120,
        borderRadius: 16,
        background: 'rgba(74, 144, 226, 0.2)',
        border: `3px solid ${d.color}`,
        color: '#fff',
        fontSize: 14,
        padding: 12,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        ['--node-color' as string]: d.color,
      },
    };
  }
  const d = n.data;
  const r = d.relationship;
  return {
    id: n.id,
    type: 'relationship',
    position: n.position,
    className: n.className,
    draggable: true,
    data: d as RelNode['data'],
    style: {
      width: d.box.width,
      height: d.box.height + (r.tags.length > 0 ? 15 : 0) + (showsClearance(r.clearance_profile) ? 20 : 0),
      background: `${d.status.color}20`,
      border: d.clearance.border,
      boxShadow: d.clearance.glow ?? undefined,
      borderRadius: 12,
      color: '#fff',
      fontSize: 12,
      cursor: 'pointer',
      // Its look eases; its place (the graph's transform) does not, so a dragged node stays under
      // the pointer and stands where it was dropped at once.
      transition: 'all 0.3s ease, transform 0s',
      padding: 8,
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      ['--node-color' as string]: d.status.color,
    },
  };
}

function toFlowEdge(e: GraphEdge): RelEdge {
  return {
    id: e.id,
    source: e.source,
    target: e.target,
    type: 'floating',
    animated: e.animated,
    label: e.label,
    data: { relationship: e.data.relationship, color: e.color, width: e.width },
    style: { stroke: e.color, strokeWidth: e.width },
    markerEnd: { type: MarkerType.ArrowClosed, color: e.color, width: 15, height: 15 },
    labelStyle: { fill: '#888', fontSize: 10, fontWeight: 600 },
    labelBgStyle: { fill: '#1a1a1a', fillOpacity: 0.8 },
    focusable: false,
    selectable: false,
  };
}

function Graph({ relationships, centerVelm, allVelms, onNodeClick }: RelationshipNetworkGraphProps) {
  const flow = useReactFlow();
  const initialized = useNodesInitialized();
  const centerId = centerVelm.velm_id;
  // The saved positions are read once per centre velm; every layout of this graph uses that reading.
  const [saved, setSaved] = useState<{ id: string; positions: Positions | null }>(() => ({ id: centerId, positions: loadPositions(centerId) }));
  const applied = useRef(false);
  if (saved.id !== centerId) {
    setSaved({ id: centerId, positions: loadPositions(centerId) });
    applied.current = false;
  }
  const [nodes, setNodes] = useState<AnyNode[]>([]);
  const [edges, setEdges] = useState<RelEdge[]>([]);
  const [hovered, setHovered] = useState<string | null>(null);
  const nodesRef = useRef<AnyNode[]>([]);
  nodesRef.current = nodes;
  // A fit (the first one and the fit button's) keeps the nodes out from under the panels.
  const graphRef = useRef<HTMLDivElement>(null);
  const fitPadding = useFitPadding(graphRef, relationships.length > 0);

  const centerKey = JSON.stringify([centerVelm.velm_id, centerVelm.name, centerVelm.favorite_color, centerVelm.avatar_url]);
  useEffect(() => {
    const g = buildGraph(relationships, centerVelm, allVelms, saved.positions);
    setNodes(g.nodes.map(toFlowNode));
    setEdges(g.edges.map(toFlowEdge));
    if (g.nodes.length === 0) applied.current = false;
    // centerKey stands for the centre velm's fields the layout reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- centerKey stands for the centre velm's fields
  }, [relationships, centerKey, allVelms, saved]);

  useEffect(() => {
    if (applied.current || !initialized || nodes.length === 0) return;
    applied.current = true;
    const viewport = loadViewport(centerId);
    if (viewport) void flow.setViewport(viewport);
    else if (!saved.positions || Object.keys(saved.positions).length === 0) void flow.fitView({ padding: paddingOf(graphRef.current) });
  }, [initialized, nodes.length, centerId, flow, saved]);

  const onNodesChange = useCallback((changes: NodeChange<AnyNode>[]) => setNodes((ns) => applyNodeChanges(changes, ns)), []);
  const { onNodeDragStart, onNodeDragStop } = useDragSave(centerId, nodesRef);
  const onMoveEnd = useCallback((_: unknown, viewport: FlowViewport) => saveViewport(centerId, viewport), [centerId]);

  const shownNodes = useMemo(
    () =>
      nodes.map((n) =>
        n.id === hovered && n.type === 'relationship'
          ? { ...n, zIndex: 10, style: { ...n.style, background: `${n.data.status.color}40` } }
          : n,
      ),
    [nodes, hovered],
  );
  const shownEdges = useMemo(
    () =>
      edges.map((e) =>
        e.target === hovered
          ? { ...e, style: { ...e.style, filter: `drop-shadow(0 0 6px ${e.data!.color}) drop-shadow(0 0 12px ${e.data!.color})` } }
          : e,
      ),
    [edges, hovered],
  );

  const stats = useMemo(() => networkStats(relationships), [relationships]);

  if (relationships.length === 0) {
    return (
      <div className="network-graph network-empty">
        <NetworkBackground />
        <div className="network-empty-text">
          <div className="network-empty-icon">🌐</div>
          <div>No relationships to visualize</div>
        </div>
      </div>
    );
  }

  return (
    <div ref={graphRef} className="network-graph" data-testid="network-graph">
      <NetworkBackground />
      <ReactFlow<AnyNode, RelEdge>
        nodes={shownNodes}
        edges={shownEdges}
        nodeTypes={nodeTypes}
        edgeTypes={edgeTypes}
        onNodesChange={onNodesChange}
        nodeDragThreshold={0}
        onNodeDragStart={onNodeDragStart}
        onNodeDragStop={onNodeDragStop}
        onMoveEnd={onMoveEnd}
        onNodeClick={(_, node) => {
          if (node.type === 'relationship') onNodeClick(node.id);
        }}
        onNodeMouseEnter={(_, node) => setHovered(node.id)}
        onNodeMouseLeave={() => setHovered(null)}
        nodesConnectable={false}
        edgesFocusable={false}
        elementsSelectable={false}
        minZoom={0.1}
        proOptions={{ hideAttribution: true }}
        style={{ background: 'transparent' }}
      >
        <Controls position="bottom-left" fitViewOptions={{ padding: fitPadding }} />
        <Panel position="top-left" className="network-panel network-stats">
          <div className="network-panel-title">Network Stats</div>
          <div>Relationships: <b>{stats.count}</b></div>
          <div>Avg Trust: <b>{stats.avgTrust}/100</b></div>
          <div>Total Messages: <b>{stats.totalMessages}</b></div>
          {stats.mostActive && (
            <div className="network-most-active">
              <div>Most Active:</div>
              <div><b>{stats.mostActive.name}</b></div>
              <div>{counted(stats.mostActive.messages, 'message')}</div>
            </div>
          )}
        </Panel>
        <Panel position="bottom-right" className="network-panel network-legend">
          <Legend />
        </Panel>
      </ReactFlow>
    </div>
  );
}

const LEGEND_CLEARANCE: [string, string][] = [
  ['2px solid #ff69b4', '👨👩👧👦 Complete'],
  ['2px solid #00ff88', '💫 Full'],
  ['2px solid #00cc66', '🔒 Extended'],
  ['2px solid #ffaa00', '🎉 Standard'],
  ['2px solid #4a90e2', '💼 Limited'],
  ['2px solid #888', '🌐 Minimal'],
  ['2px dashed #666', '🚫 None'],
];
const LEGEND_GLOW: Record<string, string> = { '👨👩👧👦 Complete': '0 0 4px #ff69b4', '💫 Full': '0 0 4px #00ff88' };
const LEGEND_STATUS: [string, string][] = [
  ['#ff69b4', '💖 Best Friend'],
  ['#ff1493', '💕 Close Friend'],
  ['#00ff88', '💚 Friend'],
  ['#ffaa00', '👋 Acquaintance'],
  ['#888888', '🤝 Stranger'],
];

function Legend() {
  return (
    <>
      <div className="network-panel-title">Legend</div>
      <div className="network-legend-head">Node Size</div>
      <div>Trust + Friendship</div>
      <div className="network-legend-head">Connection Width</div>
      <div>Message Count</div>
      <div className="network-legend-head">Clearance (Border)</div>
      {LEGEND_CLEARANCE.map(([border, text]) => (
        <div key={text} className="network-legend-row">
          <span className="network-legend-box" style={{ border, boxShadow: LEGEND_GLOW[text] }} />
          {text}
        </div>
      ))}
      <div className="network-legend-head">Status (Background)</div>
      {LEGEND_STATUS.map(([color, text]) => (
        <div key={text} className="network-legend-row">
          <span className="network-legend-dot" style={{ background: color }} />
          {text}
        </div>
      ))}
      <div className="network-legend-head">Animated Lines</div>
      <div>High Activity (&gt;1/day)</div>
    </>
  );
}

/** The graph inside its own provider, so that it reads and sets the viewport of its own instance. */
export default function RelationshipNetworkGraph(props: RelationshipNetworkGraphProps) {
  return (
    <ReactFlowProvider>
      <Graph {...props} />
    </ReactFlowProvider>
  );
}
