// The overlays of the player page: tracks, tech stats, the resume prompt, the next-episode card,
// the stream-error veil.
import type { Episode, ResumeEntry } from '../stores/types';
import { formatPlaybackTime } from './format';
import { episodeLine } from './resume';
import { bufferColour, droppedColour, type TechStatsDisplay } from './techStats';
import { SUB_SCALE_LABELS, trackLabel } from './tracks';
import type { MpvTrack } from './types';

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function TracksPanel(props: {
  audio: MpvTrack[];
  subs: MpvTrack[];
  selectedAudio: number;
  selectedSub: number;
  subStep: number;
  onAudio(id: number): void;
  onSub(id: number): void;
  onSubStep(step: number): void;
}) {
  const item = (label: string, chosen: boolean, pick: () => void, key: string | number) => (
    <button key={key} type="button" className={`track-menu-item${chosen ? ' active' : ''}`} onClick={pick}>
      <span className="track-check">{chosen ? '✓' : ''}</span>
      <span className="truncate">{label}</span>
    </button>
  );
  return (
    <div className="tracks-panel" onClick={stop}>
      <div className="tracks-columns">
        <div className="tracks-column">
          <div className="tracks-header">AUDIO ({props.audio.length})</div>
          <div className="tracks-list">
            {props.audio.length === 0 ? (
              <div className="tracks-empty">No audio tracks</div>
            ) : (
              props.audio.map((t) => item(trackLabel(t), t.id === props.selectedAudio, () => props.onAudio(t.id), t.id))
            )}
          </div>
        </div>
        <div className="tracks-divider" />
        <div className="tracks-column">
          <div className="tracks-header">SUBTITLES ({props.subs.length})</div>
          <div className="tracks-list">
            {item('Disabled', props.selectedSub === 0, () => props.onSub(0), 'off')}
            {props.subs.map((t) => item(trackLabel(t), t.id === props.selectedSub, () => props.onSub(t.id), t.id))}
          </div>
        </div>
      </div>
      <div className="tracks-footer">
        <div className="tracks-footer-title">Text Size</div>
        <input
          className="tracks-size-slider"
          type="range"
          min={0}
          max={3}
          step={1}
          value={props.subStep}
          aria-label="Text Size"
          onChange={(e) => props.onSubStep(Number(e.target.value))}
        />
        <div className="tracks-size-labels">
          {SUB_SCALE_LABELS.map((l) => (
            <span key={l}>{l}</span>
          ))}
        </div>
      </div>
    </div>
  );
}

function StatRow({ label, value, colour }: { label: string; value: string; colour?: string }) {
  return (
    <div className="tech-stats-row">
      <span className="tech-stats-label">{label}</span>
      <span className={`ts-val${colour ? ` ${colour}` : ''}`} title={value}>
        {value}
      </span>
    </div>
  );
}

export function TechStatsPanel({ stats, onClose }: { stats: TechStatsDisplay; onClose(): void }) {
  return (
    <div className="tech-stats-panel" onClick={stop}>
      <div className="tech-stats-head">
        <span className="tech-stats-title">Tech Stats</span>
        <button type="button" className="tech-stats-close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="tech-stats-section">VIDEO</div>
      <StatRow label="RESOLUTION" value={stats.resolution} colour="ts-orange" />
      <StatRow label="CODEC" value={stats.codec} />
      <StatRow label="FPS" value={stats.fps} />
      <StatRow label="BITRATE" value={stats.bitrate} />
      <StatRow label="PIXEL FORMAT" value={stats.pixelFormat} />
      <StatRow label="HW DECODE" value={stats.hwDecode} colour="ts-green" />
      <div className="tech-stats-section">AUDIO</div>
      <StatRow label="CODEC" value={stats.audioCodec} />
      <StatRow label="BITRATE" value={stats.audioBitrate} colour="ts-orange" />
      <StatRow label="CHANNELS" value={stats.audioChannels} />
      <div className="tech-stats-section">NETWORK</div>
      <StatRow label="BUFFER" value={stats.buffer} colour={bufferColour(stats.buffer)} />
      <StatRow label="DROPPED FRAMES" value={stats.droppedFrames} colour={droppedColour(stats.droppedFrames)} />
    </div>
  );
}

export function ResumePrompt({ entry, onResume, onStartOver }: { entry: ResumeEntry; onResume(): void; onStartOver(): void }) {
  const of = entry.duration_sec > 0 ? ` of ${formatPlaybackTime(entry.duration_sec)}` : '';
  return (
    <div className="resume-modal" onClick={stop} onMouseMove={stop}>
      <div className="resume-box">
        <div className="resume-title">Continue watching?</div>
        <div className="resume-line">
          Stopped at {formatPlaybackTime(entry.position_sec)}
          {of}
        </div>
        <div className="resume-buttons">
          <button type="button" className="resume-btn primary" onClick={onResume}>
            Resume
          </button>
          <button type="button" className="resume-btn secondary" onClick={onStartOver}>
            Start Over
          </button>
        </div>
      </div>
    </div>
  );
}

export function NextEpisodeOverlay(props: { next: Episode; countdown: number | null; onPlay(): void; onCancel(): void }) {
  const counting = props.countdown !== null;
  return (
    <div className={`next-episode-overlay${counting ? ' counting' : ''}`} onClick={stop}>
      <div className="next-ep-label">{counting ? `Next episode in ${props.countdown}…` : 'Up Next'}</div>
      <div className="next-ep-title truncate">{episodeLine(props.next)}</div>
      <div className="next-ep-buttons">
        {counting ? (
          <>
            <button type="button" className="next-ep-btn primary" onClick={props.onPlay}>
              Play Now
            </button>
            <button type="button" className="next-ep-btn secondary" onClick={props.onCancel}>
              Cancel
            </button>
          </>
        ) : (
          <button type="button" className="next-ep-btn primary" onClick={props.onPlay}>
            Next Episode ▶
          </button>
        )}
      </div>
    </div>
  );
}

// title: what failed ("Stream unavailable" on the player page); className: a page's own look.
export function StreamErrorOverlay({ onRetry, title = 'Stream unavailable', className }: { onRetry(): void; title?: string; className?: string }) {
  return (
    <div className={`player-stream-error${className ? ` ${className}` : ''}`} onClick={stop}>
      <div className="player-stream-error-icon">⚠</div>
      <div className="player-stream-error-title">{title}</div>
      <div className="player-stream-error-text">The stream could not be loaded. It may be offline or geo-restricted.</div>
      <button type="button" className="player-stream-error-retry" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}
