import { useState, type FormEvent } from 'react';
import { errorText } from '../../lib/bridge';
import { useEpgStore } from '../../stores/useEpgStore';

// A failed removal changes nothing on screen: the row stays.
const ignore = () => {};

// Guide sources: the add form (whose values live as long as the tab, so Cancel only hides them)
// and the list. Adding also downloads the guide; the form stays until both are done, and its
// button stays disabled meanwhile so one click adds one source.
export default function EpgSourceSettings() {
  const sources = useEpgStore((s) => s.sources);
  const [shown, setShown] = useState(false);
  const [name, setName] = useState('');
  const [url, setUrl] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await useEpgStore.getState().addSource(name, url);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      return;
    }
    setBusy(false);
    setName('');
    setUrl('');
    setShown(false);
  }

  return (
    <div className="epg-source-settings">
      {shown ? (
        <form className="add-form" onSubmit={(e) => void onSubmit(e)}>
          <div className="form-title">Add EPG Source (XMLTV)</div>
          <input className="form-input" name="name" placeholder="Name" required value={name} onChange={(e) => setName(e.target.value)} />
          <input className="form-input" name="url" placeholder="XMLTV URL" required value={url} onChange={(e) => setUrl(e.target.value)} />
          {error !== null && <div className="form-error">{error}</div>}
          <div className="form-actions">
            <button
              type="button"
              className="form-btn cancel"
              onClick={() => {
                setShown(false);
                setError(null);
              }}
            >
              Cancel
            </button>
            <button type="submit" className="form-btn submit" disabled={busy}>
              Add Source
            </button>
          </div>
        </form>
      ) : (
        <div className="add-buttons">
          <button type="button" className="add-btn" onClick={() => setShown(true)}>
            + Add EPG Source
          </button>
        </div>
      )}
      {sources.length === 0 ? (
        <div className="settings-empty">No EPG sources added.</div>
      ) : (
        <div className="playlist-list">
          {sources.map((s) => (
            <div key={s.id} className="playlist-item" data-id={s.id}>
              <div className="playlist-info">
                <div className="playlist-text">
                  <div className="playlist-name truncate">{s.name}</div>
                  <div className="playlist-url truncate">{s.url}</div>
                </div>
              </div>
              <div className="playlist-actions">
                <button type="button" className="pl-btn danger" onClick={() => useEpgStore.getState().removeSource(s.id).catch(ignore)}>
                  Remove
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
