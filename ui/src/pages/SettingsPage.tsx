import { useState } from 'react';
import AboutSettings from './settings/AboutSettings';
import type { AddMode } from './settings/AddPlaylistForms';
import EpgSourceSettings from './settings/EpgSourceSettings';
import IntegrationsSettings from './settings/IntegrationsSettings';
import PlaylistSettings from './settings/PlaylistSettings';

type Tab = 'playlists' | 'epg' | 'integrations' | 'about';

const TABS: { tab: Tab; label: string }[] = [
  { tab: 'playlists', label: 'Playlists' },
  { tab: 'epg', label: 'EPG Sources' },
  { tab: 'integrations', label: 'Integrations' },
  { tab: 'about', label: 'About' },
];

// Only the chosen tab's panel is mounted. The open add form is the page's, so it is still open
// after a visit to another tab (its typed values are not).
export default function SettingsPage() {
  const [tab, setTab] = useState<Tab>('playlists');
  const [addMode, setAddMode] = useState<AddMode | null>(null);

  return (
    <div className="settings-screen">
      <h1 className="screen-title">Settings</h1>
      <div className="settings-tabs" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.tab}
            type="button"
            role="tab"
            aria-selected={t.tab === tab}
            className={t.tab === tab ? 'settings-tab active' : 'settings-tab'}
            onClick={() => setTab(t.tab)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tab === 'playlists' && <PlaylistSettings addMode={addMode} setAddMode={setAddMode} />}
      {tab === 'epg' && <EpgSourceSettings />}
      {tab === 'integrations' && <IntegrationsSettings />}
      {tab === 'about' && <AboutSettings />}
    </div>
  );
}
