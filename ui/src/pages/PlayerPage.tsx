// "/player": plays the stream the navigation names, full-window. Without a stream address the
// user is sent home.
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import PlayerScreen from '../player/PlayerScreen';
import type { PlayerRouteState } from '../player/types';

export type { PlayerRouteState } from '../player/types';

export default function PlayerPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const state = (location.state ?? {}) as PlayerRouteState;
  const hasUrl = typeof state.url === 'string' && state.url !== '';
  useEffect(() => {
    if (!hasUrl) navigate('/');
  }, [hasUrl, navigate]);
  return hasUrl ? <PlayerScreen state={state} /> : null;
}
