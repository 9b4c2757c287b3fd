// The one frame every dialog of the interface sits in: an overlay over the whole window (drawn in the
// frame's dialog layer, so a transformed card or toolbar it opens from cannot hold it inside), the
// keyboard focus moved into it when it opens, kept inside it while it is the dialog in front, and
// given back to the control that opened it when it closes (giveFocusBack); Escape closes it unless the dialog says a
// run that cannot be stopped is going. Dialogs stack in the order they opened: one opened from
// another lies in front of it and owns the focus and Escape until it closes.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { giveFocusBack, holdOpeners, openersNow } from './focus';

/** The element dialogs are drawn into; the signed-in frame gives its own, elsewhere the page body. */
export const DialogLayerContext = createContext<HTMLElement | null>(null);

/** The overlay of the dialog a part is drawn in (null outside every dialog). */
export const DialogSurfaceContext = createContext<HTMLElement | null>(null);

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** The elements inside `root` that Tab reaches, in document order (hidden ones left out). */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  // Without a layout (a page rendered off screen) nothing has boxes; only the attributes tell.
  const laidOut = document.documentElement.getClientRects().length > 0;
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest('[inert]') && !el.closest('[hidden]') && (!laidOut || el.getClientRects().length > 0),
  );
}

// The dialogs open now, in the order they opened: the one in front last. A dialog's place is the
// number it drew when it first rendered; a dialog renders after the dialog it is drawn inside, so one
// opened from inside another lies in front of it even when both open together.
const openDialogs: { el: HTMLElement; place: number }[] = [];
let places = 0;

// The overlays' stacking follows that order, whatever their own classes say: no dialog can open
// behind another.
const BASE_LAYER = 100;
// A question asked at the close stands above the lock card (whose layer is 200), whatever else is open.
const OVER_LOCK_LAYER = 1000;
function restack() {
  openDialogs.forEach((d, i) => d.el.style.setProperty('z-index', String((d.el.hasAttribute(OVER_LOCK) ? OVER_LOCK_LAYER : BASE_LAYER) + i)));
}

/** The mark of a dialog that stands above the lock card: the lock card lets its keys through. */
export const OVER_LOCK = 'data-over-lock';

function inFront(el: HTMLElement): boolean {
  return openDialogs[openDialogs.length - 1]?.el === el;
}

function focusFirst(root: HTMLElement) {
  const preferred = root.querySelector<HTMLElement>('[data-autofocus]');
  const fields = focusableIn(root);
  const target =
    (preferred && fields.includes(preferred) ? preferred : null) ??
    fields.find((el) => el.matches('input, select, textarea')) ??
    fields[0] ??
    root;
  target.focus();
}

export interface DialogProps {
  /** The dialog's name; the overlay carries the dialog role with it. Without it the overlay is only
   *  presentation and the card inside names itself. */
  label?: string;
  /** Closes the dialog: Escape, and a press on the backdrop where `closeOnBackdrop` is set. */
  onClose?: () => void;
  /** A run that cannot be stopped is going: Escape and the backdrop do nothing meanwhile. */
  busy?: boolean;
  closeOnBackdrop?: boolean;
  /** Extra classes of the overlay. */
  className?: string;
  role?: 'dialog' | 'alertdialog';
  /** A question asked at the close: it stands above the lock card and is answered there. */
  overLock?: boolean;
  /** The control the dialog's outcome names, that takes the focus when it closes instead of its opener (waited for while not shown). */
  focusAfter?: () => HTMLElement | null;
  children: ReactNode;
}

