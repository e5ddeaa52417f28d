import { createRoot } from 'react-dom/client';
import { CaptureOverlay } from './CaptureOverlay';
import '../theme.css';

createRoot(document.getElementById('overlay-root')!).render(<CaptureOverlay />);
