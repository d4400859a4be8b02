// The dark box between two channels of one native player.
//
// libmpv keeps drawing the last picture of the old channel until the new one has decoded its
// first frame, so without a cover the old channel would stand under the new channel's name. The
// page paints the box black from the change until the player reports a position for the new
// channel, as a video element whose source is cleared goes dark. A reload of the same channel
// (a stall) leaves its last picture in place.
import { useEffect, useState } from 'react';
import type { LiveView } from './nativeLive';

// A position is reported once the loaded stream has shown a picture.
export function hasPicture(view: LiveView): boolean {
  return view.position !== 0 && (view.status === 'starting' || view.status === 'playing');
}

// Whether the box must be dark: `key` names what is asked for now (a channel), `view` is the
// player's view for it.
export function usePictureCover(view: LiveView, key: string): boolean {
  const [shown, setShown] = useState<string | null>(null);
  const picture = hasPicture(view);
  useEffect(() => {
    if (picture) setShown(key);
  }, [picture, key]);
  return !picture && shown !== key;
}
