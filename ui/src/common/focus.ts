// Where the focus goes after an act: an act that removes or disables the control that held the
// focus (a Send disabled until the reply, a button replaced by its result, a line that goes after a
// while) would leave it on the page body, where the next keys go nowhere and the next Tab starts
// over from the window's top. One keeper for the page (`keepFocus`) moves it instead to the control
// the screen names as the next one there (`useFocusKept`), or back to the control pressed once it
// can take it again, and meanwhile to the nearest control that lasted.
import { useEffect, useRef, type RefObject } from 'react';

const CONTROLS = 'button, a[href], input, select, textarea, [tabindex]';

/**
 * Whether the element can take the focus now: connected, enabled (nor inside a disabled button or
 * field set, whose controls the web view does not focus), shown, not inert or hidden.
 */
export function usable(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el.matches(':disabled') || el.closest('[inert], [aria-hidden="true"], button:disabled, fieldset:disabled')) return false;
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

/** How often the focus keeper looks whether the focus has fallen to the page unseen. */
const FOCUS_POLL_MS = 250;

/** How long a watch waits for its control to be shown or enabled again. */
export const FOCUS_WATCH_LIMIT_MS = 10000;

/**
 * Watches `root` until `pick` finds a usable control and gives it the focus, while the focus waits:
 * lost (on the page, or on a control removed or disabled), or, given `from`, still on that control
 * (which held it meanwhile). The watch ends once it has, once the focus is found elsewhere (the
 * user put it there), or after `limitMs`. The returned function ends it.
 */
export function focusWhenShown(
  root: HTMLElement,
  pick: (root: HTMLElement) => HTMLElement | null,
  limitMs = FOCUS_WATCH_LIMIT_MS,
  from: HTMLElement | null = null,
): () => void {
  let done = false;
  const stop = () => {
    done = true;
    observer.disconnect();
    clearTimeout(timer);
  };
  const waiting = () => (from ? document.activeElement === from : focusLost());
  const attempt = () => {
    if (done) return;
    if (!waiting()) return stop();
    const target = pick(root);
    if (!usable(target) || target === from) return;
    moveFocus(target);
    if (document.activeElement === target) stop();
  };
  const observer = new MutationObserver(attempt);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: WATCHED });
  const timer = setTimeout(stop, limitMs);
  // A control held meanwhile was put there by the caller after it found no other.
  if (!from) attempt();
  return stop;
}

/**
 * Gives the focus to what `pick` finds in `root` now, or once it is shown, while the focus stays
 * where it was (or is lost): a part just opened takes the focus unless the user moved it first.
 */
export function focusOnceShown(root: HTMLElement, pick: (root: HTMLElement) => HTMLElement | null, limitMs = FOCUS_WATCH_LIMIT_MS): () => void {
  if (takes(pick(root))) return () => undefined;
  const held = document.activeElement;
  return focusWhenShown(root, pick, limitMs, held instanceof HTMLElement && held !== document.body && !focusLost() ? held : null);
}

const WATCHED = ['class', 'style', 'disabled', 'inert', 'hidden', 'aria-hidden', 'tabindex'];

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

/** The first field (an input, a list, a text box) Tab reaches after `root`, in the dialog around it, else in the page. */
export function fieldAfter(root: HTMLElement): HTMLElement | null {
  const scope = root.closest<HTMLElement>('[role=dialog], [role=alertdialog]') ?? document.body;
  return tabControls(scope).find((c) => !root.contains(c) && follows(root, c) && c.matches('input, select, textarea')) ?? null;
}

/** The mark of a part whose control was just replaced by its opposite (Connect Wallet by Disconnect). */
export const ANSWERED = 'data-answered';
/** The mark of what an act in a row came to (the velm's advice after "Ask AI"), focusable by script. */
export const OUTCOME = 'data-outcome';

/** The class of the button that opens a sweep form. */
export const SWEEP_OPENER = 'sweep-opener';

type Pick = (root: HTMLElement) => HTMLElement | null;

/**
 * Where the focus goes after an act, for every part of a screen that names it: the one table of
 * the focus rule. A control replaced by the one that undoes or answers what was just done (Connect
 * Wallet by Disconnect, Disconnect by Connect Wallet, Ask AI by Accept beside its advice) never
 * takes the focus: one more Enter would undo the act or answer for the user.
 */
