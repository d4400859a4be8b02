// What the settings tabs write for the stored values: a playlist's expiry line, the plain-HTTP
// warning under an address field, the OMDb key's status line, and the About card's tagline.

export interface ExpiryText {
  text: string;
  expired: boolean;
}

// Expiry texts come from the playlists file and may hold anything; a long one is no date.
const MAX_DATE_TEXT = 64;

// The stored expiry as the user reads it. A calendar day (YYYY-MM-DD) is midnight UTC of that
// day, and it is written in UTC as well, so every time zone shows the stored day. A text that is
// no date is shown unchanged and never counts as expired.
export function formatExpiry(expiry: string, now: number = Date.now()): ExpiryText {
  const at = expiry.length <= MAX_DATE_TEXT ? Date.parse(expiry) : Number.NaN;
  if (!Number.isFinite(at)) return { text: expiry, expired: false };
  const text = new Date(at).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' });
  return { text, expired: at < now };
}

// An address that would send credentials in the clear.
export function showsHttpWarning(url: string): boolean {
  return url.trim().toLowerCase().startsWith('http://');
}

export type KeyStatus = 'idle' | 'testing' | 'ok' | 'fail';

export interface KeyStatusLine {
  kind: 'ok' | 'fail';
  text: string;
}

// The one line under the OMDb key field, or null. Blanks never match a key that was never saved.
export function keyStatusLine(status: KeyStatus, message: string, field: string, savedKey: string): KeyStatusLine | null {
  if (status === 'ok') return { kind: 'ok', text: '✓ Key verified — OMDb active.' };
  if (status === 'fail') return { kind: 'fail', text: `✗ ${message || 'Key invalid or network error.'}` };
  if (status === 'idle' && field !== '' && savedKey !== '' && field.trim() === savedKey) {
    return { kind: 'ok', text: '✓ OMDb active — used when TMDB key is absent.' };
  }
  return null;
}

const PLATFORM_NAMES: ReadonlyMap<string, string> = new Map([
  ['linux', 'Linux'],
  ['windows', 'Windows'],
  ['android', 'Android'],
]);

// The About card's tagline names the platform the program runs on (the shell's platform name);
// one it does not know is left out rather than guessed.
export function aboutTagline(platform: string): string {
  const name = PLATFORM_NAMES.get(platform);
  return name ? `IPTV & VOD streaming for ${name}` : 'IPTV & VOD streaming';
}
