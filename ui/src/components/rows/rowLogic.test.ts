import { describe, expect, it } from 'vitest';
import { clipText, isMovieItem, posterForResumeKey, ratingLabel, remainingLabel, watchedShare } from './rowLogic';

describe('row card rules', () => {
  it.each([
    [7500, 0, '2h 5m left'],
    [3550, 0, '60m left'],
    [3600, 0, '60m left'],
    [3661, 0, '1h 1m left'],
    [100, 100, '0m left'],
    [100, 160, '0m left'],
    [61, 0, '2m left'],
  ])('duration %i at %i reads %j', (duration_sec, position_sec, text) => {
    expect(remainingLabel({ duration_sec, position_sec })).toBe(text);
  });

  it.each([
    [50, 100, 0.5],
    [10, 0, 0],
    [200, 100, 1],
  ])('position %i of %i fills %d', (position_sec, duration_sec, share) => {
    expect(watchedShare({ position_sec, duration_sec })).toBe(share);
  });

  it.each([
    ['7.46', '★ 7.5'],
    ['8', '★ 8.0'],
    [6.25, '★ 6.3'],
    ['', null],
    [null, null],
    ['n/a', null],
  ])('rating %j shows %j', (rating, text) => {
    expect(ratingLabel(rating)).toBe(text);
  });

  const vods = [{ id: 'm1', poster: 'http://p/m1.jpg' }, { id: 'm:2', poster: null }];
  const series = [{ id: 's1', poster: 'http://p/s1.jpg' }];
  it.each([
    ['playlist:p1:vod:m1', 'http://p/m1.jpg'],
    ['playlist:p:x:vod:m1', 'http://p/m1.jpg'],
    ['playlist:p1:vod:m:2', null],
    ['playlist:p1:vod:gone', null],
    ['playlist:p1:series:s1:1:3', 'http://p/s1.jpg'],
    ['playlist:p1:series:s1', null],
    ['channel:p1:vod:m1', null],
    ['', null],
  ])('resume key %j has poster %j', (key, poster) => {
    expect(posterForResumeKey(key, vods, series)).toBe(poster);
  });

  it('tells movies from series by the stream address field', () => {
    expect(isMovieItem({ stream_url: '' })).toBe(true);
    expect(isMovieItem({ id: 'x' })).toBe(false);
  });

  it('clips long text', () => {
    expect(clipText('abcdef', 3)).toBe('abc…');
    expect(clipText('abc', 3)).toBe('abc');
  });
});
