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

/** The largest scale from `SMALLEST` to 1 at which the items fit (to a hundredth), or `SMALLEST`
 *  when they fit at none; `fits` lays the items out at a scale and tells. The labels' size need not
 *  follow the scale in proportion (the page's zoom, a minimum font size), only grow with it. */
export function largestFitting(fits: (scale: number) => boolean): number {
  if (fits(1)) return 1;
  let lo = SMALLEST;
  let hi = 1;
  if (!fits(lo)) return lo;
  while (hi - lo > 0.01) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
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
 *  width or an item's changes. */
export function useFitRow(ref: RefObject<HTMLElement | null>, itemsKey: string) {
  useLayoutEffect(() => {
    const row = ref.current;
    if (!row) return;
    const fit = () => {
      const fitsAt = (scale: number) => {
        row.style.setProperty('--fit', String(scale));
        const m = measure(row);
        return m.room <= 0 || neededWidth(m) <= m.room;
      };
      const scale = largestFitting(fitsAt);
      row.style.setProperty('--fit', String(scale));
    };
    fit();
    // Again when the row's width changes or an item's (the display font arrives after the first
    // layout and is wider than its fallback; the desktop's text size changes). A fit that changes
    // nothing leaves the sizes as they were, so it does not call itself again.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => fit());
    if (observer) {
      observer.observe(row);
      for (const item of row.children) observer.observe(item);
    }
    return () => observer?.disconnect();
  }, [ref, itemsKey]);
}
