import { useState } from 'react';
import { errorText } from '../../lib/bridge';
import type { Playlist } from '../../stores/types';
import { usePlaylistStore } from '../../stores/usePlaylistStore';
import { AddPlaylistForm, type AddMode } from './AddPlaylistForms';
import PlaylistEditForm from './PlaylistEditForm';
import { formatExpiry } from './settingsText';

// A failed removal changes nothing on screen: the row stays as it was. A failed expiry refresh
// keeps the row's expiry and says under it that the refresh failed.
const ignore = () => {};

interface Props {
  addMode: AddMode | null;
  setAddMode(mode: AddMode | null): void;
}

const ADD_BUTTONS: { mode: AddMode; label: string }[] = [
  { mode: 'xtream', label: '+ Xtream Codes' },
  { mode: 'm3u', label: '+ M3U / M3U8' },
  { mode: 'stalker', label: '+ Stalker Portal' },
];

function ExpiryLine({ expiry }: { expiry: string }) {
  const { text, expired } = formatExpiry(expiry);
  return (
    <div className={expired ? 'playlist-expiry expired' : 'playlist-expiry'}>
      {expired ? '⚠ Expired' : 'Expires'}: {text}
    </div>
  );
}

interface RowProps {
  playlist: Playlist;
  active: boolean;
  refreshing: boolean;
  refreshError: string | null;
  onEdit(): void;
  onRefresh(): void;
}

function PlaylistRow({ playlist: p, active, refreshing, refreshError, onEdit, onRefresh }: RowProps) {
  const store = usePlaylistStore.getState;
  return (
    <div className={active ? 'playlist-item active' : 'playlist-item'} data-id={p.id}>
      <div className="playlist-info">
        <span className="playlist-type-badge">{p.type}</span>
        <div className="playlist-text">
          <div className="playlist-name truncate">{p.name}</div>
          <div className="playlist-url truncate">{p.url}</div>
          {p.expiry ? <ExpiryLine expiry={p.expiry} /> : null}
          {refreshError !== null && <div className="form-error playlist-refresh-error">Expiry refresh failed: {refreshError}</div>}
        </div>
      </div>
      <div className="playlist-actions">
        {active ? (
          <span className="pl-active-badge">Active</span>
        ) : (
          <button type="button" className="pl-btn" onClick={() => store().setActivePlaylist(p.id)}>
            Set active
          </button>
        )}
        <button type="button" className="pl-btn" onClick={onEdit}>
          Edit
        </button>
        {p.type === 'xtream' && (
          <button type="button" className="pl-btn" disabled={refreshing} onClick={onRefresh}>
            {refreshing ? '…' : '↻ Expiry'}
          </button>
        )}
        <button type="button" className="pl-btn danger" onClick={() => store().removePlaylist(p.id).catch(ignore)}>
          Remove
        </button>
      </div>
    </div>
  );
}

export default function PlaylistSettings({ addMode, setAddMode }: Props) {
  const playlists = usePlaylistStore((s) => s.playlists);
  const activeId = usePlaylistStore((s) => s.activePlaylistId);
  const [editing, setEditing] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState<string | null>(null);
  const [refreshFailure, setRefreshFailure] = useState<{ id: string; error: string } | null>(null);

  // One marker for the whole list: the end of any refresh clears it.
  async function refresh(id: string) {
    setRefreshing(id);
    setRefreshFailure(null);
    try {
      await usePlaylistStore.getState().refreshPlaylistExpiry(id);
    } catch (e) {
      setRefreshFailure({ id, error: errorText(e) });
    }
    setRefreshing(null);
  }

  return (
    <div className="playlist-settings">
      {addMode === null ? (
        <div className="add-buttons">
          {ADD_BUTTONS.map((b) => (
            <button key={b.mode} type="button" className="add-btn" onClick={() => setAddMode(b.mode)}>
              {b.label}
            </button>
          ))}
        </div>
      ) : (
        <AddPlaylistForm mode={addMode} onDone={() => setAddMode(null)} />
      )}
      {playlists.length === 0 ? (
        <div className="settings-empty">No playlists added yet. Add one above to get started.</div>
      ) : (
        <div className="playlist-list">
          {playlists.map((p) =>
            editing === p.id ? (
              <div key={p.id} className={p.id === activeId ? 'playlist-item active' : 'playlist-item'} data-id={p.id}>
                <PlaylistEditForm playlist={p} onClose={() => setEditing((e) => (e === p.id ? null : e))} />
              </div>
            ) : (
              <PlaylistRow
                key={p.id}
                playlist={p}
                active={p.id === activeId}
                refreshing={refreshing === p.id}
                refreshError={refreshFailure?.id === p.id ? refreshFailure.error : null}
                onEdit={() => setEditing(p.id)}
                onRefresh={() => void refresh(p.id)}
              />
            ),
          )}
        </div>
      )}
    </div>
  );
}
