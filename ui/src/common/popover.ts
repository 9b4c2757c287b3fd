// Where a menu or a list opened from a control lies, and how it closes. A popover opens below its
// control, or above it when the window has more room there; it never passes the window's sides, and
// its height is capped by the room it has (beyond that it scrolls within itself). It closes on
// Escape (which goes no further: a dialog around it stays open), on a press outside it and its
// control, and when its owner closes it after a choice; a popover that held the focus gives it back
// to its control.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';

/** The space between the control and its popover, and the least space left to the window's edges. */
export const POPOVER_GAP = 4;
export const POPOVER_MARGIN = 8;

export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

/** The window's inner size in CSS pixels. */
export type Viewport = Pick<DOMRect, 'width' | 'height'>;

export interface PopoverSide {
  above: boolean;
  maxHeight: number;
}

/** Below the control when the popover fits there or there is no more room above; above otherwise. */
export function popoverSide(anchor: AnchorBox, viewHeight: number, wantedHeight: number): PopoverSide {
  const below = viewHeight - anchor.bottom - POPOVER_GAP - POPOVER_MARGIN;
  const above = anchor.top - POPOVER_GAP - POPOVER_MARGIN;
  if (below >= wantedHeight || below >= above) return { above: false, maxHeight: Math.max(0, Math.min(wantedHeight, below)) };
  return { above: true, maxHeight: Math.max(0, Math.min(wantedHeight, above)) };
}

/** The popover's left edge: at the control's, moved in so that `width` stays inside the window. */
export function popoverLeft(anchorLeft: number, width: number, viewWidth: number): number {
  const most = viewWidth - POPOVER_MARGIN - width;
  return Math.max(POPOVER_MARGIN, Math.min(anchorLeft, most));
}

/**
 * The window position of a popover drawn over the page (position: fixed): `wanted` is its own
 * size; without a width it takes the control's.
 */
export function popoverPlace(anchor: AnchorBox, view: Viewport, wanted: { height: number; width?: number }): CSSProperties {
  const side = popoverSide(anchor, view.height, wanted.height);
  const width = wanted.width ?? anchor.width;
  const left = popoverLeft(anchor.left, width, view.width);
  const base: CSSProperties = wanted.width === undefined ? { left, width } : { left };
  return side.above
    ? { ...base, bottom: view.height - anchor.top + POPOVER_GAP, maxHeight: side.maxHeight }
    : { ...base, top: anchor.bottom + POPOVER_GAP, maxHeight: side.maxHeight };
}

/**
 * The position of a popover laid out against its control's box (position: absolute in it): under
 * or over the box, moved sideways as far as the window's edge asks.
 */
export function attachedPlace(anchor: AnchorBox, view: Viewport, wanted: { height: number; width: number }): CSSProperties {
  const side = popoverSide(anchor, view.height, wanted.height);
  const shift = popoverLeft(anchor.left, wanted.width, view.width) - anchor.left;
  const vertical: CSSProperties = side.above
    ? { top: 'auto', bottom: `calc(100% + ${POPOVER_GAP}px)` }
    : { top: `calc(100% + ${POPOVER_GAP}px)`, bottom: 'auto' };
  return { ...vertical, left: shift, maxHeight: side.maxHeight, overflowY: 'auto' };
}

export type PopoverMode = 'fixed' | 'attached';

export interface PopoverOptions {
  open: boolean;
  /** Closes the popover (Escape, a press outside). */
  onClose: () => void;
  /** 'fixed': drawn over the page at window coordinates (in a portal); 'attached': inside the
   *  anchor's box, which is its positioned parent. */
  mode: PopoverMode;
  /** The popover takes the anchor's width. */
  matchWidth?: boolean;
  /** The most height it takes even where the window has more room. */
  cap?: number;
  /** The element inside it that takes the focus once it is shown (it cannot while it is being
   *  measured unseen), unless the focus is inside it already. */
  initialFocus?: string;
}

