import { createRoot } from 'react-dom/client';
import { installDragRegions, installLinkInterceptor, installTextFieldHistory } from './bridge/window';
import { createWorkspace } from './workspace/boot';
import { Workspace } from './workspace/Workspace';

// Window behaviour first: links never navigate the window away, drag regions move it, text
// fields undo and redo by keyboard.
installLinkInterceptor();
installDragRegions();
installTextFieldHistory();

// Settings are read and the theme applied before the first paint.
const workspace = createWorkspace();
createRoot(document.getElementById('root')!).render(<Workspace workspace={workspace} />);
