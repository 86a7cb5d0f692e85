// What the document area shows while no tab is active.
import { useEffect } from 'react';
import { useStore, useStrings, useWorkspaceSelector } from '../state/context';
import { displayName, shortDir } from '../documents/documents';
import { DocumentIcon } from '../icons';
import { openEntry } from '../documents/opening';
import { commandKeys } from '../commands/keys';
import { runCommand } from '../commands/registry';
import { APP_TITLE } from '../state/persistence';
import { pauseBreathingWhileUnfocused } from './breathing';

export const WELCOME_RECENT = 3;

export function Welcome() {
  const store = useStore();
  const { t } = useStrings();
  const recent = useWorkspaceSelector((s) => s.recentFiles);
  useEffect(() => pauseBreathingWhileUnfocused(), []);
  const actions = [
    { label: t('welcome.new'), id: 'new_file', primary: true },
    { label: t('open.file'), id: 'open_file', primary: false },
    { label: t('open.folder'), id: 'open_folder', primary: false },
  ] as const;
  return (
    <div className="welcome no-print">
      <div className="welcome-column">
        <DocumentIcon />
        <h1 className="welcome-title">{APP_TITLE}</h1>
        <p className="welcome-subtitle">{t('welcome.subtitle')}</p>
        <div className="welcome-actions">
          {actions.map((a) => (
            <button key={a.id} type="button" className={`big-button${a.primary ? ' is-primary' : ''}`} onClick={() => runCommand(store, a.id)}>
              <span>{a.label}</span>
              <kbd className="kbd">{commandKeys(a.id)}</kbd>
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
