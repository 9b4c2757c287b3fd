// A bench page: the dashboard with 1,000 velms against the fake bridge (every command stays
// pending, as a slow backend would; the
// avatars are files of the bench's server), in a scrolling pane as in the program's tab. window.__bench
// mounts it and measures from the mount to the first frame after the cards in view are in the document.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import '../../../src/featureApis';
import { DashboardTab } from '../../../src/agents/DashboardTab';
import { useAuthStore } from '../../../src/shell/AuthStore';
import { installFakeBridge } from '../../../src/shell/fakeBridge';
import { velm } from '../../../src/test/fixtures';
import '../../../src/app/frame.css';

const COUNT = 1000;
const velms = Array.from({ length: COUNT }, (_, i) =>
  velm(`v${i}`, {
    ai_model: i % 2 ? 'claude-sonnet-4' : 'llama3.2',
    home_blockchain: 'bitcoincash',
    memory_blocks_count: i,
    // Every velm has its own picture file, as in the program (the bench's server answers them).
    avatar_url: `/avatars/v${i}.png`,
  }),
);
installFakeBridge({ fallback: { pending: true } });
useAuthStore.getState().login('ada', '/data', 'secret');

const props = { velms, onCreateVelm: () => undefined, onEditVelm: () => undefined, onDeleteVelm: () => undefined, onUpdateVelm: async () => undefined };
const container = document.getElementById('root')!;
let root: Root | null = null;

// Resolves after the next frame has been produced: a task queued from the frame's callback runs
// once style, layout and paint of that frame are done.
const nextFrame = () => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));

// The grid is measured from its mount; the list (the dashboard opens in the grid) from the click
// on its mode button, which takes the grid down and builds the rows.
async function mount(view: 'grid' | 'list'): Promise<{ total: number; script: number; rendered: number }> {
  root?.unmount();
  await nextFrame();
  let start = performance.now();
  root = createRoot(container);
  flushSync(() =>
    root!.render(
      <div className="tab-pane scrolls is-current" data-pane="velms">
        <DashboardTab {...props} />
      </div>,
    ),
  );
  if (view === 'list') {
    await nextFrame();
    start = performance.now();
    flushSync(() => (container.querySelector('.dashboard-mode:nth-child(2)') as HTMLButtonElement).click());
  }
  const script = performance.now() - start;
  const selector = view === 'grid' ? '.velm-card-frame' : '.velm-list-row';
  const shown = [...container.querySelectorAll(selector)];
  // The view must be full: the last card or row rendered reaches below the window's bottom.
  const bottom = shown.length ? shown[shown.length - 1].getBoundingClientRect().bottom : 0;
  if (shown.length === 0 || (shown.length < COUNT && bottom < window.innerHeight)) {
    throw new Error(`${shown.length} of ${COUNT} ${selector} in the document do not fill the view`);
  }
  await nextFrame();
  return { total: performance.now() - start, script, rendered: shown.length };
}

(window as unknown as { __bench: typeof mount }).__bench = mount;