export const FOCUS_NEXT = {
  /** A screen shown in place of another (the set-up wizard from "Create New Account"): its first control. */
  screenShown: firstControl,
  /**
   * The wallet panel: after a connect or a disconnect, the next field after the panel (the key, the
   * Send form's address); else, and while no field follows yet, its own next control (Copy, the
   * project id, Disconnect until the panel goes).
   */
  walletPanel: ((root) => (root.hasAttribute(ANSWERED) ? (fieldAfter(root) ?? firstControl(root)) : firstControl(root))) as Pick,
  /** A pending introduction after "Ask AI": its outcome ("Thinking...", then the advice), else its first control again (a failed ask). */
  introduction: ((root) => root.querySelector<HTMLElement>(`[${OUTCOME}]`) ?? firstControl(root)) as Pick,
  /** The transfer's lookup row: "Lookup", disabled while it runs. */
  transferLookup: preferring('button'),
  /** Software Updates after a check: "Retry" when it failed again, else "Check for Updates". */
  updates: preferring('[data-check-failed] button', '.update-check-button'),
  /** The chess arena after a start, a move or the end: the banner's control, else the board once loaded; at the set-up card, "Start Game". */
  chess: ((root) => (root.querySelector('.chess-loading') ? null : preferring('.chess-banner button', '.chess-board-square [data-cell][tabindex="0"]', '.chess-start')(root))) as Pick,
  /** The Skills column hidden by a narrow tab's opened panel: the panel's first control. */
  skillsColumn: ((root) => root.closest('.skills-tab')?.querySelector<HTMLElement>('.skill-panel button') ?? null) as Pick,
  /** A sweep form closed by Escape: the button that opened it, back in its place. */
  sweepClosed: ((root) => root.querySelector<HTMLElement>(`.${SWEEP_OPENER}`)) as Pick,
  /** A chat opened on the dashboard: its message box. */
  chatOpened: ((root) => root.querySelector<HTMLElement>('.chat-interface textarea')) as Pick,
} satisfies Record<string, Pick>;

/** A part of a screen that names where the focus goes when the control holding it goes away. */
interface Region {
  root: RefObject<HTMLElement | null>;
  pick: (root: HTMLElement) => HTMLElement | null;
  /** Where the focus waits while what `pick` finds cannot take it yet (by default the nearest control that lasted). */
  meanwhile?: (root: HTMLElement) => HTMLElement | null;
}

const regions = new Set<Region>();

/**
 * Names, for the element of `root`, the control the user would use next there (by default its
 * first control): when the control that has the focus inside it goes away (removed, disabled,
 * hidden), the focus keeper (`keepFocus`) moves the focus there, as soon as it can take it.
 */
export function useFocusKept(
  root: RefObject<HTMLElement | null>,
  pick: (root: HTMLElement) => HTMLElement | null = firstControl,
  meanwhile?: (root: HTMLElement) => HTMLElement | null,
): void {
  const region = useRef<Region>({ root, pick, meanwhile });
  region.current.root = root;
  region.current.pick = pick;
  region.current.meanwhile = meanwhile;
  useEffect(() => {
    const r = region.current;
    regions.add(r);
    return () => void regions.delete(r);
  }, []);
}

/** What was known of the control that had the focus last, while it was still there. */
interface Held {
  el: HTMLElement;
  /** Its ancestors, nearest first. */
  ancestors: HTMLElement[];
  /** The controls before it in the page, nearest first. */
  before: HTMLElement[];
}

const NEIGHBOURS_KEPT = 30;

function tabControls(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CONTROLS)].filter((el) => el.tabIndex >= 0 && usable(el));
}

function heldOf(el: HTMLElement): Held {
  const ancestors: HTMLElement[] = [];
  for (let a = el.parentElement; a; a = a.parentElement) ancestors.push(a);
  const all = [...document.querySelectorAll<HTMLElement>(CONTROLS)];
  const at = all.indexOf(el);
  const before = at < 0 ? [] : all.slice(Math.max(0, at - NEIGHBOURS_KEPT), at).reverse();
  return { el, ancestors, before };
}

const follows = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/**
 * The control nearest to the one that went away that is still there: in the nearest part of the
 * page that lasted, the control now in its place or after it, else the last one before it.
 */