export function Dialog({ label, onClose, busy = false, closeOnBackdrop = false, className = '', role = 'dialog', overLock = false, focusAfter, children }: DialogProps) {
  const layer = useContext(DialogLayerContext);
  const ref = useRef<HTMLDivElement>(null);
  // The overlay, for the lists a dialog opens over its own card (they are drawn in it, so that the
  // card does not cut them and the focus and keys stay the dialog's).
  const [surface, setSurface] = useState<HTMLDivElement | null>(null);
  const setOverlay = useCallback((node: HTMLDivElement | null) => {
    ref.current = node;
    setSurface(node);
  }, []);
  // Its place in the order of opening, and the controls it may give the focus back to, both read
  // while it first renders (before any field in it takes the focus).
  const [place] = useState(() => ++places);
  const openers = useRef<Element[] | null>(null);
  if (openers.current === null && typeof document !== 'undefined') openers.current = openersNow();
  const latest = useRef({ onClose, busy, focusAfter });
  latest.current = { onClose, busy, focusAfter };

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // A question asked at the close lies in front of every other dialog, as it stands above them.
    const rank = (d: { el: HTMLElement; place: number }) => [d.el.hasAttribute(OVER_LOCK) ? 1 : 0, d.place];
    const mine = rank({ el, place });
    const at = openDialogs.findIndex((d) => {
      const [layer, p] = rank(d);
      return layer > mine[0] || (layer === mine[0] && p > place);
    });
    openDialogs.splice(at < 0 ? openDialogs.length : at, 0, { el, place });
    restack();
    if (inFront(el) && !el.contains(document.activeElement)) focusFirst(el);
    const candidates = openers.current ?? [];
    const release = holdOpeners(el, candidates);
    return () => {
      const i = openDialogs.findIndex((d) => d.el === el);
      if (i >= 0) openDialogs.splice(i, 1);
      restack();
      // Only a dialog that holds the focus gives it back: one closing behind another leaves the
      // focus where it is.
      const gave = giveFocusBack({ el, openers: candidates, to: latest.current.focusAfter });
      release();
      if (gave === 'none' && openDialogs.length > 0) focusFirst(openDialogs[openDialogs.length - 1].el);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a dialog registers once, when it opens; its place is fixed when it first renders
  }, []);

  // Escape and Tab of the dialog in front; `event` is a key pressed inside it or, with nothing
  // focused, on the page body.
  const onKey = (event: KeyboardEvent | ReactKeyboardEvent) => {
    const el = ref.current;
    if (!el || !inFront(el) || el.closest('[inert]')) return false;
    if (event.key === 'Escape') {
      if (event.defaultPrevented) return true;
      event.preventDefault();
      if (!latest.current.busy) latest.current.onClose?.();
      return true;
    }
    if (event.key !== 'Tab') return false;
    const fields = focusableIn(el);
    const active = document.activeElement;
    if (fields.length === 0) {
      event.preventDefault();
      el.focus();
    } else if (event.shiftKey && (active === fields[0] || !el.contains(active))) {
      event.preventDefault();
      fields[fields.length - 1].focus();
    } else if (!event.shiftKey && (active === fields[fields.length - 1] || !el.contains(active))) {
      event.preventDefault();
      fields[0].focus();
    }
    return true;
  };
  const onKeyRef = useRef(onKey);
  onKeyRef.current = onKey;

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const onBodyKey = (event: KeyboardEvent) => {
      if (event.target === document.body && onKeyRef.current(event)) event.stopPropagation();
    };
    // Focus that lands on the page or a dialog behind the dialog in front (a click, a script) comes
    // back in.
    const onFocusIn = (event: FocusEvent) => {
      if (!inFront(el) || el.closest('[inert]')) return;
      const target = event.target as HTMLElement | null;
      if (!target || el.contains(target)) return;
      const app = el.closest('.frame') ?? document.getElementById('root');
      if (app?.contains(target) || layer?.contains(target) || openDialogs.some((d) => d.el.contains(target))) focusFirst(el);
    };
    document.addEventListener('keydown', onBodyKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onBodyKey);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, [layer]);

  const onBackdrop = (event: MouseEvent) => {
    if (closeOnBackdrop && event.target === event.currentTarget && !busy) onClose?.();
  };

  const overlay = (
    <div
      ref={setOverlay}
      className={`modal-overlay${className ? ` ${className}` : ''}`}
      role={label === undefined ? 'presentation' : role}
      aria-modal={label === undefined ? undefined : true}
      aria-label={label}
      tabIndex={-1}
      {...(overLock ? { [OVER_LOCK]: '' } : {})}
      onClick={onBackdrop}
      // Keys typed in a dialog are its own: they do not reach the card or list it was opened from
      // (a drag handle, a list's shortcuts) nor the window's shortcuts.
      onKeyDown={(event) => {
        onKey(event);
        event.stopPropagation();
      }}
    >
      <DialogSurfaceContext.Provider value={surface}>{children}</DialogSurfaceContext.Provider>
    </div>
  );
  return createPortal(overlay, layer ?? document.body);
}
