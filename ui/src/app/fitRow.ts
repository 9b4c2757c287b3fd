// Fits the tab bar's labels into its width: when they need more room than the bar has (a narrow
// window, a large desktop text size), their font shrinks until they fit, with room left for the
// current tab's enlarged label.
import { useLayoutEffect, type RefObject } from 'react';

/** How much larger than its place the current (and a pointed-at) label is drawn. */
const GROWTH = 0.1;
/** Below this the labels are no longer readable; the bar then scrolls. */
const SMALLEST = 0.35;
const SLACK = 4;

export interface RowMeasure {
  /** The room inside the row (its width less its padding). */
  room: number;
  /** The gap between two items. */
  gap: number;
  /** Each item's laid-out width. */
  widths: readonly number[];
}

/** The width the items need at their present size: side by side, with their gaps and the growth
 *  of the widest one. */
export function neededWidth({ gap, widths }: RowMeasure): number {
  if (widths.length === 0) return 0;
  return widths.reduce((a, b) => a + b, 0) + gap * (widths.length - 1) + GROWTH * Math.max(...widths) + SLACK;
}

/** The next scale to try from the present one: unchanged when the items fit. */
export function nextScale(scale: number, row: RowMeasure): number {
  const need = neededWidth(row);
  if (need <= row.room || row.room <= 0) return scale;
  const fixed = row.gap * Math.max(0, row.widths.length - 1) + SLACK;
  return Math.max(SMALLEST, (scale * (row.room - fixed)) / (need - fixed));
}

function measure(row: HTMLElement): RowMeasure {
  const style = getComputedStyle(row);
  const items = [...row.children].filter((c): c is HTMLElement => c instanceof HTMLElement);
  return {
    room: row.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0),
    gap: parseFloat(style.columnGap) || 0,
    widths: items.map((i) => i.offsetWidth),
  };
}

/** Sets the row's `--fit` (1 or less) so that its items fit its width; again whenever the row's
 *  width, its items or the fonts change. */
export function useFitRow(ref: RefObject<HTMLElement | null>, itemsKey: string) {
  useLayoutEffect(() => {
    const row = ref.current;
    if (!row) return;
    const fit = () => {
      let scale = 1;
      row.style.setProperty('--fit', '1');
      // Text does not shrink quite in proportion to its size (padding, rounding): a few steps.
      for (let step = 0; step < 4; step++) {
        const next = nextScale(scale, measure(row));
        if (next >= scale) break;
        scale = next;
        row.style.setProperty('--fit', String(scale));
        if (scale <= SMALLEST) break;
      }
    };
    fit();
    let width = row.clientWidth;
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (row.clientWidth === width) return;
            width = row.clientWidth;
            fit();
          });
    observer?.observe(row);
    let live = true;
    // The display font arrives after the first layout and is wider than its fallback.
    void document.fonts?.ready.then(() => live && fit());
    return () => {
      live = false;
      observer?.disconnect();
    };
  }, [ref, itemsKey]);
}
