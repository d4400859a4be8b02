// Emptying a video element. Setting src="" makes the browser try the page's own address and fire
// "error", which a player listening for errors would take for a failed stream and reconnect, for
// ever. Removing the attribute and loading leaves the element empty without an error; players
// ignore element errors while no source is set.
export function clearVideoSource(video: HTMLVideoElement): void {
  if (!video.hasAttribute('src') && video.srcObject === null) return;
  video.removeAttribute('src');
  video.srcObject = null;
  video.load();
}

export function hasVideoSource(video: HTMLVideoElement): boolean {
  return (video.getAttribute('src') ?? '') !== '' || video.srcObject !== null;
}

// The local proxy answers only requests that carry the page's Origin. hls.js and mpegts.js
// request in CORS mode and send it; a media element sends it only when it fetches in CORS mode,
// so an element given a proxy address is set to crossorigin="anonymous" (the proxy's answers
// allow any origin). Other addresses are fetched without CORS mode: their hosts send no CORS headers.
const PROXY_ADDRESS = /^http:\/\/127\.0\.0\.1:\d{1,5}\/proxy\?/;

export function isProxyAddress(url: string): boolean {
  return PROXY_ADDRESS.test(url);
}

type SourceTarget = Pick<HTMLVideoElement, 'src' | 'crossOrigin' | 'removeAttribute'>;

export function setVideoSource(video: SourceTarget, url: string): void {
  if (isProxyAddress(url)) video.crossOrigin = 'anonymous';
  else video.removeAttribute('crossorigin');
  video.src = url;
}

// Mutes the element, asks it to play (a refusal changes nothing) and calls then() on its first
// "playing" event. Answers a function that forgets the listener.
export function playMutedUntilPlaying(video: HTMLVideoElement, then?: () => void): () => void {
  video.muted = true;
  const onPlaying = () => then?.();
  if (then) video.addEventListener('playing', onPlaying, { once: true });
  video.play()?.catch(() => {});
  return () => video.removeEventListener('playing', onPlaying);
}
