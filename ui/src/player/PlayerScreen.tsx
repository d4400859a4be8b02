// The full-window player: a native player under the transparent page, driven through the player
// commands, or the page's own video element when no native player can be had.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke, isAndroid } from '../lib/bridge';
import type { ResumeEntry } from '../stores/types';
import { ControlBar, TopBar } from './Controls';
import { HtmlPlayback } from './htmlEngine';
import { NextEpisodeOverlay, ResumePrompt, StreamErrorOverlay, TechStatsPanel, TracksPanel } from './Panels';
import { nextFrameMark } from './frameMark';
import { hasNativePlayer, invokeMpv, isUnsupportedStreamAddress, maxVolume, newPlayerId } from './platform';
import { askProxyPort } from './proxyPort';
import {
  asksResume,
  findNextEpisode,
  isUpNext,
  nextEpisodeState,
  offersResume,
  reachedEnd,
  resumeAction,
  resumeEntry,
} from './resume';
import { SeekHold } from './seekHold';
import { SerialPoll } from './serialPoll';
import { countPoll, FRESH_COUNTERS, showsPicture, type PollCounters } from './streamHealth';
import { EMPTY_TECH_STATS, htmlTechStats, nativeTechStats, readVideoFigures, type TechStatsDisplay } from './techStats';
import { ccTarget, splitTracks, SUB_SCALE_STEPS } from './tracks';
import type { MpvTrack, PlayerProperties, PlayerRouteState, TechStats } from './types';
import './player.css';

export const POLL_MS = 1_000;
export const CONTROLS_HIDE_MS = 3_000;
export const TRACKS_DELAY_MS = 3_000;
export const TECH_STATS_MS = 1_500;
export const RESUME_SEEK_MS = 600;
export const RESUME_SEEK_ATTEMPTS = 13;
export const COUNTDOWN_FROM = 10;
export const FADE_MS = 280;
const SAVE_EVERY_POLLS = 5;

type Mode = 'pending' | 'mpv' | 'html5';
const ignore = () => {};

function setPageTransparent(on: boolean): void {
  const value = on ? 'transparent' : '';
  for (const el of [document.documentElement, document.body, document.getElementById('root')]) {
    if (el) el.style.background = value;
  }
}

// One run of the page: what a late answer checks before it acts.
interface Run {
  cancelled: boolean;
  created: boolean;
  timers: Set<ReturnType<typeof setTimeout>>;
}

