// The Live TV player column: the video of the selected channel with its top bar, controls and
// statistics panel. The video element exists from the first selection until the player is closed
// or the page is left; a new selection restarts the stream on the same element.
import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { AudioBoost } from '../../player/audioBoost';
import { attachLiveStream, detachLiveStream, LIVE_TV_HLS_CONFIG, liveStreamOf, type LivePath } from '../../player/liveStream';
import { StreamErrorOverlay } from '../../player/Panels';
import { volumeBoostMax } from '../../player/platform';
import type { ProxyPortCache } from '../../player/proxyPort';
import { FreshElementBudget } from '../../player/seekWatch';
import { readVideoFigures } from '../../player/techStats';
import type { Channel } from '../../stores/types';
import { HeartButton } from './ChannelGrid';
import { onAirTitle, type NowLookup } from './programmeTitles';
import '../../player/player.css';
import { boostLabel, EMPTY_LIVE_STATS, hasFiniteDuration, liveStatColours, liveTechStats, seekPercent, skipTarget, timeText, type LiveTvTechStats } from './liveFormat';

export const STATS_INTERVAL_MS = 1500;

interface PlayerProps {
  channel: Channel | null;
  favorite: boolean;
  // The guide, asked again at every redraw of the controls.
  nowAndNext: NowLookup;
  ports: ProxyPortCache;
  fullscreenRoot: RefObject<HTMLElement>;
  onToggleFavorite(channel: Channel): void;
  onClose(): void;
}

export default function LivePlayer(props: PlayerProps) {
  if (!props.channel) {
    return (
      <div className="livetv-player-panel livetv-player-empty">
        <div className="livetv-empty-icon">📺</div>
        <div>Select a channel to watch</div>
      </div>
    );
  }
  return <LiveVideo {...props} channel={props.channel} />;
}

