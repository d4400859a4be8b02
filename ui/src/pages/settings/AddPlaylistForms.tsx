// The three add forms of the Playlists tab. Values are sent exactly as typed. A failed add is shown
// by the form that sent it, and a form opened later starts without it; the busy mark is the
// store's, so no second add starts while one runs.
import { Fragment, useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { errorText } from '../../lib/bridge';
import { usePlaylistStore } from '../../stores/usePlaylistStore';
import { showsHttpWarning } from './settingsText';

export type AddMode = 'xtream' | 'm3u' | 'stalker';

interface FormProps {
  onDone(): void;
}

interface FieldSpec {
  key: string;
  placeholder: string;
  password?: boolean;
  warning?: string;
}

interface AddFormProps extends FormProps {
  title: string;
  fields: FieldSpec[];
  submitLabel: string;
  busyLabel: string;
  submit(values: Record<string, string>): Promise<void>;
}

function AddForm({ title, fields, submitLabel, busyLabel, submit, onDone }: AddFormProps) {
  const busy = usePlaylistStore((s) => s.adding);
  const [error, setError] = useState<string | null>(null);
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(fields.map((f) => [f.key, ''])));
  // A form closed by Cancel while its add ran must not close the form opened after it.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  async function onSubmit(e: FormEvent) {
    e.preventDefault();
    setError(null);
    try {
      await submit(values);
    } catch (text) {
      if (mounted.current) setError(errorText(text));
      return;
    }
    if (mounted.current) onDone();
  }

  const rows: ReactNode[] = fields.map((f) => (
    <Fragment key={f.key}>
      <input
        className="form-input"
        name={f.key}
        type={f.password ? 'password' : 'text'}
        placeholder={f.placeholder}
        required
        value={values[f.key] ?? ''}
        onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
      />
      {f.warning && showsHttpWarning(values[f.key] ?? '') && <div className="form-http-warn">{f.warning}</div>}
    </Fragment>
  ));

  return (
    <form className="add-form" onSubmit={(e) => void onSubmit(e)}>
      <div className="form-title">{title}</div>
      {rows}
      {error !== null && <div className="form-error">{error}</div>}
      <div className="form-actions">
        <button type="button" className="form-btn cancel" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="form-btn submit" disabled={busy}>
          {busy ? busyLabel : submitLabel}
        </button>
      </div>
    </form>
  );
}

const store = () => usePlaylistStore.getState();

export function AddXtreamForm({ onDone }: FormProps) {
  return (
    <AddForm
      title="Add Xtream Codes Playlist"
      fields={[
        { key: 'name', placeholder: 'Name' },
        {
          key: 'url',
          placeholder: 'Server URL (http://...)',
          warning: 'Your credentials will be sent unencrypted over HTTP. Use HTTPS if your provider supports it.',
        },
        { key: 'username', placeholder: 'Username' },
        { key: 'password', placeholder: 'Password', password: true },
      ]}
      submitLabel="Add Playlist"
      busyLabel="Connecting…"
      submit={(v) => store().addXtream(v.name ?? '', v.url ?? '', v.username ?? '', v.password ?? '')}
      onDone={onDone}
    />
  );
}

export function AddM3uForm({ onDone }: FormProps) {
  return (
    <AddForm
      title="Add M3U Playlist"
      fields={[
        { key: 'name', placeholder: 'Name' },
        { key: 'url', placeholder: 'M3U URL or local file path' },
      ]}
      submitLabel="Add Playlist"
      busyLabel="Loading…"
      submit={(v) => store().addM3u(v.name ?? '', v.url ?? '')}
      onDone={onDone}
    />
  );
}

export function AddStalkerForm({ onDone }: FormProps) {
  return (
    <AddForm
      title="Add Stalker Portal"
      fields={[
        { key: 'name', placeholder: 'Name' },
        {
          key: 'url',
          placeholder: 'Portal URL (http://...)',
          warning: 'Your MAC address will be sent unencrypted over HTTP. Use HTTPS if your portal supports it.',
        },
        { key: 'mac', placeholder: 'MAC Address (00:1A:79:...)' },
      ]}
      submitLabel="Add Portal"
      busyLabel="Connecting…"
      submit={(v) => store().addStalker(v.name ?? '', v.url ?? '', v.mac ?? '')}
      onDone={onDone}
    />
  );
}

export function AddPlaylistForm({ mode, onDone }: { mode: AddMode; onDone(): void }) {
  if (mode === 'xtream') return <AddXtreamForm onDone={onDone} />;
  if (mode === 'm3u') return <AddM3uForm onDone={onDone} />;
  return <AddStalkerForm onDone={onDone} />;
}