export default function PlayerScreen({ state }: { state: PlayerRouteState }) {
  const navigate = useNavigate();
  const url = state.url ?? '';
  const live = state.live !== false;
  const playerId = useMemo(() => newPlayerId(), []);
  const volumeMax = useMemo(() => maxVolume(), []);
  const next = useMemo(() => findNextEpisode(state.seriesSeasons, state.currentEpisodeId), [state]);

  const [mode, setMode] = useState<Mode>('pending');
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [finite, setFinite] = useState(true);
  const [paused, setPaused] = useState(false);
  const [volume, setVolume] = useState(100);
  const [muted, setMuted] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const [fading, setFading] = useState(false);
  const [controlsVisible, setControlsVisible] = useState(true);
  const [streamError, setStreamError] = useState(false);
  const [videoVisible, setVideoVisible] = useState(false);
  const [reconnecting, setReconnecting] = useState(false);
  const [codecWarning, setCodecWarning] = useState<string | null>(null);
  const [audioTracks, setAudioTracks] = useState<MpvTrack[]>([]);
  const [subTracks, setSubTracks] = useState<MpvTrack[]>([]);
  const [selectedAudio, setSelectedAudio] = useState(0);
  const [selectedSub, setSelectedSub] = useState(0);
  const [subStep, setSubStep] = useState(1);
  const [tracksOpen, setTracksOpen] = useState(false);
  const [statsOpen, setStatsOpen] = useState(false);
  const [stats, setStats] = useState<TechStatsDisplay>(EMPTY_TECH_STATS);
  const [prompt, setPrompt] = useState<ResumeEntry | null>(null);
  const [countdown, setCountdown] = useState<number | null>(null);

  const videoRef = useRef<HTMLVideoElement | null>(null);
  const run = useRef<Run>({ cancelled: false, created: false, timers: new Set() });
  const positionRef = useRef(0);
  const seekHold = useRef(new SeekHold());
  const durationRef = useRef(0);
  const pausedRef = useRef(false);
  const volumeRef = useRef(100);
  const mutedRef = useRef(false);
  const counters = useRef<PollCounters>(FRESH_COUNTERS);
  const saveCounter = useRef(0);
  const endHandled = useRef(false);
  const fadingRef = useRef(false);
  const lastSub = useRef(0);
  const tracksLoaded = useRef(false);
  const proxyPort = useRef<number | null>(null);
  const answerPrompt = useRef<((position: number | null) => void) | null>(null);
  const resumeAnswer = useRef<number | null | undefined>(undefined);
  const countdownRef = useRef<number | null>(null);
  const countdownTimer = useRef<ReturnType<typeof setInterval> | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const html = useRef<HtmlPlayback | null>(null);
  const modeRef = useRef<Mode>('pending');
  modeRef.current = mode;

  const later = useCallback((fn: () => void, ms: number) => {
    const r = run.current;
    const t = setTimeout(() => {
      r.timers.delete(t);
      if (!r.cancelled) fn();
    }, ms);
    r.timers.add(t);
  }, []);

  // ---- resume positions ------------------------------------------------------------------------

  const saveResume = useCallback(() => {
    const p = positionRef.current;
    const d = durationRef.current;
    const action = resumeAction(state, p, d);
    if (action === 'save') {
      invoke('save_resume_position', { entry: resumeEntry(state, p, d, Date.now()) }).catch(ignore);
    } else if (action === 'clear') {
      invoke('clear_resume_position', { key: state.resumeKey }).catch(ignore);
    }
  }, [state]);

  const askResume = useCallback(
    async (r: Run, variant: 'mpv' | 'html5'): Promise<number | null> => {
      // Asked at most once per page: an HTML start after a failed native load reuses the answer.
      if (resumeAnswer.current !== undefined) return resumeAnswer.current;
      if (!asksResume(state, variant)) return null;
      let entry: ResumeEntry | null;
      try {
        entry = await invoke<ResumeEntry | null>('get_resume_position', { key: state.resumeKey });
      } catch {
        return null;
      }
      if (r.cancelled || !offersResume(entry)) return null;
      const offered = entry;
      return new Promise<number | null>((resolve) => {
        answerPrompt.current = (answer) => {
          answerPrompt.current = null;
          resumeAnswer.current = answer;
          setPrompt(null);
          resolve(answer);
        };
        setPrompt(offered);
      });
    },
    [state],
  );

  // ---- leaving, next episode, the end ----------------------------------------------------------

  const leavePlayer = useCallback(() => {
    if (fadingRef.current) return;
    fadingRef.current = true;
    setFading(true);
    later(() => {
      if (state.returnTo) navigate(state.returnTo);
      else navigate(-1);
    }, FADE_MS);
  }, [later, navigate, state.returnTo]);

  const stopCountdown = useCallback(() => {
    if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
    countdownTimer.current = null;
  }, []);

  const playNextEpisode = useCallback(() => {
    if (!next) return;
    stopCountdown();
    if (state.resumeKey) invoke('clear_resume_position', { key: state.resumeKey }).catch(ignore);
    navigate('/player', { replace: true, state: nextEpisodeState(state, next) });
  }, [navigate, next, state, stopCountdown]);

  const handlePlaybackEnd = useCallback(() => {
    if (endHandled.current || run.current.cancelled) return;
    endHandled.current = true;
    if (!next) {
      leavePlayer();
      return;
    }
    countdownRef.current = COUNTDOWN_FROM;
    setCountdown(COUNTDOWN_FROM);
    countdownTimer.current = setInterval(() => {
      const n = countdownRef.current;
      if (n === null) return;
      if (n <= 1) {
        stopCountdown();
        countdownRef.current = 0;
        setCountdown(0);
        playNextEpisode();
      } else {
        countdownRef.current = n - 1;
        setCountdown(n - 1);
      }
    }, 1_000);
  }, [leavePlayer, next, playNextEpisode, stopCountdown]);

  const cancelCountdown = useCallback(() => {
    stopCountdown();
    countdownRef.current = null;
    setCountdown(null);
  }, [stopCountdown]);

  // ---- the native player -----------------------------------------------------------------------

  const loadTracks = useCallback(async () => {
    if (tracksLoaded.current) return;
    tracksLoaded.current = true;
    let tracks: MpvTrack[];
    try {
      tracks = await invokeMpv<MpvTrack[]>('mpv_get_tracks', { playerId });
    } catch {
      return;
    }
    if (run.current.cancelled || !Array.isArray(tracks)) return;
    const lists = splitTracks(tracks);
    setAudioTracks(lists.audio);
    setSubTracks(lists.subs);
    setSelectedAudio(lists.selectedAudio);
  }, [playerId]);

  const pollOnce = useCallback(async () => {
    const p = await invokeMpv<PlayerProperties>('player_get_properties', { playerId });
    const r = run.current;
    if (r.cancelled || !p) return;
    const position = seekHold.current.shown(p.position, Date.now());
    positionRef.current = position;
    setPosition(position);
    if (p.duration !== null && p.duration > 0) {
      durationRef.current = p.duration;
      setDuration(p.duration);
    }
    pausedRef.current = p.paused;
    setPaused(p.paused);
    if (!p.paused && state.resumeKey && state.live !== true) {
      saveCounter.current += 1;
      if (saveCounter.current >= SAVE_EVERY_POLLS) {
        saveCounter.current = 0;
        saveResume();
      }
    }
    if (showsPicture(p)) {
      setVideoVisible(true);
      setPageTransparent(true);
    }
    if (p.idle && durationRef.current > 0 && state.live === false) handlePlaybackEnd();
    counters.current = countPoll(counters.current, p);
    setStreamError(counters.current.streamError);
  }, [handlePlaybackEnd, playerId, saveResume, state]);

  const resumeSeek = useCallback(
    (r: Run, to: number) => {
      let attempts = 0;
      const attempt = async () => {
        if (r.cancelled || attempts >= RESUME_SEEK_ATTEMPTS) return;
        attempts += 1;
        try {
          const p = await invokeMpv<PlayerProperties>('player_get_properties', { playerId });
          if (r.cancelled) return;
          if (p && p.duration !== null && p.duration > 0) {
            // A player that knows the length may still be setting up its decoders, and refuses a
            // seek until it has: the seek is asked for again below.
            await invokeMpv('mpv_seek', { playerId, position: to });
            return;
          }
        } catch {
          // Asked again below.
        }
        if (r.cancelled) return;
        later(() => void attempt(), RESUME_SEEK_MS);
      };
      later(() => void attempt(), RESUME_SEEK_MS);
    },
    [later, playerId],
  );

  // The mount effect outlives renders: it calls the latest callbacks.
  const latest = useRef({ pollOnce, loadTracks });
  latest.current = { pollOnce, loadTracks };

  // Mount: the proxy port, then the native start (or the HTML mode at once).
  useEffect(() => {
    const r: Run = { cancelled: false, created: false, timers: new Set() };
    run.current = r;
    let poll: SerialPoll | null = null;
    void askProxyPort().then((p) => {
      if (!r.cancelled) proxyPort.current = p;
    });

    const destroy = () => {
      if (!r.created) return;
      r.created = false;
      invokeMpv('mpv_destroy', { playerId }).catch(ignore);
    };
    const fallBack = () => {
      if (r.cancelled) return;
      destroy();
      setMode('html5');
    };

    const nativeStart = async () => {
      try {
        await invokeMpv('mpv_create', { playerId, x: 0, y: 0, width: window.innerWidth, height: window.innerHeight, live });
      } catch {
        fallBack();
        return;
      }
      r.created = true;
      if (r.cancelled) {
        destroy();
        return;
      }
      setVideoVisible(false);
      setMode('mpv');
      const start = await askResume(r, 'mpv');
      if (r.cancelled) {
        destroy();
        return;
      }
      try {
        await invokeMpv('mpv_load_url', { playerId, url });
      } catch (e) {
        if (r.cancelled) return;
        // An address the program refuses to play is shown as a stream that cannot be played; the
        // HTML mode is never handed it.
        if (isUnsupportedStreamAddress(e)) {
          counters.current = { ...counters.current, streamError: true };
          setStreamError(true);
        } else fallBack();
        return;
      }
      if (r.cancelled) return;
      if (start !== null && start > 0) resumeSeek(r, start);
      pausedRef.current = false;
      setPaused(false);
      setStreamError(false);
      tracksLoaded.current = false;
      setAudioTracks([]);
      setSubTracks([]);
      setSelectedAudio(0);
      setSelectedSub(0);
      counters.current = FRESH_COUNTERS;
      poll = new SerialPoll(POLL_MS, () => latest.current.pollOnce());
      poll.start();
      later(() => void latest.current.loadTracks(), TRACKS_DELAY_MS);
    };

    if (hasNativePlayer()) void nativeStart();
    else setMode('html5');

    return () => {
      r.cancelled = true;
      answerPrompt.current?.(null);
      setPrompt(null);
      saveResume();
      poll?.stop();
      for (const t of r.timers) clearTimeout(t);
      r.timers.clear();
      if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
      if (hideTimer.current !== null) clearTimeout(hideTimer.current);
      setPageTransparent(false);
      destroy();
    };
    // The page is built once per navigation (the route is keyed by it).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The native window follows the page's size.
  useEffect(() => {
    if (mode !== 'mpv') return;
    const onResize = () => {
      invokeMpv('mpv_resize', {
        playerId, x: 0, y: 0, width: window.innerWidth, height: window.innerHeight, frame: nextFrameMark(),
      }).catch(ignore);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [mode, playerId]);

  // ---- the HTML mode ---------------------------------------------------------------------------

  useEffect(() => {
    const video = videoRef.current;
    if (mode !== 'html5' || !video) return;
    const r = run.current;
    const engine = new HtmlPlayback(
      video,
      { url, live, android: isAndroid(), proxyPort: proxyPort.current },
      {
        position: (t) => {
          positionRef.current = t;
          setPosition(t);
        },
        duration: (d) => {
          const known = Number.isFinite(d) && d > 0;
          setFinite(Number.isFinite(d) || Number.isNaN(d));
          durationRef.current = known ? d : 0;
          setDuration(known ? d : 0);
        },
        paused: (p) => {
          pausedRef.current = p;
          setPaused(p);
        },
        pausedByElement: () => saveResume(),
        ended: () => handlePlaybackEnd(),
        reconnecting: setReconnecting,
        codecWarning: setCodecWarning,
        resumePosition: () => askResume(r, 'html5'),
        userMuted: () => mutedRef.current,
      },
    );
    html.current = engine;
    void engine.start();
    return () => {
      engine.close();
      html.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, url, live]);

  // End of a non-live stream seen from its position, and the "Up Next" card.
  useEffect(() => {
    if (reachedEnd(state, position, duration)) handlePlaybackEnd();
  }, [position, duration, state, handlePlaybackEnd]);
  const upNext = isUpNext(state, next !== null, position, duration);

  // ---- controls --------------------------------------------------------------------------------

  const showControls = useCallback(() => {
    setControlsVisible(true);
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => {
      hideTimer.current = null;
      setControlsVisible(false);
    }, CONTROLS_HIDE_MS);
  }, []);
  useEffect(() => {
    showControls();
  }, [showControls]);

  const playPause = useCallback(() => {
    if (modeRef.current === 'mpv') {
      if (pausedRef.current) {
        invokeMpv('mpv_resume', { playerId }).catch(ignore);
        pausedRef.current = false;
        setPaused(false);
      } else {
        invokeMpv('mpv_pause', { playerId }).catch(ignore);
        pausedRef.current = true;
        setPaused(true);
        saveResume();
      }
    } else {
      const v = videoRef.current;
      if (v) {
        if (v.paused) {
          v.play()?.catch(ignore);
          pausedRef.current = false;
          setPaused(false);
        } else {
          v.pause();
          pausedRef.current = true;
          setPaused(true);
          saveResume();
        }
      }
    }
    showControls();
  }, [playerId, saveResume, showControls]);

  const seekTo = useCallback(
    (target: number) => {
      const d = durationRef.current;
      let to = Math.max(0, target);
      if (d > 0) to = Math.min(to, d);
      positionRef.current = to;
      setPosition(to);
      if (modeRef.current === 'mpv') {
        seekHold.current.hold(to, Date.now());
        invokeMpv('mpv_seek', { playerId, position: to }).catch(ignore);
      }
      else if (videoRef.current) videoRef.current.currentTime = to;
      showControls();
    },
    [playerId, showControls],
  );

  const changeVolume = useCallback(
    (value: number) => {
      volumeRef.current = value;
      setVolume(value);
      if (modeRef.current === 'mpv') invokeMpv('mpv_set_volume', { playerId, volume: mutedRef.current ? 0 : value }).catch(ignore);
      else if (videoRef.current) videoRef.current.volume = Math.min(value / 100, 1);
      showControls();
    },
    [playerId, showControls],
  );

  const toggleMute = useCallback(() => {
    const m = !mutedRef.current;
    mutedRef.current = m;
    setMuted(m);
    if (modeRef.current === 'mpv') invokeMpv('mpv_set_volume', { playerId, volume: m ? 0 : volumeRef.current }).catch(ignore);
    else if (videoRef.current) videoRef.current.muted = m;
    showControls();
  }, [playerId, showControls]);

  // Fullscreen also ends outside the button (Esc handled by the web view itself): the flag follows.
  useEffect(() => {
    const onChange = () => setFullscreen(document.fullscreenElement !== null);
    document.addEventListener('fullscreenchange', onChange);
    return () => document.removeEventListener('fullscreenchange', onChange);
  }, []);

  // Esc leaves fullscreen first, then the page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      if (document.fullscreenElement) {
        document.exitFullscreen?.().catch(ignore);
        setFullscreen(false);
      } else {
        leavePlayer();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [leavePlayer]);

  const toggleFullscreen = useCallback(() => {
    if (document.fullscreenElement) {
      document.exitFullscreen?.().catch(ignore);
      setFullscreen(false);
    } else {
      document.documentElement.requestFullscreen?.().catch(ignore);
      setFullscreen(true);
    }
    showControls();
  }, [showControls]);

  // ---- tracks and tech stats -------------------------------------------------------------------

  const chooseAudio = useCallback(
    (id: number) => {
      setSelectedAudio(id);
      invokeMpv('mpv_set_audio_track', { playerId, trackId: id }).catch(ignore);
      showControls();
    },
    [playerId, showControls],
  );

  const chooseSub = useCallback(
    (id: number) => {
      setSelectedSub(id);
      if (id !== 0) lastSub.current = id;
      invokeMpv('mpv_set_sub_track', { playerId, trackId: id }).catch(ignore);
      showControls();
    },
    [playerId, showControls],
  );

  const toggleCc = useCallback(() => {
    const target = ccTarget(selectedSub, lastSub.current, subTracks);
    if (target === null) {
      showControls();
      return;
    }
    chooseSub(target);
  }, [chooseSub, selectedSub, showControls, subTracks]);

  const chooseSubStep = useCallback(
    (step: number) => {
      setSubStep(step);
      invokeMpv('mpv_set_sub_scale', { playerId, scale: SUB_SCALE_STEPS[step] ?? 1 }).catch(ignore);
    },
    [playerId],
  );

  useEffect(() => {
    if (!statsOpen || mode === 'pending') return;
    let open = true;
    const refresh = async () => {
      if (mode === 'mpv') {
        try {
          const s = await invokeMpv<TechStats>('player_get_tech_stats', { playerId });
          if (open && s) setStats(nativeTechStats(s));
        } catch {
          // The previous texts stay.
        }
      } else if (videoRef.current) {
        const figures = readVideoFigures(videoRef.current);
        setStats((prev) => htmlTechStats(prev, figures));
      }
    };
    void refresh();
    const timer = setInterval(() => void refresh(), TECH_STATS_MS);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [statsOpen, mode, playerId]);

  // ---- the screen ------------------------------------------------------------------------------

  const retry = useCallback(() => {
    counters.current = { ...counters.current, streamError: false };
    setStreamError(false);
    invokeMpv('mpv_load_url', { playerId, url }).catch((e: unknown) => {
      if (!isUnsupportedStreamAddress(e)) return;
      counters.current = { ...counters.current, streamError: true };
      setStreamError(true);
    });
  }, [playerId, url]);

  const classes = ['player-screen'];
  if (mode === 'mpv' && videoVisible) classes.push('mpv-mode');
  if (controlsVisible) classes.push('show-controls');
  if (fading) classes.push('fading');
  const showsStreamError = mode === 'mpv' && streamError;
  // The way back stays in reach above the error veil.
  if (showsStreamError) classes.push('stream-error');

  return (
    <div className={classes.join(' ')} onMouseMove={showControls} onClick={() => setTracksOpen(false)} data-mode={mode}>
      {mode === 'mpv' ? (
        <div className="player-video-area" />
      ) : (
        <video
          ref={videoRef}
          className="player-video"
          autoPlay
          playsInline
          disablePictureInPicture
          onContextMenu={(e) => e.preventDefault()}
        />
      )}
      <div className="player-click-area" onClick={playPause} />
      <TopBar title={state.title ?? ''} onBack={leavePlayer} />
      <ControlBar
        title={state.title ?? ''}
        position={position}
        duration={duration}
        finite={finite}
        paused={paused}
        volume={volume}
        maxVolume={volumeMax}
        muted={muted}
        fullscreen={fullscreen}
        showCc={state.live !== false}
        ccOn={selectedSub !== 0}
        tracksOpen={tracksOpen}
        statsOpen={statsOpen}
        onBack={leavePlayer}
        onPlayPause={playPause}
        onSkip={(delta) => seekTo(positionRef.current + delta)}
        onSeek={seekTo}
        onVolume={changeVolume}
        onMute={toggleMute}
        onFullscreen={toggleFullscreen}
        onCc={toggleCc}
        onStats={() => {
          setStatsOpen((o) => !o);
          showControls();
        }}
        onTracks={() => setTracksOpen((o) => !o)}
        tracksPanel={
          <TracksPanel
            audio={audioTracks}
            subs={subTracks}
            selectedAudio={selectedAudio}
            selectedSub={selectedSub}
            subStep={subStep}
            onAudio={chooseAudio}
            onSub={chooseSub}
            onSubStep={chooseSubStep}
          />
        }
      />
      {reconnecting ? (
        <div className="player-reconnect-badge">
          <span className="player-spinner" />
          Reconnecting…
        </div>
      ) : null}
      {codecWarning ? <div className="audio-codec-warning">{codecWarning}</div> : null}
      {showsStreamError ? <StreamErrorOverlay onRetry={retry} /> : null}
      {statsOpen ? <TechStatsPanel stats={stats} onClose={() => setStatsOpen(false)} /> : null}
      {next && (upNext || countdown !== null) ? (
        <NextEpisodeOverlay next={next} countdown={countdown} onPlay={playNextEpisode} onCancel={cancelCountdown} />
      ) : null}
      {prompt ? (
        <ResumePrompt
          entry={prompt}
          onResume={() => answerPrompt.current?.(prompt.position_sec)}
          onStartOver={() => {
            invoke('clear_resume_position', { key: state.resumeKey }).catch(ignore);
            answerPrompt.current?.(null);
          }}
        />
      ) : null}
    </div>
  );
}
