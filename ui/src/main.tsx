import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/index.css';
import '../styles/frame.css';
import { App } from './app/App';
import { AudioProvider, VisualizerWindow } from './voice/providers';

export function Root({ path }: { path: string }) {
  if (path === '/visualizer') {
    return (
      <AudioProvider>
        <VisualizerWindow />
      </AudioProvider>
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
