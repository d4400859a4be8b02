// The top bar and the control bar of the player page.
import { formatPlaybackTime } from './format';

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export interface ControlsProps {
  title: string;
  position: number;
  duration: number;
  finite: boolean;
  paused: boolean;
  volume: number;
  maxVolume: number;
  muted: boolean;
  fullscreen: boolean;
  showCc: boolean;
  ccOn: boolean;
  tracksOpen: boolean;
  statsOpen: boolean;
  tracksPanel: React.ReactNode;
  onBack(): void;
  onPlayPause(): void;
  onSkip(delta: number): void;
  onSeek(to: number): void;
  onVolume(v: number): void;
  onMute(): void;
  onFullscreen(): void;
  onCc(): void;
  onStats(): void;
  onTracks(): void;
}

function SkipIcon({ forward }: { forward: boolean }) {
  return (
    <svg className="skip-icon" viewBox="0 0 36 36" width="36" height="36" aria-hidden="true">
      <path
        d={forward ? 'M18 7a11 11 0 1 1-11 11' : 'M18 7a11 11 0 1 0 11 11'}
        fill="none"
        stroke="currentColor"
        strokeWidth="2.2"
        strokeLinecap="round"
      />
      <path d={forward ? 'M18 3l5 4-5 4z' : 'M18 3l-5 4 5 4z'} fill="currentColor" />
      <text x="18" y="22" textAnchor="middle" fontSize="9" fontWeight="700" fill="currentColor">
        10
      </text>
    </svg>
  );
}

function PlayIcon({ paused }: { paused: boolean }) {
  return (
    <svg className="play-icon" viewBox="0 0 36 36" width="36" height="36" aria-hidden="true">
      {paused ? <path d="M13 9l15 9-15 9z" fill="currentColor" /> : <path d="M11 9h5v18h-5zM20 9h5v18h-5z" fill="currentColor" />}
    </svg>
  );
}

function CcIcon() {
  return (
    <svg className="cc-icon" viewBox="0 0 24 24" width="24" height="24" aria-hidden="true">
      <rect x="2.5" y="5" width="19" height="14" rx="3" fill="none" stroke="currentColor" strokeWidth="1.8" />
      <text x="12" y="15.5" textAnchor="middle" fontSize="8" fontWeight="700" fill="currentColor">
        CC
      </text>
    </svg>
  );
}

function StatsIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path d="M4 20V10M10 20V4M16 20v-7M22 20H2" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

function TracksIcon() {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
      <path d="M4 6h16M4 12h10M4 18h13" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function TopBar({ title, onBack }: { title: string; onBack(): void }) {
  return (
    <div className="player-top-bar" onClick={stop}>
      <button type="button" className="ctrl-btn player-back-btn" onClick={onBack}>
        ←
      </button>
      <div className="player-title truncate">{title}</div>
    </div>
  );
}

export function ControlBar(p: ControlsProps) {
  const seekMax = p.duration > 0 ? p.duration : 100;
  return (
    <div className="player-controls" onClick={stop}>
      <div className="seek-bar-wrap">
        <span className="time-label">{formatPlaybackTime(p.position)}</span>
        <input
          className="seek-bar"
          type="range"
          min={0}
          max={seekMax}
          step={0.5}
          value={Math.min(p.position, seekMax)}
          aria-label="Seek"
          onChange={(e) => p.onSeek(Number(e.target.value))}
        />
        <span className="time-label">{p.finite ? formatPlaybackTime(p.duration) : 'LIVE'}</span>
      </div>
      <div className="controls-row">
        <div className="controls-left">
          <button type="button" className="ctrl-btn volume-btn" title={p.muted ? 'Unmute' : 'Mute'} onClick={p.onMute}>
            {p.muted ? '🔇' : '🔊'}
          </button>
          <input
            className="volume-bar"
            type="range"
            min={0}
            max={p.maxVolume}
            step={1}
            value={p.muted ? 0 : p.volume}
            aria-label="Volume"
            onChange={(e) => p.onVolume(Number(e.target.value))}
          />
          {p.volume > 100 && !p.muted ? <span className="volume-boost-label">{p.volume}%</span> : null}
        </div>
        <div className="controls-center">
          <button type="button" className="ctrl-btn skip-btn" title="Back 10s" onClick={() => p.onSkip(-10)}>
            <SkipIcon forward={false} />
          </button>
          <button type="button" className="ctrl-btn play-pause-btn" title={p.paused ? 'Play' : 'Pause'} onClick={p.onPlayPause}>
            <PlayIcon paused={p.paused} />
          </button>
          <button type="button" className="ctrl-btn skip-btn" title="Forward 10s" onClick={() => p.onSkip(10)}>
            <SkipIcon forward />
          </button>
        </div>
        <div className="controls-right">
          {p.showCc ? (
            <button
              type="button"
              className={`ctrl-btn cc-btn${p.ccOn ? ' active' : ''}`}
              title={p.ccOn ? 'Disable Subtitles' : 'Enable Subtitles'}
              onClick={p.onCc}
            >
              <CcIcon />
            </button>
          ) : null}
          <button type="button" className={`ctrl-btn stats-btn${p.statsOpen ? ' active' : ''}`} title="Tech Stats" onClick={p.onStats}>
            <StatsIcon />
          </button>
          <div className="track-btn-wrap">
            <button
              type="button"
              className={`ctrl-btn track-btn${p.tracksOpen ? ' active' : ''}`}
              title="Audio & Subtitles"
              onClick={p.onTracks}
            >
              <TracksIcon />
            </button>
            {p.tracksOpen ? p.tracksPanel : null}
          </div>
          <button type="button" className="ctrl-btn fullscreen-btn" title={p.fullscreen ? 'Exit fullscreen' : 'Fullscreen'} onClick={p.onFullscreen}>
            ⛶
          </button>
        </div>
      </div>
    </div>
  );
}
