// WebKitGTK's media pipeline now and then never ends a seek made while a stream's first frames
// are still being decoded (hls.js makes one at once, over the small gap before the first buffered
// frame): the element then stays "seeking" over buffered data, on its first picture, and hls.js
// waits for the seek to end. Neither seeking again nor a new media source on the same element
// helps (the first can block the web process inside the engine, the second has its appends
// refused); a fresh element does, as when the user closes the player and opens it again.
// onStuck is told once when a seek has not ended after a few seconds although its position is
// buffered; the page then starts the stream again on a fresh element.
//
//   const stop = watchStuckSeek(video, () => setGeneration((g) => g + 1));
//   ...
//   stop();

export const STUCK_SEEK_MS = 5000;
// How many fresh elements a page tries in a row for one stream before it leaves it as it is.
export const STUCK_SEEK_FRESH_ELEMENTS = 2;

type Media = Pick<HTMLMediaElement, 'seeking' | 'currentTime' | 'buffered' | 'addEventListener' | 'removeEventListener'>;

function isBuffered(media: Media, at: number): boolean {
  const ranges = media.buffered;
  for (let i = 0; i < ranges.length; i += 1) {
    if (ranges.start(i) <= at && at < ranges.end(i)) return true;
  }
  return false;
}

export function watchStuckSeek(media: Media, onStuck: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;

  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const stop = () => {
    done = true;
    disarm();
    media.removeEventListener('seeking', onSeeking);
    media.removeEventListener('seeked', disarm);
    media.removeEventListener('emptied', disarm);
  };
  const check = () => {
    timer = null;
    if (done || !media.seeking) return;
    const at = media.currentTime;
    if (!isBuffered(media, at)) return; // waiting for data, not stuck
    console.warn(`[player] a seek to ${at.toFixed(3)} s over buffered data did not end; the stream starts again on a fresh element`);
    stop();
    onStuck();
  };
  function onSeeking() {
    disarm();
    timer = setTimeout(check, STUCK_SEEK_MS);
  }
  media.addEventListener('seeking', onSeeking);
  media.addEventListener('seeked', disarm);
  media.addEventListener('emptied', disarm);
  return stop;
}

// A page's fresh elements for one stream: at most STUCK_SEEK_FRESH_ELEMENTS in a row, counted
// again once the stream has played or another stream starts.
export class FreshElementBudget {
  private used = 0;
  private key: string | null = null;

  take(streamKey: string): boolean {
    if (streamKey !== this.key) {
      this.key = streamKey;
      this.used = 0;
    }
    if (this.used >= STUCK_SEEK_FRESH_ELEMENTS) return false;
    this.used += 1;
    return true;
  }

  played(): void {
    this.used = 0;
  }
}
