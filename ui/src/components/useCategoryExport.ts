// Ctrl+Shift+E (the key where E sits on a US layout) exports the loaded catalogue's genre rows as
// a CSV file. Returns the progress to show (null: no toast). Key presses themselves are not
// logged; the export logs one line when it starts.
import { useEffect, useRef, useState } from 'react';
import { exportCategoriesCsv } from '../lib/titles/categoryExport';
import { usePlaylistStore } from '../stores/usePlaylistStore';

export const TOAST_LINGER_MS = 1500;

export function isExportShortcut(e: Pick<KeyboardEvent, 'ctrlKey' | 'shiftKey' | 'code'>): boolean {
  return e.ctrlKey && e.shiftKey && e.code === 'KeyE';
}

export function useCategoryExport(): number | null {
  const [progress, setProgress] = useState<number | null>(null);
  const running = useRef(false);

  useEffect(() => {
    let alive = true;
    let hide: ReturnType<typeof setTimeout> | undefined;
    const report = (p: number) => {
      if (!alive) return;
      setProgress(p);
      if (p >= 100) {
        clearTimeout(hide);
        hide = setTimeout(() => {
          if (alive) setProgress(null);
        }, TOAST_LINGER_MS);
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (!isExportShortcut(e)) return;
      e.preventDefault();
      if (running.current) return;
      running.current = true;
      const { vods, series } = usePlaylistStore.getState();
      console.log('[export] starting — vods:', vods.length, 'series:', series.length);
      clearTimeout(hide);
      setProgress(0);
      exportCategoriesCsv(vods, series, report)
        .catch((err) => {
          console.error('[export] failed:', err);
          if (alive) setProgress(null);
        })
        .finally(() => {
          running.current = false;
        });
    };
    window.addEventListener('keydown', onKey);
    return () => {
      alive = false;
      clearTimeout(hide);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  return progress;
}
