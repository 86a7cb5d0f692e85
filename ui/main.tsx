import { createRoot } from 'react-dom/client';
import { createWorkspace } from './workspace/boot';
import { Workspace } from './workspace/Workspace';

// Settings are read and the theme applied before the first paint.
const workspace = createWorkspace();
createRoot(document.getElementById('root')!).render(<Workspace workspace={workspace} />);
