import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { errorText } from '../lib/bridge';
import type { PlaylistType } from '../stores/types';
import { usePlaylistStore } from '../stores/usePlaylistStore';
import { loginRequest, type LoginFields } from './loginForm';

const TABS: { type: PlaylistType; label: string; urlPlaceholder: string }[] = [
  { type: 'xtream', label: 'Xtream', urlPlaceholder: 'Server URL' },
  { type: 'm3u', label: 'M3U', urlPlaceholder: 'M3U URL' },
  { type: 'stalker', label: 'Stalker', urlPlaceholder: 'Portal URL' },
];

const EMPTY: LoginFields = { name: '', url: '', username: '', password: '', mac: '' };

export default function LoginPage() {
  const navigate = useNavigate();
  const busy = usePlaylistStore((s) => s.adding);
  const [type, setType] = useState<PlaylistType>('xtream');
  const [fields, setFields] = useState<LoginFields>(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const tab = TABS.find((t) => t.type === type) ?? TABS[0]!;

  const field = (key: keyof LoginFields, placeholder: string, inputType = 'text') => (
    <input
      className="login-input"
      type={inputType}
      placeholder={placeholder}
      value={fields[key]}
      onChange={(e) => setFields((f) => ({ ...f, [key]: e.target.value }))}
    />
  );

  async function connect() {
    setError(null);
    const request = loginRequest(type, fields);
    if ('error' in request) {
      setError(request.error);
      return;
    }
    const store = usePlaylistStore.getState();
    try {
      if (request.action === 'addXtream') await store.addXtream(...request.args);
      else if (request.action === 'addM3u') await store.addM3u(...request.args);
      else await store.addStalker(...request.args);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    navigate('/', { replace: true });
  }

  return (
    <div className="login-screen">
      <div className="login-card">
        <div className="login-logo">MORVELLANCE YUXE</div>
        <div className="login-subtitle">Add your playlist to get started</div>
        <div className="login-type-tabs">
          {TABS.map((t) => (
            <button
              key={t.type}
              type="button"
              className={t.type === type ? 'login-type-tab active' : 'login-type-tab'}
              onClick={() => {
                setType(t.type);
                setError(null);
              }}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="login-fields">
          {field('name', 'Playlist name (optional)')}
          {field('url', tab.urlPlaceholder)}
          {type === 'xtream' && field('username', 'Username')}
          {type === 'xtream' && field('password', 'Password', 'password')}
          {type === 'stalker' && field('mac', 'MAC Address')}
        </div>
        {error !== null && <div className="login-error">{error}</div>}
        <button type="button" className="login-connect-btn" disabled={busy} onClick={() => void connect()}>
          {busy ? 'Connecting...' : 'Connect'}
        </button>
      </div>
    </div>
  );
}
