// The network view: the graph library is loaded with this module, only when the view is shown.
import { Controls, ReactFlow, ReactFlowProvider } from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useMemo, useRef } from 'react';
import type { Relationship, Velm } from '../../shell/generated/commands';
import { networkStats } from './layout';
import { NetworkBackground } from './NetworkBackground';
import { NetworkLegend } from './NetworkLegend';
import { edgeTypes, nodeTypes, type AnyNode, type RelEdge } from './flowElements';
import { FoldingPanel, usePanelsOpen } from './FoldingPanel';
import { useFitPadding } from './useFitPadding';
import { useNetworkFlow } from './useNetworkFlow';
import './network.css';
import { counted } from '../../common/counted';

export interface RelationshipNetworkGraphProps {
  relationships: Relationship[];
  centerVelm: Pick<Velm, 'velm_id' | 'name' | 'favorite_color' | 'avatar_url'>;
  allVelms: Pick<Velm, 'velm_id' | 'favorite_color'>[];
  onNodeClick(entityId: string): void;
}

function Graph({ relationships, centerVelm, allVelms, onNodeClick }: RelationshipNetworkGraphProps) {
  // A fit (the first one and the fit button's) keeps the nodes out from under the panels.
  const graphRef = useRef<HTMLDivElement>(null);
  const fitPadding = useFitPadding(graphRef, relationships.length > 0);
  const panels = usePanelsOpen(graphRef, relationships.length > 0);
  const { shownNodes, shownEdges, onNodesChange, onNodeDragStart, onNodeDragStop, onMoveEnd, setHovered } = useNetworkFlow({
    relationships,
    centerVelm,
    allVelms,
    graphRef,
  });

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
        <FoldingPanel position="top-left" className="network-stats" title="Network Stats" icon="📊" open={panels.open.stats} onToggle={() => panels.toggle('stats')}>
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
        </FoldingPanel>
        <FoldingPanel position="bottom-right" className="network-legend" title="Legend" icon="🗺️" open={panels.open.legend} onToggle={() => panels.toggle('legend')}>
          <NetworkLegend />
        </FoldingPanel>
      </ReactFlow>
    </div>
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
