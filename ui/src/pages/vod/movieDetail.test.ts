import { describe, expect, it } from 'vitest';
import type { OmdbMovieInfo, TmdbDetails } from './metadata';
import { movieDetailFields, type MovieRecord } from './movieDetail';

const item: MovieRecord = {
  id: 'm1',
  name: '|EN| Heat (1995) 4K',
  stream_url: 'http://h/heat.mkv',
  playlist_id: 'p1',
  poster: 'http://h/own.jpg',
  backdrop: null,
  plot: 'Own plot',
  year: '1995-12-15',
  rating: '7.24',
  genre: 'Crime',
  duration: 10_259,
};

const tmdb: TmdbDetails = {
  tmdbId: 949,
  title: 'Heat',
  tagline: 'A Los Angeles crime saga',
  overview: 'TMDb plot',
  posterUrl: 'http://img/p.jpg',
  backdropUrl: 'http://img/b.jpg',
  voteAverage: 7.9,
  voteCount: 7284,
  releaseDate: '1995-12-15',
  runtimeMins: 170,
  genres: ['Action', 'Crime', 'Drama', 'Thriller'],
  cast: [{ name: 'Al Pacino', character: 'Vincent Hanna', profileUrl: null }],
  director: 'Michael Mann',
  trailerKey: 'abc',
  mediaType: 'movie',
};

const omdb: OmdbMovieInfo = {
  title: 'Heat',
  year: '1995',
  rated: 'R',
  released: '15 Dec 1995',
  runtime: '170 min',
  genre: 'Action, Crime, Drama, Thriller',
  director: 'M. Mann',
  writer: 'N/A',
  actors: 'Al Pacino, Robert De Niro',
  plot: 'OMDb plot',
  poster: 'http://omdb/p.jpg',
  imdbRating: '8.3',
  imdbVotes: '700,000',
  imdbId: 'tt0113277',
  awards: '1 win.',
  boxOffice: 'N/A',
  type: 'movie',
};

const na = Object.fromEntries(Object.keys(omdb).map((k) => [k, 'N/A'])) as unknown as OmdbMovieInfo;

describe('movie detail fields', () => {
  it('the movie database wins over OMDb and the provider', () => {
    expect(movieDetailFields(item, 'Heat', tmdb, omdb, 'en-US')).toEqual({
      title: 'Heat',
      tagline: 'A Los Angeles crime saga',
      poster: 'http://img/p.jpg',
      backdrop: 'http://img/b.jpg',
      plot: 'TMDb plot',
      rating: '★ 7.9',
      voteCount: '(7,284)',
      runtime: '170m',
      year: '1995',
      genres: ['Action', 'Crime', 'Drama'],
      director: 'Michael Mann',
      castLine: null,
      awards: '1 win.',
    });
  });

  it('without the movie database OMDb fills in, its cast as a line', () => {
    expect(movieDetailFields(item, 'Heat', null, omdb, 'en-US')).toEqual({
      title: 'Heat',
      tagline: null,
      poster: 'http://omdb/p.jpg',
      backdrop: 'http://h/own.jpg',
      plot: 'OMDb plot',
      rating: '★ 8.3',
      voteCount: null,
      runtime: '170 min',
      year: '1995',
      genres: ['Action', 'Crime', 'Drama'],
      director: 'M. Mann',
      castLine: 'Al Pacino, Robert De Niro',
      awards: '1 win.',
    });
  });

  it.each([
    ['nothing but the provider', null],
    ['OMDb answering "N/A" everywhere', na],
  ])('with %s the provider fields stand', (_, o) => {
    expect(movieDetailFields(item, 'Heat', null, o)).toEqual({
      title: 'Heat',
      tagline: null,
      poster: 'http://h/own.jpg',
      backdrop: 'http://h/own.jpg',
      plot: 'Own plot',
      rating: '★ 7.2',
      voteCount: null,
      runtime: '170m',
      year: '1995',
      genres: ['Crime'],
      director: null,
      castLine: null,
      awards: null,
    });
  });

  it.each([
    ['N/A.', null],
    ['N/A', null],
    ['Won 2 Oscars.', 'Won 2 Oscars.'],
  ])('OMDb awards %j show as %j', (awards, shown) => {
    expect(movieDetailFields(item, 'x', null, { ...omdb, awards }).awards).toBe(shown);
  });

  it('an empty movie-database date leaves the year out even when the provider has one', () => {
    expect(movieDetailFields(item, 'x', { ...tmdb, releaseDate: '' }, null).year).toBeNull();
  });

  it('zeros and empties of the movie database fall through', () => {
    const thin = { ...tmdb, voteAverage: 0, voteCount: 0, overview: '', posterUrl: null, runtimeMins: null, genres: [], cast: [], director: null, tagline: '' };
    const f = movieDetailFields(item, 'x', thin, omdb);
    expect([f.rating, f.voteCount, f.plot, f.poster, f.runtime, f.genres, f.director, f.castLine, f.tagline]).toEqual([
      '★ 8.3',
      null,
      'OMDb plot',
      'http://omdb/p.jpg',
      '170 min',
      ['Action', 'Crime', 'Drama'],
      'M. Mann',
      'Al Pacino, Robert De Niro',
      null,
    ]);
  });
});
