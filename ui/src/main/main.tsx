import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import * as shell from '../shell';
import { App } from './App';
import '../theme.css';

// Under WebDriver the end-to-end tests reach the shell through the same module the page uses.
if (navigator.webdriver) Object.assign(window, { talvoraShell: shell });

const root = createRoot(document.getElementById('root')!);
// Drawn at once, so the next frame is the first with content (the splash).
flushSync(() => root.render(<App />));
// Marks that frame for the start-up benchmark.
requestAnimationFrame(() => performance.mark('talvora-first-frame'));
