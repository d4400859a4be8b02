import { describe, expect, it } from 'vitest';
import type { Channel, Movie, SeriesItem } from '../stores/types';
import { cardFavorite, cardImage, cardTarget, initialOf, ratingText } from './posterCard';

const chan: Channel = { id: 'c1', name: 'News 24', stream_url: 'http://h/n.m3u8', logo: 'http://h/n.png', playlist_id: 'p1' };
const film: Movie = { id: 'm1', name: 'Dune', stream_url: 'http://h/d.mp4', poster: 'http://h/d.jpg', rating: '7.86', playlist_id: 'p1' };
const show: SeriesItem = { id: 's1', name: 'Dark', playlist_id: 'p1', series_id: 9, poster: '' };

describe('poster card', () => {
  it.each([
    [chan, 'http://h/n.png'],
    [film, 'http://h/d.jpg'],
    [show, null],
    [{ ...film, poster: null, logo: 'http://h/x.png' } as unknown as Movie, null],
  ])('%#: the picture of an item', (item, image) => expect(cardImage(item)).toBe(image));

  it.each([
    ['7.86', '★ 7.9'],
    ['8', '★ 8.0'],
    [6.04, '★ 6.0'],
    ['0', '★ 0.0'],
    ['', null],
    [null, null],
    [undefined, null],
    ['n/a', null],
  ])('rating %j reads %j', (rating, text) => expect(ratingText(rating)).toBe(text));

  it.each([
    ['Dune', 'D'],
    ['émile', 'é'],
    ['😀 Smile', '😀'],
    ['', ''],
  ])('the tile of %j shows %j', (name, letter) => expect(initialOf(name)).toBe(letter));

  it('a channel plays live with its logo; a movie with its resume key; a series opens its detail', () => {
    expect(cardTarget(chan, 'channel')).toEqual({
      path: '/player',
      state: { url: 'http://h/n.m3u8', title: 'News 24', playlistId: 'p1', live: true, posterUrl: 'http://h/n.png' },
    });
    expect(cardTarget(film, 'vod')).toEqual({
      path: '/player',
      state: { url: 'http://h/d.mp4', title: 'Dune', playlistId: 'p1', live: false, resumeKey: 'playlist:p1:vod:m1', posterUrl: 'http://h/d.jpg' },
    });
    expect(cardTarget(show, 'series')).toEqual({ path: '/series', state: { preSelectedItem: show } });
  });

  it('favourites keep the type and the picture', () => {
    expect(cardFavorite(chan, 'channel')).toEqual({ id: 'c1', name: 'News 24', type: 'channel', poster: 'http://h/n.png', playlist_id: 'p1' });
    expect(cardFavorite(show, 'series')).toEqual({ id: 's1', name: 'Dark', type: 'series', playlist_id: 'p1' });
  });
});
