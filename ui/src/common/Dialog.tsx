// The one frame every dialog of the interface sits in: an overlay over the whole window (drawn in the
// frame's dialog layer, so a transformed card or toolbar it opens from cannot hold it inside), the
// keyboard focus moved into it when it opens, kept inside it while it is the dialog in front, and
// given back to where it was when it closes; Escape closes it unless the dialog says a run that
// cannot be stopped is going.
import { createContext, useContext, useEffect, useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

/** The element dialogs are drawn into; the signed-in frame gives its own, elsewhere the page body. */
export const DialogLayerContext = createContext<HTMLElement | null>(null);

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

// A dialog opened from inside another lies in front of it, even when both open together.
const DepthContext = createContext(0);

// The dialogs open now, the one in front last.
const openDialogs: { el: HTMLElement; depth: number }[] = [];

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
  children: ReactNode;
}

export function Dialog({ label, onClose, busy = false, closeOnBackdrop = false, className = '', role = 'dialog', children }: DialogProps) {
  const layer = useContext(DialogLayerContext);
  const depth = useContext(DepthContext) + 1;
  const ref = useRef<HTMLDivElement>(null);
  // Where the focus was when the dialog opened, read while it first renders (before any field in
  // it takes the focus).
  const opener = useRef<Element | null>(typeof document === 'undefined' ? null : document.activeElement);
  const latest = useRef({ onClose, busy });
  latest.current = { onClose, busy };

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // After every dialog of its depth or less, before those opened inside it.
    const at = openDialogs.findIndex((d) => d.depth > depth);
    openDialogs.splice(at < 0 ? openDialogs.length : at, 0, { el, depth });
    // A dialog that takes the place of another (a wizard's last page) opened from that one's
    // button, now gone: it gives the focus back to where the other gave it.
    if (!opener.current?.isConnected) opener.current = document.activeElement;
    if (inFront(el) && !el.contains(document.activeElement)) focusFirst(el);
    const returnTo = opener.current;
    return () => {
      const i = openDialogs.findIndex((d) => d.el === el);
      if (i >= 0) openDialogs.splice(i, 1);
      if (returnTo instanceof HTMLElement && returnTo.isConnected && returnTo !== document.body) {
        returnTo.focus();
      } else if (openDialogs.length > 0) {
        focusFirst(openDialogs[openDialogs.length - 1].el);
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a dialog registers once, when it opens; its depth is fixed by where it is drawn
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
    // Focus that lands on the page behind the dialog in front (a click, a script) comes back in.
    const onFocusIn = (event: FocusEvent) => {
      if (!inFront(el) || el.closest('[inert]')) return;
      const target = event.target as HTMLElement | null;
      if (!target || el.contains(target)) return;
      const app = el.closest('.frame') ?? document.getElementById('root');
      if (app?.contains(target) || layer?.contains(target)) focusFirst(el);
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
      ref={ref}
      className={`modal-overlay${className ? ` ${className}` : ''}`}
      role={label === undefined ? 'presentation' : role}
      aria-modal={label === undefined ? undefined : true}
      aria-label={label}
      tabIndex={-1}
      onClick={onBackdrop}
      // Keys typed in a dialog are its own: they do not reach the card or list it was opened from
      // (a drag handle, a list's shortcuts) nor the window's shortcuts.
      onKeyDown={(event) => {
        onKey(event);
        event.stopPropagation();
      }}
    >
      <DepthContext.Provider value={depth}>{children}</DepthContext.Provider>
    </div>
  );
  return createPortal(overlay, layer ?? document.body);
}