export function nearestLasting(held: Held): HTMLElement | null {
  const { el } = held;
  const lasting = el.isConnected ? [el.parentElement, ...held.ancestors.filter((a) => a !== el.parentElement)] : held.ancestors;
  // Where it stood: itself when it is still in the page, else the nearest control before it that is.
  const mark: Node | null = el.isConnected ? el : (held.before.find((b) => b.isConnected) ?? null);
  for (const area of lasting) {
    if (!area || !area.isConnected) continue;
    if (area === document.body || area === document.documentElement) return null;
    // At the page's own element: a whole screen replaced (no control before it lasted) puts the
    // focus itself; a notice of the page's own that went (the screen beside it lasted) does not.
    if (area.parentElement === document.body && !(mark && area.contains(mark))) return null;
    const list = tabControls(area).filter((c) => c !== el && !el.contains(c));
    if (list.length === 0) continue;
    if (!mark || !area.contains(mark)) return list[0];
    return list.find((c) => c !== mark && follows(mark, c)) ?? list.filter((c) => follows(c, mark) || c === mark).at(-1) ?? list[0];
  }
  return null;
}

/**
 * The one rule for the focus after an act, for the whole page: when the control that has the
 * focus goes away (removed, disabled, hidden or made inert, even for a moment) and the focus falls
 * to the page,
 * it goes to the control the part around it names (`useFocusKept`), else back to the control
 * itself once it can take it again; meanwhile (or without either) to the nearest control that
 * lasted, never to the page. A control waited for takes the focus from that neighbour only while
 * the user has not acted there. Returns the function that ends it.
 */
export function keepFocus(limitMs = FOCUS_WATCH_LIMIT_MS): () => void {
  let held: Held | null = null;
  let parked: { at: HTMLElement; stop: () => void } | null = null;
  let queued = false;
  // The last press was on no control: a focus that falls to the page then was put there by the user.
  let pressedOutside = false;
  // The control the web view is moving the focus to (a Tab, a press): between the one's focusout and
  // the other's focusin the focus is on the page, and a change made then (a blur handler's) is seen.
  let movingTo: Element | null = null;

  const unpark = () => {
    parked?.stop();
    parked = null;
  };
  const note = (el: EventTarget | null) => {
    if (el instanceof HTMLElement && el !== document.body && el.isConnected) held = heldOf(el);
  };
  const onFocusIn = (e: FocusEvent) => {
    movingTo = null;
    if (parked && e.target !== parked.at) unpark();
    pressedOutside = false;
    note(e.target);
  };
  const onPress = (e: MouseEvent) => {
    unpark();
    const control = e.target instanceof Element ? e.target.closest<HTMLElement>(CONTROLS) : null;
    pressedOutside = !control;
    if (control && usable(control)) note(control);
  };
  const onKey = (e: KeyboardEvent) => {
    if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) unpark();
  };

  const recover = () => {
    queued = false;
    const last = held;
    if (!last) return;
    if (movingTo) {
      // Looked at again once the move is done (or did not come: its control went meanwhile).
      movingTo = null;
      setTimeout(queue, 0);
      return;
    }
    if (givingBack > 0) {
      // A dialog that closed gives the focus back first; a focus still lost then is looked at again.
      setTimeout(queue, FOCUS_BACK_RETRY_MS);
      return;
    }
    const active = document.activeElement;
    const onPage = !active || active === document.body;
    if (onPage && pressedOutside) return;
    if (!onPage && active instanceof HTMLElement && usable(active)) return;
    // The control is there (again) to take keys: the focus goes back to it (the user put it on
    // the page by a press beside every control only, seen above).
    if (onPage && takes(last.el)) return;
    // The innermost part around the control that names a next control.
    const around = [...regions].filter((r) => {
      const root = r.root.current;
      return !!root && root.isConnected && (root.contains(last.el) || last.ancestors.includes(root));
    });
    const region = around.find((r) => around.every((o) => o === r || !r.root.current!.contains(o.root.current))) ?? null;
    const root = region?.root.current ?? null;
    const wanted = (): HTMLElement | null => (region && root ? region.pick(root) : last.el.isConnected ? last.el : null);
    const target = wanted();
    if (takes(target)) return;
    const waiting = region?.meanwhile && root ? region.meanwhile(root) : null;
    const near = usable(waiting) ? waiting : nearestLasting(last);
    if (near) {
      unpark();
      const stop = target || region ? focusWhenShown(document.body, wanted, limitMs, near) : () => undefined;
      parked = { at: near, stop };
      if (!takes(near)) unpark();
    } else if (root) {
      focusWhenShown(root, (r) => region!.pick(r), limitMs);
    }
  };
  // Right after the change that took the focus (the change's own task, before any key can come),
  // once the change is whole: a page change is made in one task, the screens' own focus moves with it.
  const queue = () => {
    if (queued || !held) return;
    queued = true;
    queueMicrotask(recover);
  };
  const onFocusOut = (e: FocusEvent) => {
    if (e.relatedTarget instanceof Element) movingTo = e.relatedTarget;
    else queue();
  };
  const observer = new MutationObserver(queue);
  // The web view also lets go of a control that a style made hidden (the end of a transition, a
  // class on an ancestor) without telling anyone: a focus found on the page is looked at too.
  const poll = setInterval(() => {
    if (!document.activeElement || document.activeElement === document.body) queue();
  }, FOCUS_POLL_MS);
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style', 'disabled', 'inert', 'hidden', 'aria-hidden'] });
  document.addEventListener('focusin', onFocusIn, true);
  document.addEventListener('focusout', onFocusOut, true);
  document.addEventListener('mousedown', onPress, true);
  document.addEventListener('keydown', onKey, true);
  return () => {
    observer.disconnect();
    clearInterval(poll);
    unpark();
    held = null;
    document.removeEventListener('focusin', onFocusIn, true);
    document.removeEventListener('focusout', onFocusOut, true);
    document.removeEventListener('mousedown', onPress, true);
    document.removeEventListener('keydown', onKey, true);
  };
}

