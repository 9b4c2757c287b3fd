// The network view's state: its nodes and edges laid out from the relationships (with the places
// the user dragged them to), the viewport it opens at, and the node under the pointer.
import { applyNodeChanges, useNodesInitialized, useReactFlow, type NodeChange, type Viewport as FlowViewport } from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import type { Relationship, Velm } from '../../shell/generated/commands';
import { buildGraph, loadPositions, loadViewport, saveViewport, type Positions } from './layout';
import { toFlowEdge, toFlowNode, type AnyNode, type RelEdge } from './flowElements';
import { paddingOf } from './useFitPadding';
import { useDragSave } from './useDragSave';

export interface NetworkFlowInput {
  relationships: Relationship[];
  centerVelm: Pick<Velm, 'velm_id' | 'name' | 'favorite_color' | 'avatar_url'>;
  allVelms: Pick<Velm, 'velm_id' | 'favorite_color'>[];
  // The graph's element: the first fit keeps the nodes out from under its panels.
  graphRef: RefObject<HTMLDivElement | null>;
}

export function useNetworkFlow({ relationships, centerVelm, allVelms, graphRef }: NetworkFlowInput) {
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
  }, [initialized, nodes.length, centerId, flow, saved, graphRef]);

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

  return { shownNodes, shownEdges, onNodesChange, onNodeDragStart, onNodeDragStop, onMoveEnd, setHovered };
}
