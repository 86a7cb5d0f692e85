import { createRoot } from 'react-dom/client';
import { listen } from './bridge/ipc';

// Temporary shell page until the workspace lands: shows that the bridge delivers events.
function App() {
  return <div data-drag-region="true" style={{ padding: 24, fontFamily: 'sans-serif' }}>Quillora</div>;
}
listen<string>('menu-event', (e) => console.log('menu-event', e.payload));
createRoot(document.getElementById('root')!).render(<App />);
