// The message list's scrolling: it follows the newest message while the user stays near the end
// and leaves the place alone once they scroll up.
import { useCallback, useRef } from 'react';

const SCROLL_THRESHOLD_PX = 100;

export function useChatScroll() {
  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const stuckToEnd = useRef(true);
  /** Scrolls to the end when the list follows it; `force` makes it follow again. */
  const scrollToEnd = useCallback((force = false) => {
    if (force) stuckToEnd.current = true;
    if (!stuckToEnd.current) return;
    endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, []);
  const onScroll = useCallback(() => {
    const el = listRef.current;
    if (el) stuckToEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight < SCROLL_THRESHOLD_PX;
  }, []);
  return { listRef, endRef, scrollToEnd, onScroll };
}
