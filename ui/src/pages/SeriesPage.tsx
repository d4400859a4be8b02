// Series: the active playlist's series. The rows and the detail view come with a later change;
// for now the page loads the list, which Search then finds.
import { useEffect } from 'react';
import { usePlaylistStore } from '../stores/usePlaylistStore';

export default function SeriesPage() {
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchSeries(activePlaylistId);
  }, [activePlaylistId]);
  return null;
}
