// The preview at the right of the guide: the selected channel playing muted in the page, with the
// programme's times, progress and description, and the way to the full-window player. The stream
// lives while the channel stays selected; another programme of the same channel changes only the
// texts.
import { useEffect, useRef, useState } from 'react';
import { attachLiveStream, detachLiveStream, PANEL_HLS_CONFIG } from '../../player/liveStream';
import { ProxyPortCache } from '../../player/proxyPort';
import { FreshElementBudget } from '../../player/seekWatch';
import { clearVideoSource } from '../../player/videoSource';
import { HidingImage } from './EpgGrid';
import { previewFacts, textOf, type EpgSelection } from './epgSelection';

interface Props {
  selection: EpgSelection;
  onClose(): void;
  onWatchFullscreen(): void;
}

export default function EpgPreviewPanel({ selection, onClose, onWatchFullscreen }: Props) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const ports = useRef(new ProxyPortCache()).current;
  const [muted, setMuted] = useState(true);
  // A stream whose first seek the web engine never ended starts again on a fresh element.
  const [generation, setGeneration] = useState(0);
  const freshElements = useRef(new FreshElementBudget()).current;
  const url = textOf(selection.channel.stream_url);

  useEffect(() => {
    void ports.fill();
  }, [ports]);

  useEffect(() => {
    const video = videoRef.current;
    if (!video || url === '') return;
    video.muted = true;
    setMuted(true);
    const handle = attachLiveStream(video, url, {
      hlsConfig: PANEL_HLS_CONFIG,
      ports,
      // A playlist hls.js cannot play is handed to the element itself.
      onPlaylistFailure: (playDirect) => playDirect(),
      // Only counts: the preview stays muted until the user unmutes it.
      onFirstPlaying: () => freshElements.played(),
      onStuckSeek: () => {
        if (freshElements.take(url)) setGeneration((g) => g + 1);
      },
    });
    return () => {
      detachLiveStream(handle);
      // Closing the panel, leaving the page or a fresh element stops this one too, whatever path
      // it played on.
      clearVideoSource(video);
    };
  }, [url, ports, generation, freshElements]);

  useEffect(() => {
    if (videoRef.current) videoRef.current.muted = muted;
  }, [muted]);

  const { channel, program } = selection;
  const facts = previewFacts(program, Date.now());
  const logo = textOf(channel.logo);
  const description = textOf(program.description);

  return (
    <aside className="epg-preview-panel">
      <div className="epg-preview-video-box">
        <video key={generation} ref={videoRef} className="epg-preview-video" autoPlay playsInline muted />
        <button type="button" className="epg-preview-btn epg-preview-close" title="Close" onClick={onClose}>
          ✕
        </button>
        <button type="button" className="epg-preview-btn epg-preview-mute" title={muted ? 'Unmute' : 'Mute'} onClick={() => setMuted((m) => !m)}>
          {muted ? '🔇' : '🔊'}
        </button>
      </div>
      <div className="epg-preview-body">
        <div className="epg-preview-channel">
          {logo !== '' && <HidingImage key={logo} className="epg-preview-logo" src={logo} />}
          <span className="epg-preview-channel-name truncate">{textOf(channel.name)}</span>
          {facts.onAir && <span className="epg-preview-live">LIVE</span>}
        </div>
        <div className="epg-preview-title">{textOf(program.title)}</div>
        {facts.timeLine !== null && <div className="epg-preview-time">{facts.timeLine}</div>}
        {facts.onAir && (
          <div className="epg-preview-progress">
            <div className="epg-preview-progress-fill" style={{ width: `${facts.progress}%` }} />
          </div>
        )}
        {description !== '' && <div className="epg-preview-desc">{description}</div>}
      </div>
      <button type="button" className="epg-preview-watch" onClick={onWatchFullscreen}>
        ▶ Watch Fullscreen
      </button>
    </aside>
  );
}
