import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePanelsOpen } from './FoldingPanel';

/** A graph of that size with panels of those sizes, as the page would measure them. */
function graphOf(width: number, height: number, panels: [number, number][]) {
  const rect = (w: number, h: number) => () => ({ width: w, height: h, top: 0, left: 0, right: w, bottom: h, x: 0, y: 0, toJSON: () => ({}) });
  const el = document.createElement('div');
  el.getBoundingClientRect = rect(width, height);
  for (const [w, h] of panels) {
    const p = document.createElement('div');
    p.className = 'network-panel';
    p.getBoundingClientRect = rect(w, h);
    el.appendChild(p);
  }
  return { current: el };
}

describe('the network panels', () => {
  it.each([
    ['stay open beside a roomy graph', graphOf(900, 530, [[140, 125], [190, 380]]), true],
    ['fold when open they would crowd it', graphOf(600, 420, [[210, 160], [255, 400]]), false],
  ])('%s', (_name, graph, open) => {
    const { result } = renderHook(() => usePanelsOpen(graph, true));
    expect(result.current.open).toEqual({ stats: open, legend: open });
  });

  it('keeps what the user chose', () => {
    const graph = graphOf(600, 420, [[210, 160], [255, 400]]);
    const { result, rerender } = renderHook(() => usePanelsOpen(graph, true));
    act(() => result.current.toggle('legend'));
    rerender();
    expect(result.current.open).toEqual({ stats: false, legend: true });
  });
});
