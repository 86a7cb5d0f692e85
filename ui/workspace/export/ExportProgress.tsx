// A small working indication while a PDF export captures the document (it can take seconds).
import { useSyncExternalStore } from 'react';
import { useStrings } from '../state/context';
import { exportStatus, subscribeExportStatus } from './exporting';
import './export.css';

export function ExportProgress() {
  const { t } = useStrings();
  const status = useSyncExternalStore(subscribeExportStatus, exportStatus);
  if (!status.working) return null;
  const counted = status.pages > 0 ? ` ${status.page} / ${status.pages}` : '';
  return (
    <div className="export-progress no-print" role="status" aria-live="polite">
      <span className="export-spinner" aria-hidden="true" />
      <span className="export-progress-text">{t('export.running') + counted}</span>
    </div>
  );
}
