// The update flow for one component: its own UpdateFlow, fed with the download's progress events
// while the component is mounted.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { listen, platformName, type UnlistenFn } from '../lib/bridge';
import { UpdateFlow, type UpdaterSnapshot } from './updateFlow';
import { formatProgress } from './versions';

export const PROGRESS_EVENT = 'update-download-progress';

export interface Updater extends UpdaterSnapshot {
  checkForUpdates(): Promise<void>;
  downloadUpdate(): Promise<void>;
  installUpdate(): Promise<void>;
  dismiss(): void;
  formatProgress(): string;
}

export function useUpdater(): Updater {
  const flow = useRef<UpdateFlow | null>(null);
  if (flow.current === null) flow.current = new UpdateFlow({ platform: platformName() });
  const f = flow.current;
  const snap = useSyncExternalStore(f.subscribe, f.snapshot);

  useEffect(() => {
    void f.loadVersion();
    let unlisten: UnlistenFn | null = null;
    let gone = false;
    listen(PROGRESS_EVENT, (e) => f.onProgress(e.payload))
      .then((u) => {
        if (gone) void u().catch(() => {});
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => {});
    };
  }, [f]);

  return {
    ...snap,
    checkForUpdates: () => f.checkForUpdates(),
    downloadUpdate: () => f.downloadUpdate(),
    installUpdate: () => f.installUpdate(),
    dismiss: f.dismiss,
    formatProgress: () => formatProgress(snap.progress),
  };
}
