// The layout's update check and the modal that offers a newer version. The layout mounts this once
// its splash is gone, so the check runs once per mounting of the layout, as soon as the version is
// known. Once the download is done while the modal is open, the installer starts at once.
import { useEffect, useRef, useState } from 'react';
import UpdateModal from './UpdateModal';
import { useUpdater } from './useUpdater';

export default function AutoUpdate() {
  const updater = useUpdater();
  const { version, updateState, latestVersion } = updater;
  const [open, setOpen] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (version === null || started.current) return;
    started.current = true;
    void updater.checkForUpdates();
  }, [version, updater]);

  useEffect(() => {
    if (updateState === 'update-available') setOpen(true);
  }, [updateState]);

  useEffect(() => {
    if (updateState === 'downloaded' && open) void updater.installUpdate();
    // Only the arrival in "downloaded" starts the installer, not a later redraw.
  }, [updateState]);

  if (!open || latestVersion === null) return null;
  return (
    <UpdateModal
      latestVersion={latestVersion}
      updateState={updateState}
      progress={updater.progress}
      downloadError={updater.downloadError}
      progressText={updater.formatProgress()}
      onUpdate={() => void updater.downloadUpdate()}
      onClose={() => {
        setOpen(false);
        updater.dismiss();
      }}
    />
  );
}
