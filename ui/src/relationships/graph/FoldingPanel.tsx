// The panels over the network graph (its stats and its legend), each folding to a small button by
// its title. They start open, unless together, open, they would cover more than `CROWDED` of the
// graph (larger text, a small window): then both start folded, so that the fitted graph keeps its
// room. What the user opens or folds stays so.
import { Panel, type PanelPosition } from '@xyflow/react';
import { useLayoutEffect, useState, type ReactNode, type RefObject } from 'react';

/** The share of the graph's area above which the open panels start folded. */
export const CROWDED = 0.25;

export type PanelName = 'stats' | 'legend';

/** Which panels are open; both fold at first when they would crowd the graph drawn in `graph`. */
export function usePanelsOpen(graph: RefObject<HTMLDivElement | null>, drawn: boolean) {
  const [open, setOpen] = useState<Record<PanelName, boolean>>({ stats: true, legend: true });
  const [decided, setDecided] = useState(false);
  useLayoutEffect(() => {
    const el = graph.current;
    if (decided || !drawn || !el) return;
    const decide = () => {
      const box = el.getBoundingClientRect();
      const panels = [...el.querySelectorAll('.network-panel')].map((p) => p.getBoundingClientRect());
      if (box.width <= 0 || box.height <= 0 || panels.length === 0) return false;
      const covered = panels.reduce((sum, r) => sum + r.width * r.height, 0);
      if (covered > CROWDED * box.width * box.height) setOpen({ stats: false, legend: false });
      setDecided(true);
      return true;
    };
    if (decide()) return;
    // The panels are drawn with the graph's first frame.
    const frame = requestAnimationFrame(() => void decide());
    return () => cancelAnimationFrame(frame);
  }, [graph, drawn, decided]);
  const toggle = (name: PanelName) => {
    setDecided(true);
    setOpen((o) => ({ ...o, [name]: !o[name] }));
  };
  return { open, toggle };
}

export function FoldingPanel({
  position,
  className,
  title,
  icon,
  open,
  onToggle,
  children,
}: {
  position: PanelPosition;
  className: string;
  title: string;
  /** What the folded panel's button shows. */
  icon: string;
  open: boolean;
  onToggle: () => void;
  children: ReactNode;
}) {
  return (
    <Panel position={position} className={`network-panel ${className}${open ? '' : ' is-folded'}`}>
      <button type="button" className="network-panel-title" aria-expanded={open} aria-label={title} title={title} onClick={onToggle}>
        {open ? title : <span aria-hidden="true">{icon}</span>}
        <span className="network-panel-fold" aria-hidden="true">
          {open ? '▾' : '▸'}
        </span>
      </button>
      {open && <div className="network-panel-body">{children}</div>}
    </Panel>
  );
}
