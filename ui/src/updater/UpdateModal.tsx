import type { UpdateState } from './updateFlow';
import { progressWidth, type DownloadProgress } from './versions';

export interface UpdateModalProps {
  latestVersion: string;
  updateState: UpdateState;
  progress: DownloadProgress;
  downloadError: string | null;
  onUpdate(): void;
  onClose(): void;
  progressText: string;
}

function primaryLabel(state: UpdateState): { label: string; disabled: boolean } {
  if (state === 'downloading') return { label: 'Downloading…', disabled: true };
  if (state === 'downloaded') return { label: 'Installing…', disabled: true };
  if (state === 'download-error') return { label: 'Retry', disabled: false };
  return { label: 'Update', disabled: false };
}

export default function UpdateModal(props: UpdateModalProps) {
  const { updateState, progress, downloadError } = props;
  const primary = primaryLabel(updateState);
  const width = progressWidth(progress);
  return (
    <div className="update-modal-backdrop" onClick={props.onClose}>
      <div className="update-modal-card" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div className="update-modal-title">
          Update Available <span className="update-modal-version">v{props.latestVersion}</span>
        </div>
        {updateState === 'downloading' && (
          <div className="update-modal-progress">
            <div className="update-modal-progress-track indeterminate-track">
              {width !== null ? (
                <div className="update-modal-progress-fill" style={{ width }} />
              ) : (
                <div className="update-modal-progress-indeterminate indeterminate-bar" />
              )}
            </div>
            <div className="update-modal-progress-text">{props.progressText}</div>
          </div>
        )}
        {updateState === 'download-error' && (
          <div className="update-modal-error">Download failed{downloadError ? `: ${downloadError}` : ''}</div>
        )}
        <div className="update-modal-actions">
          <button type="button" className="update-modal-btn primary" disabled={primary.disabled} onClick={props.onUpdate}>
            {primary.label}
          </button>
          <button type="button" className="update-modal-btn secondary" onClick={props.onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
