// The fixed row labels of the movie and series pages, the title-to-label tables, and the placing
// of a title the tables do not know by its provider category name.
//
// The tables are generated from open data by tools/category_tables (see the README) and stored
// as lists of titles per label; they are turned into maps once, on first use.
import movieTable from './data/movieCategories.json';
import seriesTable from './data/seriesCategories.json';
import type { CategoryTable } from './grouping';
import { boundedName } from './cleanTitle';

export const MOVIE_CATEGORY_ORDER: readonly string[] = [
  'Netflix', 'Apple TV', 'Amazon Prime', 'HBO MAX', 'Paramount+', 'Disney+', 'Sports', 'Kids', 'ACTION', 'ANIMATION',
  'ANIMES MOVIES', 'CHRISTMAS', 'CLASSIC', 'COMEDY', 'DOCUMENTARY', 'GANGSTER-MAFIA', 'HORROR', 'MAFIA GANGSTER',
  'MORE MOVIES', 'MYSTERY', 'ROMANCE DRAMA', 'SCI-FI FANTASY', 'THRILLER', 'WESTERN',
];

export const SERIES_CATEGORY_ORDER: readonly string[] = [
  'ORIGINAL APPLE+ DOCU  MULTI', 'DISNEY+', 'HBO MAX', 'NETFLIX', 'CHINA KIDZ', 'AMAZON-PRIME', 'ANIMATIONS FAMILY',
  'ANIME', 'APPLE TV+', 'BET', 'CARTOON', 'COMEDY', 'CRIME DRAMA', 'DOCUMENTARY', 'GANGSTER MAFIA', 'HULU',
  '|EN|  MULTISUB', 'NEW RELEASE', 'PARAMOUNT', 'REALITY', 'SCI FI', 'MORE SERIES', '|EN|  Sport TV Shows', 'TURKISH',
  '|ES| NUEVAS', 'ATRESPLAYER SERIES', '|ES|  COMEDIA', '|ES|  CRIMEN', '|ES|  DISNEY+', '|ES|  DOCUMENTALES',
  '|ES|  ESPA\u00c3\u2018OLAS', '|ES|  HBO', '|ES|  HBO-MAX', '|ES|  MEDIASET SERIES', '|ES|  NETFLIX SERIES', 'FRENCH',
  '|PH|  PHILIPPINES',
];

// Generated data: for each label, the lower-case titles placed under it.
export interface CategoryTableData {
  titles: Record<string, string[]>;
}

export function tableFromData(data: CategoryTableData, labels: readonly string[]): Map<string, string> {
  const map = new Map<string, string>();
  const known = new Set(labels);
  for (const [label, titles] of Object.entries(data.titles)) {
    if (!known.has(label)) continue;
    for (const t of titles) if (!map.has(t)) map.set(t, label);
  }
  return map;
}

let movieMap: Map<string, string> | null = null;
let seriesMap: Map<string, string> | null = null;

export const MOVIE_CATEGORY_BY_TITLE: CategoryTable = {
  get: (key) => (movieMap ??= tableFromData(movieTable as CategoryTableData, MOVIE_CATEGORY_ORDER)).get(key),
};
export const SERIES_CATEGORY_BY_TITLE: CategoryTable = {
  get: (key) => (seriesMap ??= tableFromData(seriesTable as CategoryTableData, SERIES_CATEGORY_ORDER)).get(key),
};

// Provider category names ("|EN| NETFLIX", "VOD Action", "ES | Comedia") onto row labels, by the
// words they hold. Rules are tried in order; a rule with a language takes only names tagged with
// it ("|ES|", "ES -", "ES |", ...). Each keyword is the start of a word of the name, or several
// words written as they follow each other.
interface PlacingRule {
  label: string;
  words: readonly string[];
  lang?: string;
}

const MOVIE_RULES: readonly PlacingRule[] = [
  { label: 'Netflix', words: ['netflix'] },
  { label: 'Apple TV', words: ['apple'] },
  { label: 'Amazon Prime', words: ['amazon', 'prime video'] },
  { label: 'HBO MAX', words: ['hbo'] },
  { label: 'Paramount+', words: ['paramount'] },
  { label: 'Disney+', words: ['disney'] },
  { label: 'ANIMES MOVIES', words: ['anime'] },
  { label: 'ANIMATION', words: ['animation', 'animated', 'cartoon', 'pixar'] },
  { label: 'Kids', words: ['kids', 'family', 'children', 'enfants', 'infantil'] },
  { label: 'Sports', words: ['sport', 'wwe', 'ufc', 'boxing', 'football', 'nba', 'nfl'] },
  { label: 'CHRISTMAS', words: ['christmas', 'xmas', 'noel'] },
  { label: 'CLASSIC', words: ['classic'] },
  { label: 'DOCUMENTARY', words: ['documentar', 'docu'] },
  { label: 'GANGSTER-MAFIA', words: ['gangster', 'mafia', 'mob'] },
  { label: 'HORROR', words: ['horror', 'horreur', 'terror'] },
  { label: 'MYSTERY', words: ['mystery', 'mysteries'] },
  { label: 'SCI-FI FANTASY', words: ['sci fi', 'scifi', 'science fiction', 'fantasy'] },
  { label: 'THRILLER', words: ['thriller', 'crime', 'suspense'] },
  { label: 'WESTERN', words: ['western'] },
  { label: 'COMEDY', words: ['comedy', 'comedie', 'comédie', 'comedia'] },
  { label: 'ROMANCE DRAMA', words: ['romance', 'romantic', 'drama'] },
  { label: 'ACTION', words: ['action', 'adventure', 'martial'] },
];

