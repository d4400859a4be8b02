// The preview at the right of the guide: the selected channel playing muted on a native player
// under the page, with the programme's times, progress and description, and the way to the
// full-window player. The stream lives while the channel stays selected; another programme of the
// same channel changes only the texts.
import { useEffect, useState } from 'react';
import { PREVIEW_RULES } from '../../player/nativeLive';
import { usePictureCover } from '../../player/pictureCover';
import { useNativeLive } from '../../player/useNativeLive';
import { HidingImage } from './EpgGrid';
import { previewFacts, textOf, type EpgSelection } from './epgSelection';

interface Props {
  selection: EpgSelection;
  onClose(): void;
  onWatchFullscreen(): void;
}

export default function EpgPreviewPanel({ selection, onClose, onWatchFullscreen }: Props) {
  const [muted, setMuted] = useState(true);
  const url = textOf(selection.channel.stream_url);
  const live = useNativeLive(url === '' ? null : url, PREVIEW_RULES, muted ? 0 : 100);
  const covered = usePictureCover(live.view, url);

  // Every channel starts muted.
  useEffect(() => setMuted(true), [url]);

  const { channel, program } = selection;
  const facts = previewFacts(program, Date.now());
  const logo = textOf(channel.logo);
  const description = textOf(program.description);

  return (
    <aside className="epg-preview-panel">
      <div className="epg-preview-video-box">
        {/* The picture shows through this element. */}
        <div ref={live.ref} className="epg-preview-video" data-player-id={live.player?.playerId}>
          {covered && <div className="native-picture-cover" />}
        </div>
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
