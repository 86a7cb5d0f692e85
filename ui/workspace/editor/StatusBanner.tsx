// The box above the document that tells about a conflict, unsaved edits or a converted
// document, in that order of importance. Its texts are fixed English texts.
import { useStore, useWorkspaceSelector } from '../state/context';
import type { Tab } from '../state/types';
import { keepLocalDraft, reloadFromDisk, save } from './saving';

export const BANNER_TEXT = {
  conflictTitle: 'External changes detected',
  conflictText: 'This file changed on disk while you still have unsaved edits open.',
  keepDraft: 'Keep local draft',
  reload: 'Reload from disk',
  dirtyTitle: 'Unsaved changes',
  dirtyTextEditing: 'Save with Ctrl+S to write this draft back to disk.',
  dirtyTextReading: 'Your draft is only in memory until you save it.',
  saveNow: 'Save now',
  convertedTitle: 'Converted preview',
  convertedText: 'This file was converted into Markdown for reading. Edit mode is best used with native `.md` files.',
} as const;

export function StatusBanner({ tab }: { tab: Tab }) {
  const store = useStore();
  const editing = useWorkspaceSelector((s) => s.editing);
  const T = BANNER_TEXT;

  if (tab.conflict) {
    return (
      <Box kind="conflict" title={T.conflictTitle} text={T.conflictText}>
        <button type="button" className="banner-button" onClick={() => keepLocalDraft(store, tab.path)}>
          {T.keepDraft}
        </button>
        <button type="button" className="banner-button is-filled" onClick={() => void reloadFromDisk(store, tab.path)}>
          {T.reload}
        </button>
      </Box>
    );
  }
  if (tab.dirty) {
    return (
      <Box kind="dirty" title={T.dirtyTitle} text={editing ? T.dirtyTextEditing : T.dirtyTextReading}>
        {!tab.converted && (
          <button type="button" className="banner-button is-filled" onClick={() => void save(store)}>
            {T.saveNow}
          </button>
        )}
      </Box>
    );
  }
  if (tab.converted) return <Box kind="converted" title={T.convertedTitle} text={T.convertedText} />;
  return null;
}

function Box({ kind, title, text, children }: { kind: string; title: string; text: string; children?: React.ReactNode }) {
  return (
    <div className={`status-banner status-banner-${kind} no-print`} role="status">
      <div className="status-banner-body">
        <div className="status-banner-title">{title}</div>
        <div className="status-banner-text">{text}</div>
      </div>
      {children && <div className="status-banner-actions">{children}</div>}
    </div>
  );
}