/** Gives the element the focus if it can take it; whether it has it then. */
function takes(el: HTMLElement | null): boolean {
  if (!usable(el)) return false;
  moveFocus(el);
  return document.activeElement === el;
}

/** The mark of a control the focus rule gave the focus to: its ring is drawn while it holds it. */
export const FOCUS_MOVED = 'data-focus-moved';

/**
 * Gives `el` the focus on the focus rule's behalf. The web view draws the ring only where the last
 * act was a key; the focus moved after a press (Done, a dialog closed by the pointer) is where a
 * keyboard user's next key lands too, so its ring is drawn (FOCUS_MOVED) until it leaves.
 */
export function moveFocus(el: HTMLElement): void {
  el.focus();
  if (document.activeElement !== el || el.hasAttribute(FOCUS_MOVED)) return;
  el.setAttribute(FOCUS_MOVED, '');
  const leave = () => {
    // The window letting go of the focus (another window in front) leaves it on the control.
    if (!document.hasFocus() && document.activeElement === el) return;
    el.removeAttribute(FOCUS_MOVED);
    el.removeEventListener('blur', leave);
  };
  el.addEventListener('blur', leave);
}

// The controls the user last focused or pressed, the latest last: the ones a dialog opened now
// falls back on when the control that opened it goes (a menu's row: the menu's button before it).
const recent: Element[] = [];
const RECENT_KEPT = 12;
const OPENERS = [CONTROLS, '[contenteditable="true"]'].join(', ');

function remember(el: Element | null | undefined) {
  if (!el || el === document.body || el === document.documentElement) return;
  const i = recent.indexOf(el);
  if (i >= 0) recent.splice(i, 1);
  recent.push(el);
  if (recent.length > RECENT_KEPT) recent.shift();
}

if (typeof document !== 'undefined') {
  // A press counts too: a click does not focus a button in every web view.
  const pressed = (e: Event) => remember((e.target as Element | null)?.closest?.(OPENERS));
  document.addEventListener('pointerdown', pressed, true);
  document.addEventListener('mousedown', pressed, true);
  document.addEventListener('focusin', (e) => remember(e.target as Element | null), true);
}

// The dialogs open now with the openers each recorded when it opened, in the order they opened.
const openers = new Map<HTMLElement, readonly Element[]>();

/**
 * Keeps, while `el` is open, the openers it recorded when it opened: a dialog opened from inside
 * it (a confirmation) falls back on them, however long `el` was used. Returns the function that
 * ends it, called once `el` has given the focus back.
 */
export function holdOpeners(el: HTMLElement, list: readonly Element[]): () => void {
  openers.set(el, list);
  return () => void openers.delete(el);
}

/**
 * The controls a dialog opening now may give the focus back to, the latest last: the one holding
 * the focus (else the one pressed last) is its opener; before it, the controls used before it in
 * the same part of the page (outside every dialog, or in the dialog it was opened from), and when
 * it was opened from a dialog, the openers that dialog recorded when it opened, so that closing
 * both gives the focus to the control that opened the first. Read while the dialog first renders,
 * before any field in it takes the focus.
 */
export function openersNow(): Element[] {
  const active = typeof document === 'undefined' ? null : document.activeElement;
  const opener = active && active !== document.body ? active : (recent.at(-1) ?? null);
  // The innermost open dialog holding the opener (the latest opened of those holding it).
  const outer = opener ? [...openers].filter(([el]) => el.contains(opener)).at(-1) : undefined;
  const samePart = (c: Element) => (outer ? outer[0].contains(c) : ![...openers.keys()].some((el) => el.contains(c)));
  const list = [...(outer?.[1] ?? []), ...recent.filter((c) => c !== opener && samePart(c))];
  if (opener) list.push(opener);
  return list;
}

