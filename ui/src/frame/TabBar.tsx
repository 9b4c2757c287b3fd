import { useTabStore } from './TabStore';
import { TAB_BUTTONS } from './tabs';

/** The row of tab buttons under the header. */
export function TabBar() {
  const currentTab = useTabStore((s) => s.currentTab);
  const setCurrentTab = useTabStore((s) => s.setCurrentTab);
  return (
    <nav className="tab-bar bg-secondary" role="tablist">
      {TAB_BUTTONS.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          data-tab-id={tab.id}
          aria-selected={currentTab === tab.id}
          className={`tab-button font-display${currentTab === tab.id ? ' is-current' : ''}`}
          onClick={() => setCurrentTab(tab.id)}
        >
          {tab.label}
          {currentTab === tab.id && <span className="tab-button-bar" aria-hidden="true" />}
        </button>
      ))}
    </nav>
  );
}