export interface Popover<A extends HTMLElement, P extends HTMLElement> {
  /** The control it opens from (in 'attached' mode, the box it lies against). */
  anchor: RefObject<A | null>;
  popover: RefObject<P | null>;
  /** The popover's style while open: hidden until it has been measured and placed. */
  style: CSSProperties;
  /** Closes it after a choice; a focus inside it goes back to the control. */
  close: () => void;
}

const HIDDEN: CSSProperties = { visibility: 'hidden' };
// Measured where it takes its own width: out of the page's flow, at the window's corner.
const HIDDEN_FIXED: CSSProperties = { visibility: 'hidden', position: 'fixed', top: 0, left: 0 };

/** The control a popover opened from: its anchor, or (an attached popover's anchor being the box
 *  around it) the anchor's first control outside the popover. */
function controlOf(anchor: HTMLElement | null): HTMLElement | null {
  if (!anchor || anchor.tabIndex >= 0 || anchor.matches('button, input, select, textarea, a[href]')) return anchor;
  return [...anchor.querySelectorAll<HTMLElement>('button, input, select, textarea, a[href], [tabindex]')].find((c) => c.tabIndex >= 0 && !c.closest('[role=menu], [role=listbox], [role=dialog]')) ?? anchor;
}

export function usePopover<A extends HTMLElement = HTMLElement, P extends HTMLElement = HTMLElement>({ open, onClose, mode, matchWidth = false, cap = Infinity, initialFocus }: PopoverOptions): Popover<A, P> {
  const anchor = useRef<A>(null);
  const popover = useRef<P>(null);
  const hidden = mode === 'fixed' ? HIDDEN_FIXED : HIDDEN;
  const [style, setStyle] = useState<CSSProperties>(hidden);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const measure = useCallback(() => {
    const a = anchor.current;
    const p = popover.current;
    if (!a || !p) return;
    const box = a.getBoundingClientRect();
    const view = { width: window.innerWidth, height: window.innerHeight };
    // The content's own height, whatever cap the last placing gave it.
    const height = Math.min(cap, p.scrollHeight + (p.offsetHeight - p.clientHeight));
    const width = matchWidth ? box.width : p.offsetWidth;
    setStyle(
      mode === 'fixed'
        ? { position: 'fixed', overflowY: 'auto', ...popoverPlace(box, view, matchWidth ? { height } : { height, width }) }
        : attachedPlace(box, view, { height, width }),
    );
  }, [mode, matchWidth, cap]);

  useLayoutEffect(() => {
    if (!open) {
      setStyle(hidden);
      return;
    }
    measure();
    // It follows the control when the page scrolls or the window changes size; its own scrolling moves nothing.
    const onScroll = (e: Event) => {
      if (popover.current && e.target instanceof Node && popover.current.contains(e.target)) return;
      measure();
    };
    window.addEventListener('resize', measure);
    document.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('resize', measure);
      document.removeEventListener('scroll', onScroll, true);
    };
  }, [open, measure, hidden]);

  // Shown (placed): its field takes the focus, whether it was opened by the pointer or a key. A
  // field drawn later (a part loaded when first opened) takes it as it mounts, the box being shown.
  const placed = open && style.visibility !== 'hidden';
  useEffect(() => {
    const p = popover.current;
    if (!placed || !initialFocus || !p || p.contains(document.activeElement)) return;
    p.querySelector<HTMLElement>(initialFocus)?.focus();
  }, [placed, initialFocus]);

  const refocus = useCallback(() => {
    const p = popover.current;
    const active = document.activeElement;
    if (!active || active === document.body || (p && p.contains(active))) controlOf(anchor.current)?.focus();
  }, []);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (anchor.current?.contains(t) || popover.current?.contains(t)) return;
      closeRef.current();
    };
    // Escape is the popover's first: it does not reach a dialog the popover lies in.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      refocus();
      closeRef.current();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open, refocus]);

  const close = useCallback(() => {
    refocus();
    closeRef.current();
  }, [refocus]);

  return { anchor, popover, style: open ? style : hidden, close };
}
