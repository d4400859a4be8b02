// One cell of the Multiview grid: the panel's video with its title, reconnect badge and edit
// button, or the "+" of an empty panel.
import { memo, useCallback } from 'react';
import type { MultiviewPanel } from './layouts';

interface Props {
  panel: MultiviewPanel;
  focused: boolean;
  targeted: boolean;
  bindVideo(id: number, video: HTMLVideoElement | null): void;
  onFocus(id: number): void;
  onEdit(id: number): void;
}

export default memo(function MultiviewCell({ panel, focused, targeted, bindVideo, onFocus, onEdit }: Props) {
  const { id } = panel;
  const setVideo = useCallback(
    (video: HTMLVideoElement | null) => {
      // Muted from the start: only the focus cell is released once it plays.
      if (video) {
        video.defaultMuted = true;
        video.muted = true;
      }
      bindVideo(id, video);
    },
    [id, bindVideo],
  );
  const className = `mv-cell${focused ? ' active' : ''}${targeted ? ' targeted' : ''}`;

  if (panel.url === '') {
    return (
      <div className={className} data-panel={id}>
        <button type="button" className="mv-empty" onClick={() => onEdit(id)}>
          <span className="mv-empty-plus">+</span>
          <span>Panel {id + 1}</span>
        </button>
      </div>
    );
  }
  return (
    <div className={className} data-panel={id} onClick={() => onFocus(id)}>
      <video ref={setVideo} className="mv-video" autoPlay playsInline muted />
      {panel.title !== '' && <div className="mv-cell-label truncate">{panel.title}</div>}
      {panel.reconnecting && (
        <div className="mv-reconnect-badge">
          <span className="mv-spinner" />
          Reconnecting…
        </div>
      )}
      <button
        type="button"
        className="mv-cell-edit"
        title="Change channel"
        onClick={(e) => {
          e.stopPropagation();
          onEdit(id);
        }}
      >
        ✎
      </button>
    </div>
  );
});
