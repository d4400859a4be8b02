// Display titles and version labels from provider names.
//
// Provider names carry language tags, quality words, years and bracketed tags around the title.
// Names are hostile text: the functions look at no more than MAX_TITLE_LENGTH characters, and
// every pattern here runs in time linear in the name. Patterns that would start a blank run at
// every one of its characters carry a (?<!\s) guard: the leftmost match of such a pattern always
// starts where its blank run starts, so the guard changes no result and only skips the hopeless
// starts. The year cut, the years in brackets and the quality-word cut are scanned by hand.

export const MAX_TITLE_LENGTH = 400;

// The part of a name the title functions look at.
export function boundedName(name: unknown): string {
  const s = typeof name === 'string' ? name : name == null ? '' : String(name);
  return s.length > MAX_TITLE_LENGTH ? s.slice(0, MAX_TITLE_LENGTH) : s;
}

// White space as the page's regular expressions define \s.
export function isSpace(c: number): boolean {
  return (
    c === 0x20 ||
    (c >= 0x09 && c <= 0x0d) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// Letters, digits and underscore of ASCII: the characters \b separates from all others.
export function isWordChar(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || c === 0x5f;
}

function isDigit(c: number): boolean {
  return c >= 0x30 && c <= 0x39;
}

function isLineTerminator(c: number): boolean {
  return c === 0x0a || c === 0x0d || c === 0x2028 || c === 0x2029;
}

function isDash(c: number): boolean {
  return c === 0x2d || c === 0x2013; // "-" or "–"
}

// Index just after the last line terminator (0 when there is none): ".*$" can only run to the end
// of the text from a place at or after it.
function lastLineStart(s: string): number {
  if (!LINE_TERMINATOR.test(s)) return 0;
  for (let i = s.length - 1; i >= 0; i--) if (isLineTerminator(s.charCodeAt(i))) return i + 1;
  return 0;
}

const LINE_TERMINATOR = /[\n\r\u2028\u2029]/;

// Cuts from the first year (with an optional dash and the blanks before it) to the end.
function cutFromYear(s: string): string {
  YEAR.lastIndex = lastLineStart(s);
  const found = YEAR.exec(s);
  if (found) {
    const p = found.index;
    let start = p;
    while (start > 0 && isSpace(s.charCodeAt(start - 1))) start--;
    if (start > 0 && isDash(s.charCodeAt(start - 1))) {
      start--;
      while (start > 0 && isSpace(s.charCodeAt(start - 1))) start--;
    }
    return s.slice(0, start);
  }
  return s;
}

// The first year of the 1900s or 2000s that ends at a word boundary: found by the engine, which
// runs a plain pattern far faster than a loop over the name's characters.
const YEAR = /(?:19|20)\d\d(?![0-9A-Za-z_])/g;

// The end of "(1999)", "(2019-2021)" or "(2019-)" when one opens at p; -1 when none does.
function parenYearsEnd(s: string, p: number): number {
  let q = p + 1;
  for (const stop = q + 4; q < stop; q++) if (!isDigit(s.charCodeAt(q))) return -1;
  if (isDash(s.charCodeAt(q))) q++;
  while (isDigit(s.charCodeAt(q))) q++;
  return s.charCodeAt(q) === 0x29 ? q + 1 : -1; // ")"
}

// Cuts every year in brackets with the blanks before it. Scanned by hand: the page's regular
// expression engine runs a pattern that looks behind a place several times slower, and most
// names carry such a year.
export function cutYearsInParens(s: string): string {
  let out = '';
  let from = 0;
  for (let p = s.indexOf('('); p !== -1; p = s.indexOf('(', p + 1)) {
    const end = parenYearsEnd(s, p);
    if (end === -1) continue;
    let start = p;
    while (start > from && isSpace(s.charCodeAt(start - 1))) start--;
    out += s.slice(from, start);
    from = end;
    p = end - 1;
  }
  return from === 0 ? s : out + s.slice(from);
}

const QUALITY_WORDS = ['HD', 'FHD', '4K', 'UHD', 'SD', 'BLURAY', 'WEB-DL', 'WEBRIP', 'DVDRIP', 'REMUX', 'HEVC', 'HDR', 'SDR'];

// Cuts from the first quality or source word that follows a blank, with its blanks, to the end.
function cutFromQualityWord(s: string): string {
  QUALITY_WORD.lastIndex = Math.max(0, lastLineStart(s) - 1);
  const found = QUALITY_WORD.exec(s);
  if (!found) return s;
  let start = found.index;
  while (start > 0 && isSpace(s.charCodeAt(start - 1))) start--;
  return s.slice(0, start);
}

// A blank and a quality or source word ending at a word boundary, the words tried in the order of
// QUALITY_WORDS; letters in either case, ASCII ones only (a pattern without the u flag never
// takes a non-ASCII letter for an ASCII one).
const QUALITY_WORD = new RegExp(`\\s(?:${QUALITY_WORDS.join('|')})(?![0-9A-Za-z_])`, 'gi');

const LEADING_TAG = /^\|[A-Z0-9]{2,6}\|\s*[-◈★\s]*/;
const LEADING_CODE = /^[A-Z]{2,3}\s*[-:]\s*/;
const LEADING_QUALITY = /^(4K|HD|FHD|UHD|SD|MULTI|HEVC|AVC|X265|X264|H264|H265|SDR|HDR|REMUX)\s+/i;
const SHORT_BRACKET_TAGS = /(?<!\s)\s*\[[^\]]{1,10}\]/g;
const LANGUAGE_SUFFIX = /[-_](eng|fra|fre|spa|ger|deu|ita|por|rus|tur|ara|hin|mul|multi)$/i;
const QUALITY_SUFFIX = /[-_](4k|hd|fhd|uhd|sd)$/i;
const MULTI_SUFFIX = /(?<!\s)\s+multi$/i;
const FINAL_CAPITALS = /(?<!\s)\s+([A-Z]{2,3})$/;
const ROMAN_NUMERALS = new Set(['II', 'III', 'IV', 'VI', 'VII', 'IX', 'XI', 'XII']);

// The display title of a provider name; may be empty (callers then show the name itself).
export function cleanTitle(name: unknown): string {
  let s = boundedName(name);
  s = s.replace(LEADING_TAG, '');
  s = s.replace(LEADING_CODE, '');
  s = s.replace(LEADING_QUALITY, '');
  // Each pattern below runs only where the character it cannot match without is there: most
  // names have none of these decorations, and a list holds hundreds of thousands of names.
  s = cutYearsInParens(s);
  if (s.includes('[')) s = s.replace(SHORT_BRACKET_TAGS, '');
  s = cutFromYear(s);
  if (dashBeforeEnd(s, 4) || dashBeforeEnd(s, 6)) s = s.replace(LANGUAGE_SUFFIX, '');
  if (dashBeforeEnd(s, 3) || dashBeforeEnd(s, 4)) s = s.replace(QUALITY_SUFFIX, '');
  const end = s.charCodeAt(s.length - 1);
  if (end === 0x69 || end === 0x49) s = s.replace(MULTI_SUFFIX, ''); // "i" or "I"
  s = cutFromQualityWord(s);
  if (isCapital(s.charCodeAt(s.length - 1))) {
    const last = FINAL_CAPITALS.exec(s);
    if (last && !ROMAN_NUMERALS.has(last[1] ?? '')) s = s.slice(0, last.index);
  }
  return s.trim();
}

// Whether the character `back` places before the end is "-" or "_".
function dashBeforeEnd(s: string, back: number): boolean {
  const c = s.charCodeAt(s.length - back);
  return c === 0x2d || c === 0x5f;
}

function isCapital(c: number): boolean {
  return c >= 0x41 && c <= 0x5a;
}

// The title to show for a name: its cleaned title, or the name when cleaning leaves nothing.
export function displayTitle(name: unknown): string {
  const clean = cleanTitle(name);
  return clean !== '' ? clean : typeof name === 'string' ? name : name == null ? '' : String(name);
}

const LANGUAGE_TAG = /^\|([A-Z]{2,4})\|/;
const LANGUAGE_CODE = /^([A-Z]{2,3})\s*[-:]/;
const QUALITY_TESTS: ReadonlyArray<[RegExp, string]> = [
  [/\b(4K|UHD)\b/, '4K'],
  [/\bFHD\b/, 'FHD'],
  [/\bHD\b/, 'HD'],
  [/\bSD\b/, 'SD'],
];

// The version label of a name: language and quality ("EN 4K"), one of them, or "Default".
export function versionLabel(name: unknown): string {
  const s = boundedName(name);
  const language = LANGUAGE_TAG.exec(s)?.[1] ?? LANGUAGE_CODE.exec(s)?.[1];
  const upper = s.toUpperCase();
  const quality = QUALITY_TESTS.find(([re]) => re.test(upper))?.[1];
  if (language && quality) return `${language} ${quality}`;
  return language ?? quality ?? 'Default';
}
