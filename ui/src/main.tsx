// The page's start. The stores read their stored values as their modules load, so the page (root.tsx,
// and every store behind it) is loaded only once what the shell keeps of the page's storage is back
// in it (restoreKeptStorage: a value the engine dropped on a full disk is read as it was stored).
import '../styles/fonts.css';
import '../styles/index.css';
import '../styles/controls.css';
import { restoreKeptStorage } from './app/storageRewrite';

// The shell answers what it keeps from its own memory at once; a shell that does not answer within
// this bound does not keep the page from starting (the page then starts from its storage as it is).
const RESTORE_BOUND_MS = 5000;

function restoreWithinBound(): Promise<unknown> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => {
    timer = setTimeout(() => {
      console.error(`[Storage] The shell did not give its kept values within ${RESTORE_BOUND_MS} ms: the page starts without them`);
      resolve();
    }, RESTORE_BOUND_MS);
  });
  return Promise.race([restoreKeptStorage(), bound]).finally(() => clearTimeout(timer));
}

const element = document.getElementById('root');
if (element) {
  const path = window.location.pathname;
  void restoreWithinBound()
    .then(() => import('./root'))
    .then(
      ({ renderPage }) => renderPage(element, path),
      (error: unknown) => console.error('Velms could not load its page:', error),
    );
}
