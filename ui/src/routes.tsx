import { Navigate, Route, Routes, useLocation } from 'react-router-dom';
import AppLayout from './components/AppLayout';
import EpgPage from './pages/EpgPage';
import HomePage from './pages/HomePage';
import LiveTvPage from './pages/LiveTvPage';
import LoginPage from './pages/LoginPage';
import MoviesPage from './pages/MoviesPage';
import MultiviewPage from './pages/MultiviewPage';
import MyListPage from './pages/MyListPage';
import PlayerPage from './pages/PlayerPage';
import SearchPage from './pages/SearchPage';
import SeriesPage from './pages/SeriesPage';
import SettingsPage from './pages/SettingsPage';

// Every navigation to /player gets a fresh player page, also from /player itself (next episode):
// the location key changes with each navigation even when the path stays the same.
export function PlayerRoute() {
  const location = useLocation();
  return <PlayerPage key={location.key} />;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<AppLayout />}>
        <Route index element={<HomePage />} />
        <Route path="live" element={<LiveTvPage />} />
        <Route path="vod" element={<MoviesPage />} />
        <Route path="series" element={<SeriesPage />} />
        <Route path="search" element={<SearchPage />} />
        <Route path="mylist" element={<MyListPage />} />
        <Route path="epg" element={<EpgPage />} />
        <Route path="multiview" element={<MultiviewPage />} />
        <Route path="settings" element={<SettingsPage />} />
      </Route>
      <Route path="/player" element={<PlayerRoute />} />
      <Route path="/login" element={<LoginPage />} />
      {/* An address no page has (a stale link, a reload at an old route) goes to the start page
          rather than an empty window without the sidebar and title bar. */}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
