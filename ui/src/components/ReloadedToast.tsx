import { useEffect, useState } from 'react';
import { RELOADED_SHOWN_MS, RELOADED_TEXT } from '../lib/reloadNotice';

// What tells that the user is at the window.
const PRESENCE_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

// Says, above everything (the start-up splash too), that the shell reloaded the page because it
// stopped responding. It stays until the user is at the window and then for a few seconds more:
// a user who was away still reads it, and a reload on a busy machine that takes long to draw
// does not use its time up unseen.
export default function ReloadedToast() {
  const [shown, setShown] = useState(true);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const present = () => {
      for (const type of PRESENCE_EVENTS) window.removeEventListener(type, present, true);
      timer = setTimeout(() => setShown(false), RELOADED_SHOWN_MS);
    };
    for (const type of PRESENCE_EVENTS) window.addEventListener(type, present, true);
    return () => {
      for (const type of PRESENCE_EVENTS) window.removeEventListener(type, present, true);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  if (!shown) return null;
  return (
    <div className="export-toast reload-toast" role="status">
      <span className="export-toast-label">{RELOADED_TEXT}</span>
    </div>
  );
}
