// Where the focus goes when the signed-in frame opens: to the first control of the tab it opens on,
// as soon as that tab has drawn one, or to the roster when the tab has none. The sign-in screen that
// held the focus is gone by then, and a focus left on the page body would make the next Tab start
// over from the window's top.
import { firstControl } from '../common/focus';

/** How long the frame waits for its tab to draw a control before it leaves the focus alone. */
export const OPENED_FOCUS_LIMIT_MS = 10000;

/**
 * Puts the focus into the current tab of `frame` once the tab shows a control (the roster's when
 * the tab has loaded with none), unless the focus was put somewhere first. The returned function
 * stops the watch.
 */
export function focusOpenedTab(frame: HTMLElement, limitMs = OPENED_FOCUS_LIMIT_MS): () => void {
  let done = false;
  const stop = () => {
    done = true;
    observer.disconnect();
    clearTimeout(timer);
  };
  const focusLost = () => !document.activeElement || document.activeElement === document.body;
  const attempt = () => {
    if (done) return;
    if (!focusLost()) return stop();
    const pane = frame.querySelector<HTMLElement>('.tab-pane.is-current');
    if (!pane || pane.querySelector('.tab-pane-loading')) return;
    const roster = frame.querySelector<HTMLElement>('.roster');
    const target = firstControl(pane) ?? (roster ? firstControl(roster) : null);
    if (!target) return;
    target.focus();
    stop();
  };
  const observer = new MutationObserver(attempt);
  observer.observe(frame, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'disabled', 'inert'] });
  const timer = setTimeout(stop, limitMs);
  attempt();
  return stop;
}
