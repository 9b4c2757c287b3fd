// Where the focus goes after an act: an act that removes or disables the control that held the
// focus (a Send that disables the box until the reply, a button replaced by its result) would leave
// it on the page body, where the next keys go nowhere and the next Tab starts over from the
// window's top. A screen keeps it instead on the control that began the act, once usable again, or
// on the first control of what the act showed.
import { useEffect, useRef, type RefObject } from 'react';

const CONTROLS = 'button, a[href], input, select, textarea, [tabindex]';

/** Whether the element can take the focus now: connected, enabled, shown, not inert or hidden. */
export function usable(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el.matches(':disabled') || el.closest('[inert], [aria-hidden="true"]')) return false;
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== 'hidden';
}

/** The first control in `root` that takes the focus by Tab: shown, enabled, not inert or hidden. */
export function firstControl(root: ParentNode): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>(CONTROLS)) {
    if (el.tabIndex < 0) continue;
    if (usable(el)) return el;
  }
  return null;
}

/** The focus is nowhere a key can reach: on the page body, or on a control removed or disabled. */
export function focusLost(): boolean {
  const el = document.activeElement;
  if (!el || el === document.body) return true;
  return !el.isConnected || el.matches(':disabled');
}

/** How long a watch waits for its control to be shown or enabled again. */
export const FOCUS_WATCH_LIMIT_MS = 10000;

/**
 * Watches `root` until `pick` finds a usable control and gives it the focus, if the focus is lost
 * then. The watch ends once it has, once the focus is found somewhere a key reaches (the user put
 * it there), or after `limitMs`. The returned function ends it.
 */
export function focusWhenShown(root: HTMLElement, pick: (root: HTMLElement) => HTMLElement | null, limitMs = FOCUS_WATCH_LIMIT_MS): () => void {
  let done = false;
  const stop = () => {
    done = true;
    observer.disconnect();
    clearTimeout(timer);
  };
  const attempt = () => {
    if (done) return;
    if (!focusLost()) return stop();
    const target = pick(root);
    if (!usable(target)) return;
    target.focus();
    if (document.activeElement === target) stop();
  };
  const observer = new MutationObserver(attempt);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style', 'disabled', 'inert', 'tabindex'] });
  const timer = setTimeout(stop, limitMs);
  attempt();
  return stop;
}

/**
 * The element of the first of the selectors that `root` holds (a usable one of them when there is
 * one: one disabled for now is waited for), else the first control of `root`.
 */
export function preferring(...selectors: string[]): (root: HTMLElement) => HTMLElement | null {
  return (root) => {
    for (const css of selectors) {
      const found = [...root.querySelectorAll<HTMLElement>(css)];
      if (found.length > 0) return found.find(usable) ?? found[0];
    }
    return firstControl(root);
  };
}

/**
 * Keeps the focus in the element of `root` across the changes of `key` (the state of an act: under
 * way, its result): when the focus was last put inside it and is lost after a change, it goes to
 * what `pick` finds there (by default its first control) as soon as that can take it. The root may
 * be a different element from one state to the next.
 */
export function useFocusKept(root: RefObject<HTMLElement | null>, key: unknown, pick: (root: HTMLElement) => HTMLElement | null = firstControl): void {
  const inside = useRef(false);
  const pickRef = useRef(pick);
  pickRef.current = pick;
  useEffect(() => {
    // Where the focus or a press went last; a focus that fell to the body leaves it as it was.
    const note = (e: Event) => {
      inside.current = !!root.current && e.target instanceof Node && root.current.contains(e.target);
    };
    document.addEventListener('focusin', note);
    document.addEventListener('mousedown', note);
    return () => {
      document.removeEventListener('focusin', note);
      document.removeEventListener('mousedown', note);
    };
  }, [root]);
  useEffect(() => {
    const el = root.current;
    if (!el || !inside.current) return;
    return focusWhenShown(el, (r) => pickRef.current(r));
  }, [root, key]);
}
