// One run of the update flow: check the version document, download the installer (its progress
// comes in from outside through onProgress) and start it. Each user (the layout's automatic check,
// the About tab) owns its own flow; nothing is shared or kept.
//
// A command's answer is applied to the state current when it arrives; the guards below only keep
// a second check or a second download from starting while one runs.
import { appVersion, errorText, invoke } from '../lib/bridge';
import { FALLBACK_INSTALLER_URL, NO_INSTALLER_ADDRESS } from './updateSettings';
import { compareVersions, installerFileName, type DownloadProgress } from './versions';

export type UpdateState =
  | 'idle'
  | 'checking'
  | 'up-to-date'
  | 'update-available'
  | 'downloading'
  | 'downloaded'
  | 'download-error'
  | 'error';

export interface UpdaterSnapshot {
  updateState: UpdateState;
  version: string | null;
  latestVersion: string | null;
  progress: DownloadProgress;
  downloadError: string | null;
}

export interface UpdateFlowOptions {
  platform: string;
  fallbackUrl?: string;
}

const INITIAL: UpdaterSnapshot = {
  updateState: 'idle',
  version: null,
  latestVersion: null,
  progress: { downloaded: 0, total: null },
  downloadError: null,
};

function entryOf(doc: unknown): { version: string; url: string } {
  const entry = doc && typeof doc === 'object' ? (doc as Record<string, unknown>).desktop : undefined;
  if (!entry || typeof entry !== 'object') throw new Error('the version document has no desktop entry');
  const { version, url } = entry as Record<string, unknown>;
  return { version: typeof version === 'string' ? version : '', url: typeof url === 'string' ? url : '' };
}

export class UpdateFlow {
  private state: UpdaterSnapshot = INITIAL;
  private entryUrl = '';
  private savedPath: string | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly platform: string;
  private readonly fallbackUrl: string;

  constructor(options: UpdateFlowOptions) {
    this.platform = options.platform;
    this.fallbackUrl = options.fallbackUrl ?? FALLBACK_INSTALLER_URL;
  }

  snapshot = (): UpdaterSnapshot => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<UpdaterSnapshot>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  // This program's version, read once; it stays null when the shell cannot tell it.
  async loadVersion(): Promise<void> {
    try {
      const version = await appVersion();
      if (typeof version === 'string') this.set({ version });
    } catch {
      // No version: no check can run.
    }
  }

  async checkForUpdates(): Promise<void> {
    const { version, updateState } = this.state;
    if (version === null || updateState === 'checking') return;
    this.set({ updateState: 'checking', downloadError: null });
    try {
      const entry = entryOf(await invoke('fetch_version_info'));
      this.entryUrl = entry.url;
      const newer = compareVersions(version, entry.version) < 0;
      this.set({ latestVersion: entry.version, updateState: newer ? 'update-available' : 'up-to-date' });
    } catch {
      this.set({ updateState: 'error' });
    }
  }

  async downloadUpdate(): Promise<void> {
    if (this.state.updateState === 'downloading') return;
    this.set({ updateState: 'downloading', downloadError: null, progress: { downloaded: 0, total: null } });
    const url = this.entryUrl || this.fallbackUrl;
    if (url === '') {
      this.set({ updateState: 'download-error', downloadError: NO_INSTALLER_ADDRESS });
      return;
    }
    try {
      const filename = installerFileName(this.state.latestVersion, this.platform);
      const path = await invoke<string>('download_update', { url, filename });
      this.savedPath = path;
      this.set({ updateState: 'downloaded' });
    } catch (e) {
      this.set({ updateState: 'download-error', downloadError: errorText(e) });
    }
  }

  async installUpdate(): Promise<void> {
    const path = this.savedPath;
    if (path === null) return;
    this.set({ downloadError: null });
    try {
      await invoke<null>('install_update', { path });
    } catch (e) {
      this.set({ updateState: 'download-error', downloadError: errorText(e) });
    }
  }

  dismiss = (): void => {
    this.set({ updateState: 'idle', downloadError: null });
  };

  onProgress = (payload: unknown): void => {
    if (!payload || typeof payload !== 'object') return;
    const { downloaded, total } = payload as Record<string, unknown>;
    if (typeof downloaded !== 'number') return;
    this.set({ progress: { downloaded, total: typeof total === 'number' ? total : null } });
  };
}
