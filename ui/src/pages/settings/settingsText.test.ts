import { describe, expect, it } from 'vitest';
import { aboutTagline, formatExpiry, keyStatusLine, showsHttpWarning } from './settingsText';

const at = (iso: string) => Date.parse(iso);
// Node reads TZ again whenever it changes.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const utcDay = (iso: string) =>
  new Date(iso).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' });

describe('formatExpiry', () => {
  it.each([
    // expiry, now, text, expired
    ['2030-05-17', '2026-12-14T12:00:00Z', utcDay('2030-05-17T00:00:00Z'), false],
    ['2020-01-02', '2026-12-14T12:00:00Z', utcDay('2020-01-02T00:00:00Z'), true],
    // today counts as expired from midnight UTC on
    ['2026-12-14', '2026-12-14T00:00:00Z', utcDay('2026-12-14T00:00:00Z'), false],
    ['2026-12-14', '2026-12-14T00:00:00.001Z', utcDay('2026-12-14T00:00:00Z'), true],
    ['2026-12-14', '2026-12-13T23:59:59Z', utcDay('2026-12-14T00:00:00Z'), false],
    // texts that are no date stay as they are and never expire
    ['unlimited', '2026-12-14T12:00:00Z', 'unlimited', false],
    ['', '2026-12-14T12:00:00Z', '', false],
    ['2026-13-45', '2026-12-14T12:00:00Z', '2026-13-45', false],
    ['<b>2020-01-01</b>', '2026-12-14T12:00:00Z', '<b>2020-01-01</b>', false],
    ['2020-01-01'.padEnd(200, ' '), '2026-12-14T12:00:00Z', '2020-01-01'.padEnd(200, ' '), false],
  ])('%j at %s reads %j (expired %s)', (expiry, now, text, expired) => {
    expect(formatExpiry(expiry, at(now))).toEqual({ text, expired });
  });

  it('writes the stored day, not the day before, in a zone west of UTC', () => {
    const zone = env.TZ;
    env.TZ = 'America/Los_Angeles';
    try {
      expect(new Date(at('2031-03-01T00:00:00Z')).getDate()).toBe(28); // the zone is in force
      const { text } = formatExpiry('2031-03-01', at('2026-01-01T00:00:00Z'));
      expect(text).toMatch(/Mar/);
      expect(text).not.toMatch(/28|Feb/);
    } finally {
      if (zone === undefined) delete env.TZ;
      else env.TZ = zone;
    }
  });
});

describe('HTTP warning', () => {
  it.each([
    ['http://panel.example:8080', true],
    ['  HTTP://Panel.example', true],
    ['\thttp://x', true],
    ['https://panel.example', false],
    ['HTTPS://panel.example', false],
    ['panel.example', false],
    ['', false],
    ['ftp://http://x', false],
    ['http:/x', false],
  ])('%j warns: %s', (url, warns) => {
    expect(showsHttpWarning(url)).toBe(warns);
  });
});

describe('OMDb key status line', () => {
  it.each([
    // status, message, field, saved, line
    ['ok', '', 'abc', 'abc', { kind: 'ok', text: '✓ Key verified — OMDb active.' }],
    ['fail', 'Invalid API key!', 'abc', '', { kind: 'fail', text: '✗ Invalid API key!' }],
    ['fail', '', 'abc', '', { kind: 'fail', text: '✗ Key invalid or network error.' }],
    ['idle', '', 'abc', 'abc', { kind: 'ok', text: '✓ OMDb active — used when TMDB key is absent.' }],
    ['idle', '', '  abc ', 'abc', { kind: 'ok', text: '✓ OMDb active — used when TMDB key is absent.' }],
    ['idle', '', 'abd', 'abc', null],
    ['idle', '', '', '', null],
    ['idle', '', '   ', '', null],
    ['testing', '', 'abc', 'abc', null],
  ] as const)('%s %j field %j saved %j', (status, message, field, saved, line) => {
    expect(keyStatusLine(status, message, field, saved)).toEqual(line);
  });
});

describe('aboutTagline', () => {
  it.each([
    ['linux', 'IPTV & VOD streaming for Linux'],
    ['windows', 'IPTV & VOD streaming for Windows'],
    ['android', 'IPTV & VOD streaming for Android'],
    ['unknown', 'IPTV & VOD streaming'],
    ['', 'IPTV & VOD streaming'],
    ['toString', 'IPTV & VOD streaming'],
    ['<b>beos</b>', 'IPTV & VOD streaming'],
  ])('%s: %s', (platform, text) => {
    expect(aboutTagline(platform)).toBe(text);
  });
});
