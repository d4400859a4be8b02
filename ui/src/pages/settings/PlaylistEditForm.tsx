import { useState, type FormEvent } from 'react';
import { errorText } from '../../lib/bridge';
import type { Playlist } from '../../stores/types';
import { usePlaylistStore } from '../../stores/usePlaylistStore';

// Name, address and expiry of one playlist. A failed save shows its text and lets the user try
// again; the backend keeps the old name or address when the new one is blank.
export default function PlaylistEditForm({ playlist, onClose }: { playlist: Playlist; onClose(): void }) {
  const [name, setName] = useState(playlist.name);
  const [url, setUrl] = useState(playlist.url);
  const [expiry, setExpiry] = useState(playlist.expiry ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setSaving(true);
    setError(null);
    try {
      await usePlaylistStore.getState().updatePlaylist(playlist.id, name, url, expiry);
    } catch (err) {
      setError(errorText(err));
      setSaving(false);
      return;
    }
    onClose();
  }

  return (
    <form className="playlist-edit-form" onSubmit={(e) => void onSubmit(e)}>
      <label className="playlist-edit-row">
        <span className="playlist-edit-label">Name</span>
        <input className="form-input" placeholder="Playlist name" required value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="playlist-edit-row">
        <span className="playlist-edit-label">URL</span>
        <input className="form-input" placeholder="Playlist URL" required value={url} onChange={(e) => setUrl(e.target.value)} />
      </label>
      <label className="playlist-edit-row">
        <span className="playlist-edit-label">Expiry date</span>
        {/* A text in the stored form rather than the engine's date field: WebKitGTK's opens a
            calendar on a click that takes every key, and drops digits typed once it is closed. */}
        <input
          className="form-input playlist-expiry-input"
          type="text"
          inputMode="numeric"
          placeholder="No expiry"
          pattern="\d{4}-\d{2}-\d{2}"
          title="YYYY-MM-DD"
          maxLength={10}
          spellCheck={false}
          autoComplete="off"
          value={expiry}
          onChange={(e) => setExpiry(e.target.value)}
        />
      </label>
      {error !== null && <div className="form-error">{error}</div>}
      <div className="form-actions">
        <button type="button" className="form-btn cancel" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="form-btn submit" disabled={saving}>
          {saving ? 'Saving…' : 'Save'}
        </button>
      </div>
    </form>
  );
}
