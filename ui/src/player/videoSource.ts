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

export function setVideoSource(video: HTMLVideoElement, url: string): void {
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
