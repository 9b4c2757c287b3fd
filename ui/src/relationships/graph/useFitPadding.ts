// The padding a fit of the graph uses, kept current as the graph and its panels change size (the
// text size, the window, a longer legend): fitted nodes lie in the area no panel covers.
import { useEffect, useState, type RefObject } from 'react';
import { asFitPadding, freeAreaPadding, type Box } from './freeArea';

const PANELS = '.network-panel, .react-flow__controls';

const boxOf = (e: Element): Box => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

/** The padding for the graph drawn in `el` now (the margin alone before it is drawn). */
export function paddingOf(el: HTMLElement | null) {
  if (!el) return asFitPadding(freeAreaPadding({ left: 0, top: 0, width: 0, height: 0 }, []));
  return asFitPadding(freeAreaPadding(boxOf(el), [...el.querySelectorAll(PANELS)].map(boxOf)));
}

/**
 * The padding kept in state for the fit button, measured again whenever the graph or a panel
 * changes size; `drawn` tells when the graph (and so its element) is there.
 */
export function useFitPadding(graph: RefObject<HTMLDivElement | null>, drawn: boolean) {
  const [padding, setPadding] = useState(() => paddingOf(null));
  useEffect(() => {
    const el = graph.current;
    const update = () =>
      setPadding((was) => {
        const now = paddingOf(el);
        return JSON.stringify(now) === JSON.stringify(was) ? was : now;
      });
    update();
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(update);
    watch.observe(el);
    el.querySelectorAll(PANELS).forEach((p) => watch.observe(p));
    return () => watch.disconnect();
  }, [graph, drawn]);
  return padding;
}
