// Done after a mint: the focus on the new velm's card on the dashboard, not on its roster entry.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { initialForm } from '../createState';
import { MintedView } from './MintedView';

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("Done gives the focus to the first control of the new velm's dashboard card, passing over its roster entry", async () => {
  // The roster beside the dashboard carries the same id, first in the page, with no control of its own.
  render(
    <>
      <ul>
        <li data-velm-id="v-athena-1">Athena</li>
      </ul>
      <div data-pane="velms">
        <div data-sortable-id="v-lyra-1">
          <button type="button">Mute Lyra</button>
          <button type="button">Delete Lyra</button>
        </div>
        <div data-sortable-id="v-athena-1">
          <button type="button">Mute Athena</button>
          <button type="button">Delete Athena</button>
        </div>
      </div>
    </>,
  );
  const { rerender } = render(<MintedView form={{ ...initialForm(), name: 'Athena' }} velmId="v-athena-1" onDone={() => rerender(<></>)} />);
  const done = screen.getByRole('button', { name: 'Done' });
  done.focus();
  fireEvent.click(done);
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  expect(document.activeElement?.textContent).toBe('Mute Athena');
});
