import { useRef } from 'react';
import { useTabStore } from '../shell/TabStore';
import { useRegisteredTabs } from '../shell/tabRegistry';
import { useFitRow } from './fitRow';

/** The row of tab buttons under the header: every registered tab with a label, in order; the labels
 *  shrink to fit the window's width. */
export function TabBar() {
  const currentTab = useTabStore((s) => s.currentTab);
  const setCurrentTab = useTabStore((s) => s.setCurrentTab);
  const tabs = useRegisteredTabs().filter((tab) => tab.label !== undefined);
  const bar = useRef<HTMLElement>(null);
  useFitRow(bar, tabs.map((t) => t.id).join(' '));
  return (
    <nav ref={bar} className="tab-bar bg-secondary" role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          data-tab-id={tab.id}
          aria-selected={currentTab === tab.id}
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
