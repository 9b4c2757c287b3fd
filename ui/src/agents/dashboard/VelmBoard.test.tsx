import { act, fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Velm } from '../../shell/generated/commands';
import { velm } from '../../test/fixtures';
import { gridColumnsFor } from './gridColumns';
import { VelmBoard, type BoardView } from './VelmBoard';

const velms = Array.from({ length: 200 }, (_, i) => velm(`v${i}`));

// jsdom lays nothing out: the board takes the window's size (1024 x 768) for its view, and the
// pane's scroll offset is set by hand.
function renderBoard(view: BoardView, shown: Velm[] = velms) {
  const utils = render(
    <div data-testid="pane" style={{ overflowY: 'auto' }}>
      <VelmBoard
        velms={shown}
        view={view}
        onMove={() => undefined}
        renderItem={(v, handle) => (
          <button type="button" data-velm-id={v.velm_id} {...handle}>
            {v.name}
          </button>
        )}
      />
    </div>,
  );
  const pane = utils.getByTestId('pane');
  let top = 0;
  Object.defineProperty(pane, 'scrollTop', { get: () => top, set: (v: number) => (top = v), configurable: true });
  const scrollTo = (offset: number) =>
    act(() => {
      pane.scrollTop = offset;
      fireEvent.scroll(pane);
    });
  const rendered = () => [...pane.querySelectorAll<HTMLElement>('[data-velm-id]')].map((e) => e.dataset.velmId);
  return { ...utils, pane, scrollTo, rendered };
}

describe('VelmBoard', () => {
  it.each([
    ['grid', 2],
    ['list', 9],
  ] as const)('renders only the %s rows in and near the view, and those further on once scrolled to', (view, visible) => {
    const { rendered, scrollTo } = renderBoard(view);
    const first = rendered();
    expect(first[0]).toBe('v0');
    expect(first.length).toBeGreaterThanOrEqual(visible);
    expect(first.length).toBeLessThan(30);
    scrollTo(view === 'grid' ? 100 * 616 : 100 * 98);
    expect(rendered()).toContain('v100');
    expect(rendered()).not.toContain('v0');
  });

  it('keeps the row that holds the focus while it is scrolled out of view', () => {
    const { getByText, rendered, scrollTo } = renderBoard('grid');
    act(() => getByText('V1').focus());
    scrollTo(150 * 616);
    expect(rendered()).toContain('v150');
    expect(rendered()).toContain('v1');
    expect(document.activeElement?.getAttribute('data-velm-id')).toBe('v1');
    act(() => (document.activeElement as HTMLElement).blur());
    expect(rendered()).not.toContain('v1');
  });

  it('shows what a search leaves, however far down it was', () => {
    const { rendered } = renderBoard('list', [velms[180], velms[199]]);
    expect(rendered()).toEqual(['v180', 'v199']);
  });
});

describe('gridColumnsFor', () => {
  it.each([
    [500, 1],
    [768, 2],
    [1199, 2],
    [1200, 3],
    [1920, 4],
  ])('a window %i px wide has %i columns', (width, columns) => {
    const matches = (query: string) => width >= Number(/min-width: (\d+)px/.exec(query)![1]);
    expect(gridColumnsFor(matches)).toBe(columns);
  });
});
