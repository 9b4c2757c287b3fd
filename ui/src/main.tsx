// The page's start. The stores read their stored values as their modules load, so the page (root.tsx,
// and every store behind it) is loaded only once what the shell keeps of the page's storage is back
// in it (restoreKeptStorage: a value the engine dropped on a full disk is read as it was stored).
import '../styles/fonts.css';
import '../styles/index.css';
import '../styles/controls.css';
import { restoreKeptStorage } from './app/storageRewrite';

const element = document.getElementById('root');
if (element) {
  const path = window.location.pathname;
  void restoreKeptStorage()
    .then(() => import('./root'))
    .then(
      ({ renderPage }) => renderPage(element, path),
      (error: unknown) => console.error('Velms could not load its page:', error),
    );
}
