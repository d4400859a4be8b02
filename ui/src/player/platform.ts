// The player commands and the volume ceilings, by platform. The desktop platforms ("windows" and
// "linux") have the native player and may raise the volume above the normal level.
import { invoke, isAndroid, isDesktop } from '../lib/bridge';

// The top of the player page's volume slider (100 = normal level).
export function maxVolume(): number {
  return isDesktop() ? 150 : 100;
}

// The top of the Live TV volume level (1 = the element's full volume).
export function volumeBoostMax(): number {
  return isDesktop() ? 1.5 : 1;
}

// Whether the page may try the native player at all.
export function hasNativePlayer(): boolean {
  return isDesktop() || isAndroid();
}

// Sends a player command: on Android through the mpv plugin, elsewhere by its plain name.
export function invokeMpv<T = null>(cmd: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>(isAndroid() ? `plugin:mpv|${cmd}` : cmd, args);
}

// The players' answer for an address that is no network stream (a local file, a generated or
// composed source): it will never play, and no other engine may be handed it either.
export const UNSUPPORTED_STREAM_ADDRESS = 'unsupported stream address';

export function isUnsupportedStreamAddress(e: unknown): boolean {
  return e === UNSUPPORTED_STREAM_ADDRESS;
}

// "player-" and seven base-36 characters, new for every player page.
export function newPlayerId(random: () => number = Math.random): string {
  let digits = '';
  while (digits.length < 7) digits += random().toString(36).slice(2);
  return `player-${digits.slice(0, 7)}`;
}
