// Whether two titles name the same film or show: a provider name against a movie-database title.
//
// Titles are normalised once (matchForm) so that a catalogue can keep the form of every item and
// compare many titles against it. Whole words are found by scanning, never by a pattern built
// from the title.
import { boundedName, isSpace, isWordChar } from './cleanTitle';

export interface MatchForm {
  // Lower case, punctuation dropped, dashes as blanks, no leading article, single blanks.
  readonly norm: string;
  // The sequel number ("2" for "ii" or "part 2"), null when the title has none.
  readonly sequel: string | null;
  // norm without its sequel part.
  readonly base: string;
}

const DROPPED = /['`!?,.()[\]{}":]/g;
const DASHES = /[-–—]/g;
const LEADING_ARTICLE = /^(the|a|an)\s+/;
const SPACE_RUNS = /\s{2,}/g;
const SEQUEL = /(?<!\s)\s+(part\s+)?(ii|iii|iv|v|vi|vii|viii|ix|x|\d+)$/i;
const ROMAN: Readonly<Record<string, string>> = {
  ii: '2',
  iii: '3',
  iv: '4',
  v: '5',
  vi: '6',
  vii: '7',
  viii: '8',
  ix: '9',
  x: '10',
};

export function normaliseTitle(title: string): string {
  return title
    .toLowerCase()
    .replace(/&/g, 'and')
    .replace(DROPPED, '')
    .replace(DASHES, ' ')
    .replace(LEADING_ARTICLE, '')
    .replace(SPACE_RUNS, ' ')
    .trim();
}

// The compared form of a title; null for a title that never matches (under 3 characters, or
// nothing left after normalising).
export function matchForm(title: unknown): MatchForm | null {
  const raw = boundedName(title);
  if (raw.length < 3) return null;
  const norm = normaliseTitle(raw);
  if (norm === '') return null;
  const m = SEQUEL.exec(norm);
  if (!m) return { norm, sequel: null, base: norm };
  const n = (m[2] ?? '').toLowerCase();
  return { norm, sequel: ROMAN[n] ?? n, base: norm.slice(0, m.index).trim() };
}

// Whether word occurs in text with a word boundary on each side (as \bword\b would find it).
export function hasWholeWord(text: string, word: string): boolean {
  if (word === '') return false;
  const firstIsWord = isWordChar(word.charCodeAt(0));
  const lastIsWord = isWordChar(word.charCodeAt(word.length - 1));
  for (let i = text.indexOf(word); i !== -1; i = text.indexOf(word, i + 1)) {
    const before = i > 0 && isWordChar(text.charCodeAt(i - 1));
    const end = i + word.length;
    const after = end < text.length && isWordChar(text.charCodeAt(end));
    if (before !== firstIsWord && after !== lastIsWord) return true;
  }
  return false;
}

export function formsMatch(a: MatchForm, b: MatchForm): boolean {
  if (a.norm === b.norm) return true;
  if (a.sequel !== b.sequel) return false;
  if (a.base === b.base) return true;
  const [s, l] = a.base.length <= b.base.length ? [a.base, b.base] : [b.base, a.base];
  if (l.length === 0 || s.length / l.length < 0.5) return false;
  let any = false;
  for (const word of s.split(' ')) {
    if (word === '') continue;
    any = true;
    if (!hasWholeWord(l, word)) return false;
  }
  return any;
}

export function titlesMatch(a: unknown, b: unknown): boolean {
  const fa = matchForm(a);
  if (!fa) return false;
  const fb = matchForm(b);
  return fb !== null && formsMatch(fa, fb);
}

// The keys under which a title is indexed for matching: the maximal runs of ASCII word
// characters and the maximal runs of non-ASCII characters of its base. A word found whole in
// another title brings each of its runs along as a run of that title, so two titles that match
// share a key unless one of them has none.
export function matchKeys(form: MatchForm): string[] {
  const keys: string[] = [];
  const s = form.base;
  let start = -1;
  let kind = 0; // 1: ASCII word run, 2: non-ASCII run
  for (let i = 0; i <= s.length; i++) {
    const c = i < s.length ? s.charCodeAt(i) : 0x20;
    const k = isWordChar(c) ? 1 : c >= 0x80 && !isSpace(c) ? 2 : 0;
    if (k !== kind) {
      if (kind !== 0) keys.push(s.slice(start, i));
      kind = k;
      start = i;
    }
  }
  return keys;
}
