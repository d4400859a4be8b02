import { usePlaylistStore } from '../stores/usePlaylistStore';

// Switches the active playlist (memory only). Nothing to choose with one playlist or none.
export default function PlaylistPicker() {
  const playlists = usePlaylistStore((s) => s.playlists);
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const setActivePlaylist = usePlaylistStore((s) => s.setActivePlaylist);
  if (playlists.length <= 1) return null;
  return (
    <select
      className="playlist-picker styled-select"
      value={activePlaylistId ?? ''}
      onChange={(e) => setActivePlaylist(e.target.value)}
    >
      {playlists.map((p) => (
        <option key={p.id} value={p.id}>
          {p.name}
        </option>
      ))}
    </select>
  );
}
