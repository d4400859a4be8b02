// WebKitGTK's media pipeline now and then loses a seek made while a stream's first frames are
// still being decoded (hls.js makes one at once, over the small gap before the first buffered
// frame): the element then stays "seeking" over buffered data, on its first picture, for ever,
// and hls.js waits for the seek to end. A seek that has not ended after a few seconds although
// its position is buffered is made again, a little further on, a few times at most.
//
//   const stop = watchStuckSeeks(video);
//   ...
//   stop();

export const STUCK_SEEK_MS = 3000;
export const STUCK_SEEK_RETRIES = 3;
// How far on a repeated seek lands: a seek to the very same position may be taken as no seek.
const STEP_SECONDS = 0.05;

type Media = Pick<HTMLMediaElement, 'seeking' | 'currentTime' | 'buffered' | 'addEventListener' | 'removeEventListener'>;

// The end of the buffered range holding the position, or null when it is not buffered.
function bufferedEnd(media: Media, at: number): number | null {
  const ranges = media.buffered;
  for (let i = 0; i < ranges.length; i += 1) {
    if (ranges.start(i) <= at && at < ranges.end(i)) return ranges.end(i);
  }
  return null;
}

export function watchStuckSeeks(media: Media): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let retries = 0;

  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const check = () => {
    timer = null;
    if (!media.seeking || retries >= STUCK_SEEK_RETRIES) return;
    const at = media.currentTime;
    const end = bufferedEnd(media, at);
    if (end === null) return; // waiting for data, not stuck
    retries += 1;
    const target = Math.min(at + STEP_SECONDS, (at + end) / 2);
    console.warn(`[player] a seek the web engine lost is made again, at ${target.toFixed(3)} s`);
    media.currentTime = target; // fires "seeking" again, which arms the next check
  };
  const onSeeking = () => {
    disarm();
    timer = setTimeout(check, STUCK_SEEK_MS);
  };
  const onSeeked = () => {
    disarm();
    retries = 0;
  };
  const onEmptied = () => {
    disarm();
    retries = 0;
  };
  media.addEventListener('seeking', onSeeking);
  media.addEventListener('seeked', onSeeked);
  media.addEventListener('emptied', onEmptied);
  return () => {
    disarm();
    media.removeEventListener('seeking', onSeeking);
    media.removeEventListener('seeked', onSeeked);
    media.removeEventListener('emptied', onEmptied);
  };
}