function LiveVideo({ channel, favorite, nowAndNext, ports, fullscreenRoot, onToggleFavorite, onClose }: PlayerProps & { channel: Channel }) {
  const maxLevel = useRef(volumeBoostMax()).current;
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const boostRef = useRef<AudioBoost | null>(null);
  // A stream that ends up played by the element itself from another origin cannot be heard
  // through an element already routed into Web Audio: such a stream gets a fresh element. So does
  // one whose first seek the web engine never ended.
  const [generation, setGeneration] = useState(0);
  const freshElements = useRef(new FreshElementBudget()).current;
  const [paused, setPaused] = useState(false);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(0);
  const [level, setLevel] = useState(1);
  const [muted, setMuted] = useState(false);
  const [sliderShown, setSliderShown] = useState(false);
  const [statsOpen, setStatsOpen] = useState(false);
  const [subtitles, setSubtitles] = useState(false);
  const [stats, setStats] = useState<LiveTvTechStats>(EMPTY_LIVE_STATS);
  const [attempt, setAttempt] = useState(0);
  // Every path of the engine failed: the channel is shown as unavailable until Retry. The failure
  // belongs to one start, so another channel never shows the last one's, not even for a frame.
  const [failedStart, setFailedStart] = useState<string | null>(null);
  const volume = useRef({ level: 1, muted: false });
  volume.current = { level, muted };
  // What the boost last got; only changes are applied, so a stream that is starting stays muted
  // until its first "playing" releases it.
  const applied = useRef({ level: 1, muted: false });

  const streamKey = `${channel.id}\n${channel.stream_url}`;
  const start = `${streamKey}\n${generation}\n${attempt}`;
  const failed = failedStart === start;

  // The boost graph follows the element: made with it, torn down with it.
  const setVideo = useCallback(
    (video: HTMLVideoElement | null) => {
      boostRef.current?.teardown();
      boostRef.current = null;
      videoRef.current = video;
      if (!video) return;
      const boost = new AudioBoost(video, maxLevel);
      boost.setLevel(volume.current.level);
      boost.setMuted(volume.current.muted);
      boostRef.current = boost;
      applied.current = { ...volume.current };
    },
    [maxLevel],
  );

  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    setPaused(false);
    setFailedStart(null);
    setCurrent(0);
    setDuration(0);
    const onPath = (path: LivePath, url: string) => {
      const boost = boostRef.current;
      if (!boost) return;
      if (boost.needsFreshElement(path, url)) setGeneration((g) => g + 1);
      else boost.sourceChanged(path, url);
    };
    const handle = attachLiveStream(video, channel.stream_url, {
      hlsConfig: LIVE_TV_HLS_CONFIG,
      ports,
      // A playlist hls.js cannot play is not handed to the element: the channel has failed.
      onPlaylistFailure: () => setFailedStart(start),
      onFirstPlaying: () => {
        freshElements.played();
        boostRef.current?.playing();
      },
      onPath,
      onFailure: () => setFailedStart(start),
      onStuckSeek: () => {
        if (freshElements.take(streamKey)) setGeneration((g) => g + 1);
      },
    });
    return () => detachLiveStream(handle);
    // The stream restarts only for another channel (or a fresh element, or Retry), not for a new
    // object.
  }, [streamKey, generation, attempt, ports]);

  useEffect(() => {
    const boost = boostRef.current;
    if (!boost) return;
    if (applied.current.level !== level) boost.setLevel(level);
    if (applied.current.muted !== muted) boost.setMuted(muted);
    applied.current = { level, muted };
  }, [level, muted]);

  useEffect(() => {
    if (!statsOpen) return;
    const sample = () => {
      const video = videoRef.current;
      if (video) setStats(liveTechStats(readVideoFigures(video)));
    };
    sample();
    const timer = window.setInterval(sample, STATS_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [statsOpen, streamKey, generation]);

  const retry = () => setAttempt((a) => a + 1);

  const togglePlay = () => {
    if (failed) return retry();
    const video = videoRef.current;
    if (!video) return;
    if (video.paused) {
      video.play()?.catch(() => {});
      setPaused(false);
    } else {
      video.pause();
      setPaused(true);
    }
  };

  const skip = (delta: number) => {
    const video = videoRef.current;
    if (video) video.currentTime = skipTarget(video.currentTime, delta);
  };

  const seekTo = (e: MouseEvent<HTMLDivElement>) => {
    const video = videoRef.current;
    if (!video || !hasFiniteDuration(duration)) return;
    const box = e.currentTarget.getBoundingClientRect();
    const f = box.width > 0 ? Math.min(Math.max((e.clientX - box.left) / box.width, 0), 1) : 0;
    video.currentTime = f * duration;
  };

  const toggleSubtitles = () => {
    const on = !subtitles;
    setSubtitles(on);
    const video = videoRef.current;
    if (!video) return;
    for (const track of Array.from(video.textTracks)) track.mode = on ? 'showing' : 'hidden';
    const hls = liveStreamOf(video)?.hls;
    if (!hls) return;
    if (!on) hls.subtitleTrack = -1;
    else if (hls.subtitleTrack === -1 && hls.subtitleTracks.length > 0) hls.subtitleTrack = 0;
  };

  const toggleFullscreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {});
    else void fullscreenRoot.current?.requestFullscreen().catch(() => {});
  };

  const programme = onAirTitle(nowAndNext, channel);
  const finite = hasFiniteDuration(duration);
  const pct = seekPercent(current, duration);
  const boost = boostLabel(level, muted);
  const colours = liveStatColours(stats);

  return (
    <div className="livetv-player-panel">
      <video
        key={generation}
        ref={setVideo}
        className="livetv-video"
        onPlay={() => setPaused(false)}
        onPause={() => setPaused(true)}
        onTimeUpdate={(e) => setCurrent(e.currentTarget.currentTime)}
        onDurationChange={(e) => setDuration(e.currentTarget.duration)}
      />

      {failed && <StreamErrorOverlay title="Channel unavailable" className="livetv-stream-error" onRetry={retry} />}

      <div className="livetv-topbar">
        <span className="lock-icon">🔒</span>
        <span className="livetv-topbar-name truncate">{channel.name}</span>
        <HeartButton className="livetv-topbar-fav" favorite={favorite} onToggle={() => onToggleFavorite(channel)} />
        <button type="button" className="livetv-ctrl-btn livetv-close-btn" title="Close" onClick={onClose}>
          ✕
        </button>
      </div>

      {statsOpen && (
        <div className="livetv-tech-stats-panel">
          <div className="livetv-ts-header">
            <span>Tech Stats</span>
            <button type="button" className="livetv-ts-close" onClick={() => setStatsOpen(false)}>
              ✕
            </button>
          </div>
          <StatsSection title="VIDEO">
            <StatRow stat="resolution" label="RESOLUTION" value={stats.resolution} colour={colours.resolution} />
            <StatRow stat="codec" label="CODEC" value={stats.codec} />
            <StatRow stat="fps" label="FPS" value={stats.fps} />
            <StatRow stat="bitrate" label="BITRATE" value={stats.bitrate} />
          </StatsSection>
          <StatsSection title="AUDIO">
            <StatRow stat="audio-codec" label="CODEC" value={stats.audioCodec} />
            <StatRow stat="audio-channels" label="CHANNELS" value={stats.audioChannels} />
          </StatsSection>
          <StatsSection title="NETWORK">
            <StatRow stat="buffer" label="BUFFER" value={stats.buffer} colour={colours.buffer} />
            <StatRow stat="dropped-frames" label="DROPPED FRAMES" value={stats.droppedFrames} colour={colours.droppedFrames} />
          </StatsSection>
        </div>
      )}

      <div className="livetv-controls">
        {programme !== null && <div className="livetv-programme truncate">{programme}</div>}
        {finite && (
          <div className="livetv-seek-bar" onClick={seekTo}>
            <div className="livetv-seek-fill" style={{ width: `${pct}%` }} />
            <div className="livetv-seek-thumb" style={{ left: `${pct}%` }} />
          </div>
        )}
        <div className="livetv-controls-row">
          <div className="livetv-controls-left">
            <button type="button" className="livetv-ctrl-btn" title="Back 10s" onClick={() => skip(-10)}>
              <Icon d="M12 5V1L7 6l5 5V7a6 6 0 1 1-6 6H4a8 8 0 1 0 8-8z" />
            </button>
            <button type="button" className="livetv-ctrl-btn livetv-play-btn" title={paused || failed ? 'Play' : 'Pause'} onClick={togglePlay}>
              {paused || failed ? <Icon d="M8 5v14l11-7z" /> : <Icon d="M6 5h4v14H6zM14 5h4v14h-4z" />}
            </button>
            <button type="button" className="livetv-ctrl-btn" title="Forward 10s" onClick={() => skip(10)}>
              <Icon d="M12 5V1l5 5-5 5V7a6 6 0 1 0 6 6h2a8 8 0 1 1-8-8z" />
            </button>
            <div className="livetv-vol-group" onMouseEnter={() => setSliderShown(true)} onMouseLeave={() => setSliderShown(false)}>
              <button type="button" className="livetv-ctrl-btn livetv-mute-btn" title={muted ? 'Unmute' : 'Mute'} onClick={() => setMuted((m) => !m)}>
                {muted || level === 0 ? <Icon d="M4 9v6h4l5 5V4L8 9zm12.5 3L19 9.5 17.6 8.1 15.1 10.6 12.6 8.1 11.2 9.5l2.5 2.5-2.5 2.5 1.4 1.4 2.5-2.5 2.5 2.5 1.4-1.4z" /> : <Icon d="M4 9v6h4l5 5V4L8 9zm12.5 3a4.5 4.5 0 0 0-2.5-4v8a4.5 4.5 0 0 0 2.5-4z" />}
              </button>
              {sliderShown && (
                <input
                  type="range"
                  className="livetv-vol-slider"
                  min={0}
                  max={maxLevel}
                  step={0.05}
                  value={level}
                  onChange={(e) => {
                    setLevel(Number(e.currentTarget.value));
                    setMuted(false);
                  }}
                />
              )}
              {boost !== null && <span className="livetv-vol-boost">{boost}</span>}
            </div>
            {finite ? <span className="livetv-time">{timeText(current, duration)}</span> : !failed && <span className="livetv-live-badge">LIVE</span>}
          </div>
          <div className="livetv-controls-right">
            <button type="button" className={`livetv-ctrl-btn livetv-cc-btn${subtitles ? ' active' : ''}`} title={subtitles ? 'Disable Subtitles' : 'Enable Subtitles'} onClick={toggleSubtitles}>
              <span className="livetv-cc-icon">CC</span>
            </button>
            <button type="button" className={`livetv-ctrl-btn livetv-stats-btn${statsOpen ? ' active' : ''}`} title="Tech Stats" onClick={() => setStatsOpen((o) => !o)}>
              <Icon d="M5 9h3v10H5zm5.5-4h3v14h-3zM16 13h3v6h-3z" />
            </button>
            <span className="livetv-tv-badge">TV Channels</span>
            <button type="button" className="livetv-ctrl-btn" title="Fullscreen" onClick={toggleFullscreen}>
              <Icon d="M5 5h5v2H7v3H5zm9 0h5v5h-2V7h-3zM5 14h2v3h3v2H5zm12 3v-3h2v5h-5v-2z" />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

function Icon({ d }: { d: string }) {
  return (
    <svg viewBox="0 0 24 24" width="20" height="20" fill="currentColor" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

function StatsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="livetv-ts-section">
      <div className="livetv-ts-section-label">{title}</div>
      {children}
    </div>
  );
}

function StatRow({ stat, label, value, colour }: { stat: string; label: string; value: string; colour?: string }) {
  return (
    <div className="livetv-ts-row">
      <span className="livetv-ts-label">{label}</span>
      <span className={`ts-val${colour ? ` ${colour}` : ''}`} data-stat={stat} title={value}>
        {value}
      </span>
    </div>
  );
}
