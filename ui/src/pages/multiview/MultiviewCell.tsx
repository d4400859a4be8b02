// One cell of the Multiview grid: the panel's channel on a native player under the page, with its
// title, reconnect badge and edit button drawn above it, or the "+" of an empty panel. Only the
// focus cell is heard.
import { memo } from 'react';
import { CELL_RULES } from '../../player/nativeLive';
import { usePictureCover } from '../../player/pictureCover';
import { useNativeLive } from '../../player/useNativeLive';
import type { MultiviewPanel } from './layouts';

interface Props {
  panel: MultiviewPanel;
  focused: boolean;
  targeted: boolean;
  // Changes with every assignment of the panel: the same channel chosen again starts again.
  startKey: number;
  onFocus(id: number): void;
  onEdit(id: number): void;
}

export default memo(function MultiviewCell({ panel, focused, targeted, startKey, onFocus, onEdit }: Props) {
  const { id } = panel;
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
      <CellPicture url={panel.url} heard={focused} startKey={startKey} />
      {panel.title !== '' && <div className="mv-cell-label truncate">{panel.title}</div>}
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

function CellPicture({ url, heard, startKey }: { url: string; heard: boolean; startKey: number }) {
  const live = useNativeLive(url, CELL_RULES, heard ? 100 : 0, startKey);
  const covered = usePictureCover(live.view, `${url}\n${startKey}`);
  return (
    <>
      {/* The picture shows through this element. */}
      <div ref={live.ref} className="mv-video" data-player-id={live.player?.playerId}>
        {covered && <div className="native-picture-cover" />}
      </div>
      {live.view.status === 'reconnecting' && (
        <div className="mv-reconnect-badge">
          <span className="mv-spinner" />
          Reconnecting…
        </div>
      )}
    </>
  );
}
