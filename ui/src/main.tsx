import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/fonts.css';
import '../styles/index.css';
import '../styles/controls.css';
import './features';
import { App } from './app/App';
import { FrameProviders, Slot } from './shell/slots';

export function Root({ path }: { path: string }) {
  if (path === '/visualizer') {
    return (
      <FrameProviders visualizer>
        <Slot name="visualizer-window" />
      </FrameProviders>
    );
  }
  return <App />;
}

const element = document.getElementById('root');
if (element) {
  createRoot(element).render(
    <StrictMode>
      <Root path={window.location.pathname} />
    </StrictMode>,
  );
}
