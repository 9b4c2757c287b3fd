// A panel over the network graph whose title folds and unfolds it. It starts open, unless open it
// would take more of the graph's height than `TALL` of it (larger text, a small window): then it
// starts folded to its title, so that the fitted graph keeps its room. The user's own choice stays.
import { Panel, type PanelPosition } from '@xyflow/react';
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

/** The share of the graph's height above which a panel starts folded. */
export const TALL = 0.6;

export function FoldingPanel({
  position,
  className,
  title,
  graph,
  children,
}: {
  position: PanelPosition;
  className: string;
  title: string;
  graph: RefObject<HTMLDivElement | null>;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(true);
  const chosen = useRef(false);
  const head = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    const panel = head.current?.closest('.network-panel');
    const box = graph.current;
    if (chosen.current || !panel || !box) return;
    const height = box.getBoundingClientRect().height;
    if (height > 0 && panel.getBoundingClientRect().height > height * TALL) setOpen(false);
  }, [graph]);
  return (
    <Panel position={position} className={`network-panel ${className}${open ? '' : ' is-folded'}`}>
      <button
        ref={head}
        type="button"
        className="network-panel-title"
        aria-expanded={open}
        onClick={() => {
          chosen.current = true;
          setOpen((o) => !o);
        }}
      >
        {title}
        <span className="network-panel-fold" aria-hidden="true">
          {open ? '▾' : '▸'}
        </span>
      </button>
      {open && <div className="network-panel-body">{children}</div>}
    </Panel>
  );
}
