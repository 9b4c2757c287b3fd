import { useRef } from 'react';
import { useRovingKeys } from '../common/rovingKeys';
import { useTabStore } from '../shell/TabStore';
import { useRegisteredTabs } from '../shell/tabRegistry';
import { useFitRow } from './fitRow';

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
  const onKeyDown = useRovingKeys<HTMLElement>(bar, '[role=tab]', 'horizontal');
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
