import { describe, expect, it } from 'vitest';
import { generatedCatalogue } from './catalogueFixture';
import { MAX_TITLE_LENGTH, cleanTitle, cutYearsInParens, displayTitle, versionLabel } from './cleanTitle';

// The cleaning rules written as plain patterns, the way they read. Slow on long blank runs, so
// only fed normal titles; the module must give the same answers.
function referenceClean(name: string): string {
  let s = name;
  s = s.replace(/^\|[A-Z0-9]{2,6}\|\s*[-◈★\s]*/, '');
  s = s.replace(/^[A-Z]{2,3}\s*[-:]\s*/, '');
  s = s.replace(/^(4K|HD|FHD|UHD|SD|MULTI|HEVC|AVC|X265|X264|H264|H265|SDR|HDR|REMUX)\s+/i, '');
  s = s.replace(/\s*\(\d{4}[-–]?\d*\)/g, '');
  s = s.replace(/\s*\[[^\]]{1,10}\]/g, '');
  s = s.replace(/\s*[-–]?\s*(19|20)\d{2}\b.*$/, '');
  s = s.replace(/[-_](eng|fra|fre|spa|ger|deu|ita|por|rus|tur|ara|hin|mul|multi)$/i, '');
  s = s.replace(/[-_](4k|hd|fhd|uhd|sd)$/i, '');
  s = s.replace(/\s+multi$/i, '');
  s = s.replace(/\s+(HD|FHD|4K|UHD|SD|BluRay|WEB-DL|WEBRip|DVDRip|REMUX|HEVC|HDR|SDR)\b.*$/i, '');
  s = s.replace(/\s+([A-Z]{2,3})$/, (m, caps: string) =>
    ['II', 'III', 'IV', 'VI', 'VII', 'IX', 'XI', 'XII'].includes(caps) ? m : '',
  );
  return s.trim();
}