/** What closes: its element, the controls it may give the focus back to, and where it sends the focus instead. */
export interface Closing {
  el: HTMLElement;
  openers: readonly Element[];
  /** The control its outcome names (a velm just made), waited for while it is not shown yet. */
  to?: () => HTMLElement | null;
}

// The elements closing in the change going on now (a dialog with the confirmation opened from it,
// both closed by one press): none of their controls takes a focus given back.
const closingNow = new Map<HTMLElement, Closing>();
let clearQueued = false;
// Focus gives back waiting for the change to be whole: the focus keeper leaves the focus to them.
let givingBack = 0;
/** How long a focus given back waits for its opener to be shown again, and how often it looks. */
const FOCUS_BACK_WAIT_MS = 2000;
const FOCUS_BACK_RETRY_MS = 50;

/** A control that can take a focus given back: in the page, enabled, not inert nor in something closing, shown where there is a layout. */
function canTakeBack(el: Element, closing: HTMLElement): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected || closing.contains(el)) return false;
  for (const c of closingNow.keys()) if (c.contains(el)) return false;
  if (el.matches(':disabled') || el.closest('[inert], [aria-hidden="true"]')) return false;
  // Without a layout (a page rendered off screen) nothing has boxes; only the attributes tell.
  return document.documentElement.getClientRects().length === 0 || usable(el);
}

/**
 * The one rule for the focus when a dialog, a confirmation or the lock closes, called as it goes
 * (while its element is still in the page): a closing that holds the focus gives it to the control
 * its outcome names (`to`), else back to the latest of its openers still there that can take it (the
 * control that opened it, or the one before it when that one went: a menu's row, a wizard's page),
 * never to a control inside anything closing with it; a control named by `to` that is not shown
 * yet takes the focus from the opener once it is, while the user has not moved it. A closing that
 * does not hold the focus (a dialog behind another) leaves it, but what its `to` names still counts
 * for the one in front closing with it. Tells whether it left the focus where it was, gave it, or
 * found nothing that takes it.
 */
export function giveFocusBack(closing: Closing, limitMs = FOCUS_WATCH_LIMIT_MS): 'left' | 'given' | 'none' {
  const { el } = closing;
  closingNow.set(el, closing);
  if (!clearQueued) {
    clearQueued = true;
    queueMicrotask(() => {
      closingNow.clear();
      clearQueued = false;
    });
  }
  const active = document.activeElement;
  const holds = !active || active === document.body || !active.isConnected || el.contains(active);
  if (!holds) return 'left';
  const named = [...closingNow.values()].reverse().map((c) => c.to).filter((to) => !!to) as (() => HTMLElement | null)[];
  const wanted = () => {
    for (const to of named) {
      const target = to();
      if (target) return target;
    }
    return null;
  };
  const target = wanted();
  if (target && canTakeBack(target, el)) {
    moveFocus(target);
    if (document.activeElement === target) return 'given';
  }
  const toOpener = () => {
    for (let i = closing.openers.length - 1; i >= 0; i--) {
      const opener = closing.openers[i];
      if (!canTakeBack(opener, el)) continue;
      moveFocus(opener);
      if (document.activeElement !== opener) continue;
      if (named.length > 0) focusWhenShown(document.body, wanted, limitMs, opener);
      return true;
    }
    return false;
  };
  if (toOpener()) return 'given';
  // The part of the page around the opener may come back with the same change (a frame made inert
  // and hidden under a lock is shown again after the lock has gone, its controls' transitions
  // starting from hidden): the latest opener still there is waited for a moment, while the focus
  // is lost, before the page's focus keeper moves it elsewhere; then any opener that can take it.
  const latestThere = [...closing.openers].reverse().find((o): o is HTMLElement => o instanceof HTMLElement && o.isConnected && !el.contains(o));
  const end = Date.now() + FOCUS_BACK_WAIT_MS;
  givingBack++;
  const attempt = () => {
    if (!focusLost()) return void givingBack--;
    if (latestThere && canTakeBack(latestThere, el)) {
      moveFocus(latestThere);
      if (document.activeElement === latestThere) return void givingBack--;
    }
    if (Date.now() < end) return void setTimeout(attempt, FOCUS_BACK_RETRY_MS);
    givingBack--;
    if (!toOpener() && named.length > 0) focusWhenShown(document.body, wanted, limitMs);
  };
  queueMicrotask(attempt);
  return 'none';
}
