import { useEffect, useRef, useState } from 'react';
import { Outlet, useNavigate } from 'react-router-dom';
import { isAndroid } from '../lib/bridge';
import { fetchUntriedGuides, guideAddresses } from '../pages/epg/guideLoading';
import { guideFetchLog } from '../stores/guideFetchLog';
import { useEpgStore } from '../stores/useEpgStore';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { usePlaylistStore } from '../stores/usePlaylistStore';
import AutoUpdate from '../updater/AutoUpdate';
import ExportToast from './ExportToast';
import Sidebar from './Sidebar';
import Splash from './Splash';
import { SPLASH_MINIMUM_MS, SplashTiming, splashFinished } from './splashTiming';
import TitleBar from './TitleBar';
import { useCategoryExport } from './useCategoryExport';

// Start-up failures of these two leave their lists as they were; nothing is shown for them.
const ignore = () => {};
const fetchEpg = (url: string) => useEpgStore.getState().fetchEpg(url);

export default function AppLayout() {
  const navigate = useNavigate();
  const playlists = usePlaylistStore((s) => s.playlists);
  const playlistsLoaded = usePlaylistStore((s) => s.playlistsLoaded);
  const [fading, setFading] = useState(false);
  const [gone, setGone] = useState(splashFinished);
  // The update check follows the start-up loads and the splash.
  const [loadsSent, setLoadsSent] = useState(false);
  const exportProgress = useCategoryExport();
  const timing = useRef<SplashTiming | null>(null);
  if (timing.current === null) {
    timing.current = new SplashTiming(Date.now(), isAndroid() ? 0 : SPLASH_MINIMUM_MS, {
      onFade: () => setFading(true),
      onGone: () => setGone(true),
    });
  }

  useEffect(() => {
    let mounted = true;
    const loads = [
      usePlaylistStore.getState().loadPlaylists(),
      useFavoritesStore.getState().loadFavorites().catch(ignore),
      useEpgStore.getState().loadSources().catch(ignore),
    ];
    setLoadsSent(true);
    // Then the guides, in the background, for the programme lines of Live TV.
    void Promise.allSettled(loads).then(() => {
      if (mounted) fetchUntriedGuides(guideAddresses(useEpgStore.getState().sources), guideFetchLog, fetchEpg);
    });
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    const t = timing.current;
    return () => t?.cancel();
  }, []);

  useEffect(() => {
    if (playlistsLoaded) timing.current?.playlistsLoaded();
  }, [playlistsLoaded]);

  const noPlaylists = playlistsLoaded && playlists.length === 0;
  useEffect(() => {
    if (noPlaylists) navigate('/login', { replace: true });
  }, [noPlaylists, navigate]);

  return (
    <div className="app-shell">
      {!gone && <Splash fading={fading} />}
      {!isAndroid() && <TitleBar />}
      {exportProgress !== null && <ExportToast progress={exportProgress} />}
      <div className="app-body">
        <Sidebar />
        <main className="content-area">
          <Outlet />
        </main>
      </div>
      {gone && loadsSent && <AutoUpdate />}
    </div>
  );
}
