import { useTabStore } from '../shell/TabStore';
import { useRegisteredTabs } from '../shell/tabRegistry';

/** The row of tab buttons under the header: every registered tab with a label, in order. */
export function TabBar() {
  const currentTab = useTabStore((s) => s.currentTab);
  const setCurrentTab = useTabStore((s) => s.setCurrentTab);
  const tabs = useRegisteredTabs().filter((tab) => tab.label !== undefined);
  return (
    <nav className="tab-bar bg-secondary" role="tablist">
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
