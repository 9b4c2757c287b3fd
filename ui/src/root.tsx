import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
// The start screens' feature at once; the others when a screen needs them (featureLoader).
import './accounts/register';
import { App } from './app/App';
import { DiskFullScreen } from './app/StartScreens';
import { diskFullNotice } from './shell/bridge';
import { loadFeatures, setFeatureLoader } from './shell/featureLoader';
import { watchMissedEvents } from './shell/missedEvents';
import { FrameProviders, Slot } from './shell/slots';

setFeatureLoader(() => import('./features'));

/** The visualizer window's page; told, as the main window is, of the events it missed. */
function VisualizerPage() {
  useEffect(() => watchMissedEvents(), []);
  return (
    <FrameProviders visualizer>
      <Slot name="visualizer-window" />
    </FrameProviders>
  );
}

export function Root({ path }: { path: string }) {
  if (path === '/visualizer') return <VisualizerPage />;
  // A disk too full to keep the program's data: the notice alone, nothing else starts.
  const diskFull = diskFullNotice();
  if (diskFull) return <DiskFullScreen notice={diskFull} />;
  return <App />;
}

/** Renders the page of `path` into `element`. */
export function renderPage(element: HTMLElement, path: string): void {
  const render = () =>
    createRoot(element).render(
      <StrictMode>
        <Root path={path} />
      </StrictMode>,
    );
  // The visualizer window is all feature: it waits for them.
  if (path === '/visualizer') {
    loadFeatures().then(render, (error: unknown) => console.error('The visualizer could not load:', error));
  } else {
    render();
  }
}