const SERIES_RULES: readonly PlacingRule[] = [
  { label: '|ES|  NETFLIX SERIES', words: ['netflix'], lang: 'es' },
  { label: '|ES|  HBO-MAX', words: ['hbo max', 'hbomax', 'max'], lang: 'es' },
  { label: '|ES|  HBO', words: ['hbo'], lang: 'es' },
  { label: '|ES|  DISNEY+', words: ['disney'], lang: 'es' },
  { label: '|ES|  MEDIASET SERIES', words: ['mediaset'], lang: 'es' },
  { label: 'ATRESPLAYER SERIES', words: ['atresplayer'] },
  { label: '|ES|  DOCUMENTALES', words: ['document'], lang: 'es' },
  { label: '|ES|  COMEDIA', words: ['comedia', 'comedy'], lang: 'es' },
  { label: '|ES|  CRIMEN', words: ['crimen', 'crime'], lang: 'es' },
  { label: '|ES| NUEVAS', words: ['nuevas', 'estrenos'], lang: 'es' },
  { label: '|PH|  PHILIPPINES', words: ['philippine', 'pinoy', 'tagalog'] },
  { label: '|PH|  PHILIPPINES', words: [''], lang: 'ph' },
  { label: 'TURKISH', words: ['turkish', 'turk', 'dizi'] },
  { label: 'TURKISH', words: [''], lang: 'tr' },
  { label: 'FRENCH', words: ['french', 'francais', 'français'] },
  { label: 'FRENCH', words: [''], lang: 'fr' },
  { label: 'ORIGINAL APPLE+ DOCU  MULTI', words: ['apple docu', 'apple original'] },
  { label: 'APPLE TV+', words: ['apple'] },
  { label: 'NETFLIX', words: ['netflix'] },
  { label: 'DISNEY+', words: ['disney'] },
  { label: 'HBO MAX', words: ['hbo'] },
  { label: 'AMAZON-PRIME', words: ['amazon', 'prime video'] },
  { label: 'HULU', words: ['hulu'] },
  { label: 'PARAMOUNT', words: ['paramount'] },
  { label: 'BET', words: ['bet'] },
  { label: 'CHINA KIDZ', words: ['chinese kids', 'china kids', 'kidz'] },
  { label: 'ANIME', words: ['anime'] },
  { label: 'CARTOON', words: ['cartoon'] },
  { label: 'ANIMATIONS FAMILY', words: ['animation', 'animated', 'family', 'kids'] },
  { label: '|EN|  Sport TV Shows', words: ['sport', 'wwe', 'ufc'] },
  { label: 'REALITY', words: ['reality', 'game show', 'talk show'] },
  { label: 'DOCUMENTARY', words: ['documentar', 'docu'] },
  { label: 'GANGSTER MAFIA', words: ['gangster', 'mafia'] },
  { label: 'CRIME DRAMA', words: ['crime', 'drama', 'thriller'] },
  { label: 'COMEDY', words: ['comedy', 'sitcom'] },
  { label: 'SCI FI', words: ['sci fi', 'scifi', 'science fiction', 'fantasy'] },
  { label: 'NEW RELEASE', words: ['new release', 'new series', 'latest'] },
  { label: '|EN|  MULTISUB', words: ['multisub', 'multi sub'] },
];

const LANGUAGE_PREFIX = /^\s*\|?\s*([a-z]{2})\s*[|:-]/;

// Lower-case words of a provider category name, single blanks, with blanks at both ends so that
// " word" finds the start of a word.
function wordsOf(text: string): string {
  let out = ' ';
  let blank = true;
  for (const ch of text.toLowerCase()) {
    const c = ch.codePointAt(0)!;
    const letter = (c >= 0x30 && c <= 0x39) || (c >= 0x61 && c <= 0x7a) || c >= 0xc0;
    if (letter) {
      out += ch;
      blank = false;
    } else if (!blank) {
      out += ' ';
      blank = true;
    }
  }
  return blank ? out : `${out} `;
}

function placer(rules: readonly PlacingRule[]): (genre: string | null | undefined) => string | null {
  return (genre) => {
    if (!genre) return null;
    const text = boundedName(genre);
    const lang = LANGUAGE_PREFIX.exec(text.toLowerCase())?.[1] ?? null;
    const words = wordsOf(text);
    for (const rule of rules) {
      if (rule.lang && rule.lang !== lang) continue;
      if (rule.words.some((w) => words.includes(` ${w}`))) return rule.label;
    }
    return null;
  };
}

export const placeMovieByGenre = placer(MOVIE_RULES);
export const placeSeriesByGenre = placer(SERIES_RULES);
