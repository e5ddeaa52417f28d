import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { listen } from '../shell/index.js';
import '../styles.css';

const STATE_TEXT = {
  recording: 'Listening',
  transcribing: 'Transcribing',
  error: 'Error',
  idle: 'Ready',
};

function barClass(state) {
  if (state === 'error') return 'bar error';
  if (state === 'recording' || state === 'transcribing') return 'bar on';
  return 'bar';
}

function CaptureOverlay() {
  const [state, setState] = useState('idle');

  useEffect(() => {
    const subscription = listen('overlay-state', (event) => setState(event.payload?.state));
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return (
    <div className="overlay-box">
      <div className="pill">
        <div className="bars">
          {[0, 1, 2, 3, 4].map((i) => (
            <span key={i} className={barClass(state)} style={{ height: '4px' }} />
          ))}
        </div>
        <div>
          <div className="overlay-label">Talvora</div>
          <div className="overlay-state">{STATE_TEXT[state] ?? ''}</div>
        </div>
      </div>
    </div>
  );
}

createRoot(document.getElementById('overlay-root')).render(<CaptureOverlay />);
