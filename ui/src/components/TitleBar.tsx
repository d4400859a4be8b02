import { appWindow } from '../lib/bridge';

// Window command failures change nothing the user could act on.
const ignore = () => {};

export default function TitleBar() {
  return (
    <div className="titlebar drag-region">
      <span className="titlebar-title no-drag">Morvellance Yuxe</span>
      <div className="titlebar-controls no-drag">
        <button type="button" className="titlebar-btn titlebar-minimize" title="Minimize" onClick={() => appWindow.minimize().catch(ignore)}>
          <span className="titlebar-minimize-icon" />
        </button>
        <button type="button" className="titlebar-btn titlebar-maximize" title="Maximize" onClick={() => appWindow.toggleMaximize().catch(ignore)}>
          <span className="titlebar-maximize-icon" />
        </button>
        <button type="button" className="titlebar-btn titlebar-close" title="Close" onClick={() => appWindow.close().catch(ignore)}>
          <svg width="10" height="10" viewBox="0 0 10 10" stroke="currentColor" strokeWidth="1.1" aria-hidden="true">
            <path d="M0 0L10 10M10 0L0 10" />
          </svg>
        </button>
      </div>
    </div>
  );
}
