import { useEffect, useState } from 'react';
import { errorText, invoke, openExternal } from '../../lib/bridge';
import { OMDB_KEY_NAME, OMDB_KEY_PAGE_URL } from './links';
import { keyStatusLine, type KeyStatus } from './settingsText';

// A key found in the page's local storage under OMDB_KEY_NAME: shown when the credential store
// has none; never written there.
function legacyStoredKey(): string {
  try {
    return globalThis.localStorage?.getItem(OMDB_KEY_NAME) ?? '';
  } catch {
    return '';
  }
}

const keyPageHost = new URL(OMDB_KEY_PAGE_URL).host;

// The OMDb card: the key lives in the OS credential store. Save & Test stores a key only after a
// lookup with it worked, and reports a store that refused it.
export default function IntegrationsSettings() {
  const [key, setKey] = useState('');
  const [savedKey, setSavedKey] = useState('');
  const [status, setStatus] = useState<KeyStatus>('idle');
  const [message, setMessage] = useState('');

  useEffect(() => {
    let current = true;
    invoke<string | null>('get_credential', { key: OMDB_KEY_NAME })
      .catch(() => null)
      .then((stored) => {
        if (!current) return;
        const value = typeof stored === 'string' && stored !== '' ? stored : legacyStoredKey();
        setKey(value);
        setSavedKey(value);
      });
    return () => {
      current = false;
    };
  }, []);

  async function saveAndTest() {
    const candidate = key.trim();
    if (candidate === '') return;
    setStatus('testing');
    setMessage('');
    try {
      await invoke('fetch_omdb', { title: 'Inception', year: '2010', apiKey: candidate });
    } catch (e) {
      setStatus('fail');
      setMessage(errorText(e));
      return;
    }
    try {
      await invoke<null>('store_credential', { key: OMDB_KEY_NAME, value: candidate });
    } catch (e) {
      setStatus('fail');
      setMessage(errorText(e));
      return;
    }
    setSavedKey(candidate);
    setStatus('ok');
  }

  const line = keyStatusLine(status, message, key, savedKey);
  const testing = status === 'testing';
  return (
    <div className="integration-card">
      <div className="integration-title">
        OMDb — IMDb Ratings &amp; Awards <span className="integration-badge secondary">Optional</span>
      </div>
      <div className="integration-desc">
        IMDb ratings, awards and box office. Supplements the built-in TMDB metadata. Free tier: 1,000 requests/day. Get a key at{' '}
        <a
          className="integration-link"
          href={OMDB_KEY_PAGE_URL}
          target="_blank"
          rel="noreferrer"
          onClick={(e) => {
            e.preventDefault();
            openExternal(OMDB_KEY_PAGE_URL).catch(() => {});
          }}
        >
          {keyPageHost}
        </a>
        .
      </div>
      <div className="integration-row">
        <input
          className="integration-input"
          placeholder="Your OMDb API key (e.g. a1b2c3d4)"
          value={key}
          onChange={(e) => {
            setKey(e.target.value);
            setStatus('idle');
          }}
        />
        <button type="button" className="form-btn submit" disabled={key.trim() === '' || testing} onClick={() => void saveAndTest()}>
          {testing ? 'Testing…' : status === 'ok' ? '✓ Saved' : 'Save & Test'}
        </button>
      </div>
      {line && <div className={`integration-status ${line.kind}`}>{line.text}</div>}
    </div>
  );
}
