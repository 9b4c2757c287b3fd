import { useRef, type KeyboardEvent } from 'react';
import { useTabStore } from '../shell/TabStore';
import { useRegisteredTabs } from '../shell/tabRegistry';
import { useFitRow } from './fitRow';

/** The key that moves the focus along a row of `count` tabs from `index` (wrapping at the ends), or null. */
export function tabAfterKey(index: number, count: number, key: string): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (index + 1) % count;
    case 'ArrowLeft':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** The row of tab buttons under the header: every registered tab with a label, in order; the labels
 *  shrink to fit the window's width. It is one Tab stop (the current tab); the arrow keys, Home and
 *  End move the focus along it and Enter or Space opens the focused tab. */
export function TabBar() {
  const currentTab = useTabStore((s) => s.currentTab);
  const setCurrentTab = useTabStore((s) => s.setCurrentTab);
  const tabs = useRegisteredTabs().filter((tab) => tab.label !== undefined);
  const bar = useRef<HTMLElement>(null);
  useFitRow(bar, tabs.map((t) => t.id).join(' '));
  // The tab that Tab reaches: the current one (the first while the current tab has no button).
  const stop = tabs.some((t) => t.id === currentTab) ? currentTab : tabs[0]?.id;
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    const buttons = [...(bar.current?.querySelectorAll<HTMLElement>('[role=tab]') ?? [])];
    const next = tabAfterKey(buttons.indexOf(e.target as HTMLElement), buttons.length, e.key);
    if (next === null || !buttons.includes(e.target as HTMLElement)) return;
    e.preventDefault();
    buttons[next].focus();
  };
  return (
    <nav ref={bar} className="tab-bar bg-secondary" role="tablist" aria-orientation="horizontal" onKeyDown={onKeyDown}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          data-tab-id={tab.id}
          aria-selected={currentTab === tab.id}
          tabIndex={tab.id === stop ? 0 : -1}
          className={`tab-button font-display${currentTab === tab.id ? ' is-current' : ''}`}
          onClick={() => setCurrentTab(tab.id)}
        >
          {tab.icon !== undefined && (
            <span className="tab-button-icon" aria-hidden="true">
              {tab.icon}
            </span>
          )}
          {tab.label}
          {currentTab === tab.id && <span className="tab-button-bar" aria-hidden="true" />}
        </button>
      ))}
    </nav>
  );
}
