// Where the graph's nodes may lie once fitted: the graph's box less the panels drawn over it (the
// stats at the top left, the legend at the bottom right, the zoom buttons at the bottom left).
// Each panel sits in a corner; the nodes keep clear of it by the side that leaves them more room.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface FreePadding {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** The least room the nodes keep on either axis; a panel that would leave less is kept clear by the other side. */
const LEAST_ROOM = 120;

/** The padding, in CSS pixels, that keeps fitted nodes off every panel, `margin` away from it. */
export function freeAreaPadding(graph: Box, panels: readonly Box[], margin = 16): FreePadding {
  const pad: FreePadding = { top: margin, right: margin, bottom: margin, left: margin };
  for (const p of panels) {
    if (p.width <= 0 || p.height <= 0) continue;
    const fromLeft = p.left - graph.left;
    const fromTop = p.top - graph.top;
    const atLeft = fromLeft + p.width / 2 < graph.width / 2;
    const atTop = fromTop + p.height / 2 < graph.height / 2;
    // The room the panel takes from each side it touches.
    const across = atLeft ? fromLeft + p.width + margin : graph.width - fromLeft + margin;
    const down = atTop ? fromTop + p.height + margin : graph.height - fromTop + margin;
    const sideX: keyof FreePadding = atLeft ? 'left' : 'right';
    const sideY: keyof FreePadding = atTop ? 'top' : 'bottom';
    const restX = graph.width - Math.max(pad[sideX], across) - pad[atLeft ? 'right' : 'left'];
    const restY = graph.height - Math.max(pad[sideY], down) - pad[atTop ? 'bottom' : 'top'];
    // Keep clear sideways when that leaves the larger area (and room enough), else up or down.
    const sideways = restX >= LEAST_ROOM && (restY < LEAST_ROOM || restX * graph.height >= restY * graph.width);
    if (sideways) pad[sideX] = Math.max(pad[sideX], across);
    else pad[sideY] = Math.max(pad[sideY], down);
  }
  return pad;
}

/** The padding as the graph's fit takes it. */
export const asFitPadding = (p: FreePadding) => ({ top: `${p.top}px`, right: `${p.right}px`, bottom: `${p.bottom}px`, left: `${p.left}px` }) as const;
