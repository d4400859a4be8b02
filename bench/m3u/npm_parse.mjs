// Parses an M3U file with one of the npm reference parsers and serializes the result, the way a
// page-facing backend would hand it over. Prints one JSON line: {"parser","ms","entries","max_rss_kb"}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const [which, file] = process.argv.slice(2);
if (!which || !file) {
  console.error('usage: node npm_parse.mjs <m3u-parser-generator|iptv-playlist-parser> <file>');
  process.exit(2);
}

const t0 = process.hrtime.bigint();
const text = readFileSync(file, 'utf8');
let entries;
let json;
if (which === 'm3u-parser-generator') {
  const { M3uParser } = await import('m3u-parser-generator');
  const playlist = new M3uParser().parse(text);
  entries = playlist.medias.length;
  json = JSON.stringify(playlist.medias);
} else if (which === 'iptv-playlist-parser') {
  const parser = require('iptv-playlist-parser');
  const playlist = parser.parse(text);
  entries = playlist.items.length;
  json = JSON.stringify(playlist.items);
} else {
  console.error(`unknown parser ${which}`);
  process.exit(2);
}
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(JSON.stringify({ parser: which, ms, entries, json_bytes: json.length,
  max_rss_kb: process.resourceUsage().maxRSS }));