describe('cleanTitle', () => {
  it.each([
    ['|EN| ★ The Batman (2022) 4K', 'The Batman'],
    ['FR - Lupin [MULTI]', 'Lupin'],
    ['Rocky III', 'Rocky III'],
    ['Amélie FR', 'Amélie'],
    ['1917', ''],
    ['Blade Runner 2049', 'Blade Runner'],
    ['|NF| - Squid Game (2021-2024)', 'Squid Game'],
    ['EN: The Office (2005–)', 'The Office'],
    ['4K Dune', 'Dune'],
    ['hevc  Oppenheimer', 'Oppenheimer'],
    ['Dune [4K] [HDR10+]', 'Dune'],
    ['Dune [a very long tag]', 'Dune [a very long tag]'],
    ['Heat - 1995', 'Heat'],
    ['Heat – 1995 Directors Cut', 'Heat'],
    ['Room 20190', 'Room 20190'],
    ['Agent 2019x', 'Agent 2019x'],
    ['Top Gun-eng', 'Top Gun'],
    ['Top Gun_MULTI', 'Top Gun'],
    ['Top Gun-fhd', 'Top Gun'],
    ['Top Gun multi', 'Top Gun'],
    ['Top Gun MULTI', 'Top Gun'],
    ['Alien BluRay 1080p', 'Alien'],
    ['Alien web-dl x264', 'Alien'],
    ['Alien HDRip', 'Alien HDRip'],
    ['Alien HD', 'Alien'],
    ['Godfather II', 'Godfather II'],
    ['Godfather XII', 'Godfather XII'],
    ['Godfather XX', 'Godfather'],
    ['Fast X', 'Fast X'],
    ['  spaced  ', 'spaced'],
    ['|EN|', ''],
    ['', ''],
    ['Line\nbreak 2019\nafter', 'Line\nbreak 2019\nafter'],
    ['First 2019\nSecond 2020', 'First 2019\nSecond'],
    ['Name\n2019', 'Name'],
    ['Title HD\nrest', 'Title HD\nrest'],
  ])('%j -> %j', (name, expected) => {
    expect(cleanTitle(name)).toBe(expected);
    expect(referenceClean(name)).toBe(expected);
  });

  it('agrees with the written rules on a generated mix of decorated titles', () => {
    const heads = ['', '|EN| ', '|FR| ◈ ', 'DE - ', 'IT: ', '4K ', 'multi ', '|4K| ★★ ', 'TR-'];
    const bodies = ['The Batman', 'Amélie', 'Rocky II', '2001 A Space Odyssey', 'Se7en', 'Mr. Robot', 'Ocean’s Eleven', 'M*A*S*H'];
    const tails = ['', ' (2019)', ' (2019-2021)', ' [MULTI]', ' - 2019', ' 2049', '-eng', '_sd', ' MULTI', ' HD', ' WEBRip x265', ' FR', ' IV', ' (1999) [EN] 4K'];
    let n = 0;
    for (const h of heads) {
      for (const b of bodies) {
        for (const t of tails) {
          const name = h + b + t;
          expect(cleanTitle(name), name).toBe(referenceClean(name));
          n++;
        }
      }
    }
    expect(n).toBe(heads.length * bodies.length * tails.length);
  });

  it('cuts years in brackets as the written pattern does, on every mix of brackets, digits, dashes and blanks', () => {
    const alphabet = ['(', ')', '1', '9', '2', '0', '-', '–', ' ', '\u00a0', '\t', 'a'];
    let seed = 7;
    const next = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    const pieces = ['(1999)', '(2019-2021)', '(2019-)', '(2005–)', '(123)', '(12345)', ' (2001)', '  '];
    for (let k = 0; k < 20_000; k++) {
      let name = '';
      const len = Math.floor(next() * 16);
      for (let i = 0; i < len; i++) name += next() < 0.3 ? pieces[Math.floor(next() * pieces.length)] : alphabet[Math.floor(next() * alphabet.length)];
      expect(cutYearsInParens(name), JSON.stringify(name)).toBe(name.replace(/\s*\(\d{4}[-–]?\d*\)/g, ''));
    }
  });

  it.each([
    ['movie', 1],
    ['series', 2],
  ] as const)('agrees with the written rules on the names of a generated %s catalogue', (kind, seed) => {
    const names = generatedCatalogue(3_000, kind, seed).map((m) => m.name);
    names.push('Dune-fra', 'Dune_hd', 'Dune-x', 'Film-4k', 'Film_multi', 'a-sd', '-eng', 'Zmulti', 'Z multi', 'Z MULTI', 'Film HD', 'x AB', 'AB', ' AB', 'Rocky III');
    for (const name of names) expect(cleanTitle(name), name).toBe(referenceClean(name));
  });

  it.each([
    ['blank run without a year', `Movie${' '.repeat(390)}x`, `Movie${' '.repeat(390)}x`],
    ['blank run cut by the length bound', `Movie${' '.repeat(3000)}x 1999`, 'Movie'],
    ['blank run then dash then year', `Movie${' '.repeat(2000)}-${' '.repeat(100)}1999`, 'Movie'],
    ['blank run ending in a number', `${' '.repeat(390)}12`, '12'],
    ['blank runs between words', `a${' \t'.repeat(150)}b${' '.repeat(90)}(1999`, `a${' \t'.repeat(150)}b${' '.repeat(90)}(`],
    ['dash runs', `${'-'.repeat(5000)}`, '-'.repeat(MAX_TITLE_LENGTH)],
    ['many parens', '((((('.repeat(2000), '((((('.repeat(MAX_TITLE_LENGTH / 5)],
  ])('hostile name: %s', (_label, name, expected) => {
    expect(cleanTitle(name)).toBe(expected);
  });

  it('looks only at the first MAX_TITLE_LENGTH characters', () => {
    const long = `A${'b'.repeat(MAX_TITLE_LENGTH * 3)}`;
    expect(cleanTitle(long).length).toBe(MAX_TITLE_LENGTH);
  });

  it.each([
    ['1917', '1917'],
    ['|EN| Dune', 'Dune'],
    ['  ', '  '],
  ])('display title of %j is %j', (name, expected) => {
    expect(displayTitle(name)).toBe(expected);
  });
});

describe('versionLabel', () => {
  it.each([
    ['|EN| Dune HD', 'EN HD'],
    ['Dune', 'Default'],
    ['|FRA| Dune', 'FRA'],
    ['|FRENCH| Dune', 'Default'],
    ['DE - Dune FHD', 'DE FHD'],
    ['DE: Dune', 'DE'],
    ['Dune UHD', '4K'],
    ['Dune 4k', '4K'],
    ['Dune hd', 'HD'],
    ['Dune.SD.rip', 'SD'],
    ['Dune HDR', 'Default'],
    ['Dune FHD HD', 'FHD'],
    ['|EN| Dune 4K HD', 'EN 4K'],
    ['de - Dune', 'Default'],
  ])('%j -> %j', (name, expected) => {
    expect(versionLabel(name)).toBe(expected);
  });
});
