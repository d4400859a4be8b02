// Which playback path a stream address takes in the player page's video element.

// ".ts" ending the address or standing right before "?", in any letter case.
const TRANSPORT = /\.ts(\?|$)/i;

// The address with its first ".ts" that ends it or stands before "?" turned into ".m3u8" (the
// query kept): many panels serve the same channel as HLS next to the transport stream.
export function transportAsPlaylist(url: string): string {
  return url.replace(TRANSPORT, (_m, q: string) => `.m3u8${q}`);
}

// The player page's HTML mode looks at the address before the first "?" only.
export type PageUrlKind = 'playlist' | 'transport' | 'direct' | 'mpegts' | 'other';

const DIRECT_DESKTOP = ['.mp4', '.mkv', '.avi', '.webm', '.mov', '.m4v', '.flv', '.wmv'];
const DIRECT_ANDROID = ['.mp4', '.webm', '.m4v', '.mov'];
const MPEGTS_ANDROID = ['.mkv', '.avi', '.flv', '.wmv'];

export function classifyPageUrl(url: string, android: boolean): PageUrlKind {
  const q = url.indexOf('?');
  const path = (q < 0 ? url : url.slice(0, q)).toLowerCase();
  if (path.endsWith('.m3u8')) return 'playlist';
  if (path.endsWith('.ts')) return 'transport';
  const ends = (list: string[]) => list.some((ext) => path.endsWith(ext));
  if (ends(android ? DIRECT_ANDROID : DIRECT_DESKTOP)) return 'direct';
  if (android && ends(MPEGTS_ANDROID)) return 'mpegts';
  return 'other';
}
