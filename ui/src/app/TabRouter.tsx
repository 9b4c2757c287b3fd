import { Component, Suspense, lazy, useMemo, useState, type ComponentType, type ReactNode } from 'react';
import { errorText } from '../shell/bridge';
import { useTabStore } from '../shell/TabStore';
import {
  loadTabPane,
  loadedTabPane,
  useRegisteredTabs,
  type TabDefinition,
  type TabPaneProps,
} from '../shell/tabRegistry';

/** Shows a pane whose module failed to load with the failure and a way to try again. */
class PaneBoundary extends Component<{ onRetry: () => void; children: ReactNode }, { error: unknown }> {
  state: { error: unknown } = { error: null };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error('Failed to show tab:', errorText(error));
  }
  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <div className="tab-pane-failed" role="alert">
        <p>This tab could not be loaded: {errorText(this.state.error)}</p>
        <button
          type="button"
          className="glass-button glass-button-primary glass-button-sm"
          onClick={() => {
            this.setState({ error: null });
            this.props.onRetry();
          }}
        >
          Retry
        </button>
      </div>
    );
  }
}

/** The pane of one tab: its screen, loaded the first time the tab is shown and kept from then on. */
function Pane({ tab, isCurrent }: { tab: TabDefinition; isCurrent: boolean }) {
  const [shown, setShown] = useState(isCurrent);
  const [attempt, setAttempt] = useState(0);
  if (isCurrent && !shown) setShown(true);
  const Screen = useMemo<ComponentType<TabPaneProps>>(
    () => loadedTabPane(tab) ?? lazy(() => loadTabPane(tab).then((pane) => ({ default: pane }))),
    // A new attempt needs a new lazy component: the old one keeps its failure.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- attempt is listed to make the component anew
    [tab, attempt],
  );
  return (
    <div
      className={`tab-pane${isCurrent ? ' is-current' : ''}${tab.scrolls ? ' scrolls' : ''}`}
      data-pane={tab.id}
      aria-hidden={!isCurrent}
      // A pane that is not shown takes neither the focus nor a key or a click.
      inert={!isCurrent}
    >
      {(shown || tab.pane) && (
        <PaneBoundary onRetry={() => setAttempt((n) => n + 1)}>
          <Suspense fallback={<div className="tab-pane-loading text-tertiary">Loading...</div>}>
            <Screen tabId={tab.id} isCurrent={isCurrent} />
          </Suspense>
        </PaneBoundary>
      )}
    </div>
  );
}

/**
 * The area that shows the current tab's screen. Every screen stays mounted once it was shown; the
 * current tab's pane lies on top and the others are transparent, underneath and inert (hidden from
 * the pointer, the keyboard's focus and Enter), so switching tabs keeps each screen's state.
 */
export function TabRouter() {
  const currentTab = useTabStore((s) => s.currentTab);
  const tabs = useRegisteredTabs().filter((tab) => tab.pane || tab.load);
  return (
    <main className="tab-router">
      {tabs.map((tab) => (
        <Pane key={tab.id} tab={tab} isCurrent={tab.id === currentTab} />
      ))}
    </main>
  );
}
