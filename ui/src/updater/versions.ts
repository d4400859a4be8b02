// Version comparison, the installer's file name and the download's progress text.

// Negative when a is older than b, 0 when equal, positive when newer. Both texts are dotted
// numbers; a missing part or one that is no number counts as 0 ("1.0.0-beta" equals "1.0.0").
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  const part = (parts: string[], i: number) => {
    const n = Number(parts[i]);
    return Number.isFinite(n) ? n : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = part(pa, i) - part(pb, i);
    if (d !== 0) return d;
  }
  return 0;
}

// The name the installer is saved under in the temporary folder.
export function installerFileName(latestVersion: string | null, platform: string): string {
  const v = latestVersion ?? 'update';
  return platform === 'windows' ? `Morvellance-${v}-Setup.exe` : `Morvellance-${v}.AppImage`;
}

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}

const MB = 1_048_576;
const mb = (bytes: number) => (bytes / MB).toFixed(1);

export function formatProgress({ downloaded, total }: DownloadProgress): string {
  if (total !== null) return `${mb(downloaded)} / ${mb(total)} MB`;
  if (downloaded > 0) return `${mb(downloaded)} MB`;
  return '';
}

// The width of the progress fill in per cent, with one decimal ("50.0%"); null while the total is
// unknown (the bar then sweeps instead).
export function progressWidth({ downloaded, total }: DownloadProgress): string | null {
  if (total === null) return null;
  const share = total > 0 ? Math.min(100, (downloaded / total) * 100) : 100;
  return `${share.toFixed(1)}%`;
}
