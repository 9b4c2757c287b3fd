// The network view's nodes and edges as the graph library takes and draws them.
import { BaseEdge, Handle, MarkerType, Position, useInternalNode, type Edge, type EdgeProps, type InternalNode, type Node, type NodeProps } from '@xyflow/react';
import type { CSSProperties } from 'react';
import type { Relationship } from '../../shell/generated/commands';
import { showsClearance, tagChips, type CenterNodeData, type GraphEdge, type GraphNode, type RelationshipNodeData } from './layout';

export type CenterNode = Node<CenterNodeData & Record<string, unknown>, 'center'>;
export type RelNode = Node<RelationshipNodeData & Record<string, unknown>, 'relationship'>;
export type AnyNode = CenterNode | RelNode;
export type RelEdge = Edge<{ relationship: Relationship; color: string; width: number } & Record<string, unknown>, 'floating'>;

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

export const nodeTypes = { center: CenterNodeView, relationship: RelationshipNodeView };
export const edgeTypes = { floating: FloatingEdge };

// What a node of either kind takes from the layout as it is.
const placed = (n: GraphNode<CenterNodeData | RelationshipNodeData>) => ({ id: n.id, position: n.position, className: n.className });

export function toFlowNode(n: GraphNode<CenterNodeData | RelationshipNodeData>): AnyNode {
  if (n.data.kind === 'center') {
    const d = n.data;
    return {
      ...placed(n),
      type: 'center',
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
    ...placed(n),
    type: 'relationship',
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

export function toFlowEdge(e: GraphEdge): RelEdge {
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
