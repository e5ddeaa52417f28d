import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import * as shell from '../shell/index.js';
import '../styles.css';

// Under WebDriver the end-to-end tests reach the shell through the same module the page uses.
if (navigator.webdriver) window.talvoraShell = shell;

function App() {
  return (
    <div className="frame">
      <header className="titlebar">
        <span className="titlebar-name">Talvora</span>
        <span className="titlebar-buttons">
          <button type="button" aria-label="Minimize" onClick={() => shell.currentWindow.minimize()}>
            –
          </button>
          <button type="button" aria-label="Maximize" onClick={() => shell.currentWindow.toggleMaximize()}>
            □
          </button>
          <button type="button" aria-label="Close" onClick={() => shell.currentWindow.close()}>
            ×
          </button>
        </span>
      </header>
      <main className="welcome">
        <h1>Talvora</h1>
        <p>Voice-to-text dictation for developers</p>
      </main>
    </div>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
// Marks the first frame with the mounted page, for the start-up benchmark.
requestAnimationFrame(() => performance.mark('talvora-first-frame'));
