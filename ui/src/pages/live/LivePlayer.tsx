// The Live TV player column: the selected channel on a native player drawn under the page at the
// picture's place, with the top bar, controls and statistics panel drawn by the page above it.
// The player exists from the first selection until the player is closed or the page is left; a
// new selection starts the new channel on the same player.
import { useEffect, useState, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { LIVE_TV_RULES } from '../../player/nativeLive';
import { StreamErrorOverlay } from '../../player/Panels';
import { volumeBoostMax } from '../../player/platform';
import { usePictureCover } from '../../player/pictureCover';
import { nativeTechStats } from '../../player/techStats';
import type { MpvTrack } from '../../player/types';
import { useNativeLive } from '../../player/useNativeLive';
import type { Channel } from '../../stores/types';
import { HeartButton } from './ChannelGrid';
import { onAirTitle, type NowLookup } from './programmeTitles';
import '../../player/player.css';
import { boostLabel, EMPTY_LIVE_STATS, hasFiniteDuration, liveStatColours, seekPercent, skipTarget, timeText, type LiveTvTechStats } from './liveFormat';

export const STATS_INTERVAL_MS = 1500;

interface PlayerProps {
  channel: Channel | null;
  favorite: boolean;
  // The guide, asked again at every redraw of the controls.
  nowAndNext: NowLookup;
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

function LiveVideo({ channel, favorite, nowAndNext, fullscreenRoot, onToggleFavorite, onClose }: PlayerProps & { channel: Channel }) {
  const [maxLevel] = useState(volumeBoostMax);
  const [level, setLevel] = useState(1);
  const [muted, setMuted] = useState(false);
  const [sliderShown, setSliderShown] = useState(false);
  const [statsOpen, setStatsOpen] = useState(false);
  const [subtitles, setSubtitles] = useState(false);
  const [stats, setStats] = useState<LiveTvTechStats>(EMPTY_LIVE_STATS);

  // Another channel starts again, also when two channels share one address.
  const streamKey = `${channel.id}\n${channel.stream_url}`;
  // The level above 1 raises the player's own volume above its normal level.
  const live = useNativeLive(channel.stream_url, LIVE_TV_RULES, muted ? 0 : Math.round(level * 100), streamKey);
  const { player, view } = live;
  const failed = view.status === 'failed';
  const paused = view.paused;
  const current = view.position;
  const duration = view.duration;
  const covered = usePictureCover(view, streamKey);

  useEffect(() => {
    if (!statsOpen || !player) return;
    let open = true;
    let busy = false;
    const sample = async () => {
      if (busy) return;
      busy = true;
      const s = await player.techStats();
      busy = false;
      if (open && s) setStats(liveStats(s));
    };
    void sample();
    const timer = window.setInterval(() => void sample(), STATS_INTERVAL_MS);
    return () => {
      open = false;
      window.clearInterval(timer);
    };
  }, [statsOpen, streamKey, player]);

  const retry = () => player?.retry();

  const togglePlay = () => {
    if (failed) return retry();
    player?.setPaused(!paused);
  };

  const skip = (delta: number) => player?.seek(skipTarget(current, delta));

  const seekTo = (e: MouseEvent<HTMLDivElement>) => {
    if (!player || !hasFiniteDuration(duration)) return;
    const box = e.currentTarget.getBoundingClientRect();
    const f = box.width > 0 ? Math.min(Math.max((e.clientX - box.left) / box.width, 0), 1) : 0;
    player.seek(f * duration);
  };

  const toggleSubtitles = () => {
    const on = !subtitles;
    setSubtitles(on);
    if (!player) return;
    if (!on) {
      player.command('mpv_set_sub_track', { trackId: 0 }).catch(() => {});
      return;
    }
    player
      .command<MpvTrack[]>('mpv_get_tracks')
      .then((tracks) => {
        const first = Array.isArray(tracks) ? tracks.find((t) => t.track_type === 'sub') : undefined;
        if (first) return player.command('mpv_set_sub_track', { trackId: first.id });
        return null;
      })
      .catch(() => {});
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
      {/* The picture shows through this element. */}
      <div ref={live.ref} className="livetv-video" data-player-id={player?.playerId}>
        {covered && <div className="native-picture-cover" />}
      </div>

      {failed && <StreamErrorOverlay title="Channel unavailable" className="livetv-stream-error" onRetry={retry} />}
      <div className="livetv-topbar">
        <span className="lock-icon">🔒</span>
        <span className="livetv-topbar-name truncate">{channel.name}</span>
        {/* In the bar's row, so that it never lies over the bar's buttons. */}
        {view.status === 'reconnecting' && (
          <div className="player-reconnect-badge livetv-reconnect-badge">
            <span className="player-spinner" />
            Reconnecting…
          </div>
        )}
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

// The panel's figures from the player's statistics.
function liveStats(s: Parameters<typeof nativeTechStats>[0]): LiveTvTechStats {
  const all = nativeTechStats(s);
  return {
    resolution: all.resolution,
    // The short name: the long one ("h264 (H.264 / AVC / MPEG-4 AVC / …)") does not fit the panel.
    codec: all.codec.split(' (')[0] ?? all.codec,
    fps: all.fps,
    bitrate: all.bitrate,
    buffer: all.buffer,
    droppedFrames: all.droppedFrames,
    audioCodec: all.audioCodec,
    audioChannels: all.audioChannels,
  };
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
