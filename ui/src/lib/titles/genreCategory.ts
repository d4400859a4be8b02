// One of twelve broad categories for a genre text (or a title), by keywords.
import { boundedName } from './cleanTitle';

export const GENRE_KEYWORDS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['Anime', ['anime', 'アニメ', 'manga', 'shonen', 'shojo', 'seinen', 'isekai']],
  ['Animation', ['animation', 'animated', 'cartoon', 'animat', 'cgi', 'stop motion', 'claymation', 'pixar', 'dreamworks']],
  ['Family & Kids', ['family', 'famille', 'kids', 'children', 'child', 'junior', 'baby', 'preschool', 'toddler', 'nursery', 'tween']],
  [
    'Sci-Fi & Fantasy',
    [
      'sci-fi', 'scifi', 'science fiction', 'fantasy', 'supernatural', 'paranormal', 'space', 'futur', 'time travel',
      'dystopian', 'post-apocalyptic', 'post apocalyptic', 'alien', 'aliens', 'cyberpunk', 'robots', 'robot',
      'steampunk', 'alternate history', 'mythology', 'mytholog',
    ],
  ],
  [
    'Action & Adventure',
    [
      'action', 'adventure', 'superhero', 'kung fu', 'spy', 'espionage', 'martial arts', 'swashbuckler', 'survival',
      'disaster', 'heist movie', 'chase', 'bounty',
    ],
  ],
  [
    'Crime',
    [
      'crime', 'gangster', 'noir', 'detective', 'police', 'cop', 'murder', 'forensic', 'investigation', 'heist', 'mob',
      'organized crime', 'true crime', 'serial killer', 'mafia', 'cartel', 'drug',
    ],
  ],
  [
    'Mystery',
    [
      'mystery', 'horror', 'suspense', 'psychological', 'ghost', 'zombie', 'slasher', 'occult', 'gothic',
      'psychological thriller', 'dark', 'paranoia', 'whodunit', 'haunted',
    ],
  ],
  [
    'Comedy',
    [
      'comedy', 'sitcom', 'stand-up', 'stand up', 'standup', 'humor', 'humour', 'comedi', 'comédie', 'satire', 'satir',
      'parody', 'skit', 'mockumentary', 'sketch', 'spoof', 'farce',
    ],
  ],
  [
    'Reality',
    [
      'reality', 'game show', 'gameshow', 'game-show', 'talk show', 'talk-show', 'dating', 'competition', 'contest',
      'survivor', 'unscripted', 'variety', 'award', 'awards', 'cooking show', 'makeover', 'renovation',
    ],
  ],
  [
    'Documentary',
    [
      'documentary', 'docuseries', 'biography', 'biopic', 'history', 'historical', 'nature', 'wildlife', 'sport',
      'sports', 'travel', 'food', 'cooking', 'music', 'concert', 'science', 'education', 'investigative',
      'true crime doc', 'short film', 'news', 'journalism', 'current affairs',
    ],
  ],
  [
    'War & Politics',
    [
      'war', 'military', 'politic', 'army', 'soldier', 'battle', 'vietnam', 'wwii', 'world war', 'spy', 'propaganda',
      'espionage', 'cold war', 'revolution', 'combat', 'naval',
    ],
  ],
  [
    'Drama',
    [
      'drama', 'romance', 'romantic', 'biographical', 'musical', 'mini-series', 'miniseries', 'melodrama', 'legal',
      'medical', 'hospital', 'period', 'telenovela', 'soap', 'western', 'anthology', 'prestige', 'limited series',
      'coming of age', 'teen', 'school', 'family drama',
    ],
  ],
];

export const GENERIC_GENRE_WORDS: ReadonlySet<string> = new Set([
  'movies', 'movie', 'films', 'film', 'video', 'videos', 'vod', 'series', 'tv', 'television', 'shows', 'show',
  'channel', 'channels', 'en', 'us', 'ca', 'uk', 'au', 'fr', 'de', 'es', 'pt', 'it', 'general', 'other', 'misc',
  'uncategorized', 'all',
]);

const LEADING_TAG = /^\|?[a-z0-9]{0,6}\|\s*[-◈★\s]*/;
const LEADING_CODE = /^[a-z]{2,3}\s*[-:]\s*/;
const LEADING_MARKS = /^[◈★\-\s]+/;
const YEARS = /\b(19|20)\d{2}\b/g;
const TAG_WORDS = /\b(hd|fhd|4k|uhd|sd|eng|dubbed|sub|subbed|hevc|avc|x265|x264)\b/gi;
const SPACE_RUNS = /\s{2,}/g;

function dropTrailingMarks(s: string): string {
  let end = s.length;
  while (end > 0 && (s.charCodeAt(end - 1) === 0x5f || s.charCodeAt(end - 1) === 0x2d)) end--;
  return s.slice(0, end);
}

// The genre text as the keywords are tested against it.
export function normaliseGenre(text: string): string {
  let s = boundedName(text).toLowerCase();
  s = s.replace(LEADING_TAG, '').replace(LEADING_CODE, '').replace(LEADING_MARKS, '');
  s = s.replace(YEARS, '').replace(TAG_WORDS, '');
  return dropTrailingMarks(s).trim().replace(SPACE_RUNS, ' ');
}

export function matchGenreCategory(text: string | null | undefined): string | null {
  if (!text) return null;
  const s = normaliseGenre(text);
  if (s === '' || GENERIC_GENRE_WORDS.has(s)) return null;
  for (const [category, keywords] of GENRE_KEYWORDS) {
    if (keywords.some((k) => s.includes(k))) return category;
  }
  return null;
}
