// What the document area shows while no tab is active.
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { displayName, shortDir } from '../documents/documents';
import { DocumentIcon } from '../icons';
import { newFile, openEntry, openFolder, openWithDialog } from '../documents/opening';
import { APP_TITLE } from '../state/persistence';

export const WELCOME_RECENT = 3;

export function Welcome() {
  const store = useStore();
  const { t } = useStrings();
  const recent = useWorkspaceSelector((s) => s.recentFiles);
  const actions = [
    { label: t('welcome.new'), key: 'Ctrl+N', primary: true, run: () => newFile(store) },
    { label: t('open.file'), key: 'Ctrl+O', primary: false, run: () => openWithDialog(store) },
    { label: t('open.folder'), key: 'Ctrl+Shift+O', primary: false, run: () => openFolder(store) },
  ];
  return (
    <div className="welcome no-print">
      <div className="welcome-column">
        <DocumentIcon />
        <h1 className="welcome-title">{APP_TITLE}</h1>
        <p className="welcome-subtitle">{t('welcome.subtitle')}</p>
        <div className="welcome-actions">
          {actions.map((a) => (
            <button key={a.key} type="button" className={`big-button${a.primary ? ' is-primary' : ''}`} onClick={() => void a.run()}>
              <span>{a.label}</span>
              <kbd className="kbd">{a.key}</kbd>
            </button>
          ))}
        </div>
        {recent.length > 0 && (
          <section className="welcome-recent">
            <h2>{t('welcome.recent.title')}</h2>
            <ul>
              {recent.slice(0, WELCOME_RECENT).map((entry) => (
                <li key={entry.path}>
                  <button type="button" className="recent-entry" title={entry.path} onClick={() => void openEntry(store, entry)}>
                    <span className="recent-name">{displayName(entry.path)}</span>
                    <span className="recent-dir">{shortDir(entry.dir)}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <p className="welcome-hint">{t('welcome.dragHint')}</p>
      </div>
    </div>
  );
}
