import { platformName } from '../../lib/bridge';
import { progressWidth } from '../../updater/versions';
import { useUpdater } from '../../updater/useUpdater';
import { aboutTagline } from './settingsText';

// The program's card with a manual update check; its update flow is its own, separate from the
// layout's automatic one, and starts over each time the tab opens.
export default function AboutSettings() {
  const u = useUpdater();
  const checking = u.updateState === 'checking';
  const width = progressWidth(u.progress);
  const offered = ['update-available', 'downloading', 'downloaded', 'download-error'].includes(u.updateState);

  return (
    <div className="about-hero">
      <div className="about-glow" />
      <img className="about-icon" src="/icon-foreground.png" alt="Morvellance" />
      <div className="about-title-row">
        <span className="about-name">Morvellance</span>
        {u.version !== null && <span className="about-version-badge">v{u.version}</span>}
      </div>
      <div className="about-tagline">{aboutTagline(platformName())}</div>
      <button
        type="button"
        className={checking ? 'about-update-btn checking' : 'about-update-btn'}
        disabled={checking || u.version === null}
        onClick={() => void u.checkForUpdates()}
      >
        {checking ? (
          <>
            <span className="about-spinner" />
            Checking…
          </>
        ) : (
          'Check for Updates'
        )}
      </button>
      {u.updateState === 'up-to-date' && <div className="about-status ok">✓ You're up to date</div>}
      {u.updateState === 'error' && <div className="about-status fail">Could not reach update server</div>}
      {offered && u.latestVersion !== null && (
        <div className="about-update">
          <div className="about-status update">v{u.latestVersion} is available</div>
          {u.updateState === 'update-available' && (
            <button type="button" className="about-download-btn" onClick={() => void u.downloadUpdate()}>
              Download Update
            </button>
          )}
          {u.updateState === 'downloading' && (
            <>
              <button type="button" className="about-download-btn checking" disabled>
                <span className="about-spinner" />
                Downloading… {u.formatProgress()}
              </button>
              <div className="about-progress-track">
                {width !== null ? (
                  <div className="about-progress-fill" style={{ width }} />
                ) : (
                  <div className="about-progress-indeterminate" />
                )}
              </div>
            </>
          )}
          {u.updateState === 'downloaded' && (
            <button type="button" className="about-download-btn" onClick={() => void u.installUpdate()}>
              Install Update
            </button>
          )}
          {u.updateState === 'download-error' && (
            <>
              <button type="button" className="about-download-btn" onClick={() => void u.downloadUpdate()}>
                Retry Download
              </button>
              <div className="about-status fail">Download failed{u.downloadError ? `: ${u.downloadError}` : ''}</div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
