import { describe, expect, it } from 'vitest';
import { favoritesCountText, favoriteTarget, typeBadgeText } from './myList';

describe('My List', () => {
  it.each([
    [0, '0 titles in your list'],
    [1, '1 title in your list'],
    [2, '2 titles in your list'],
  ])('%i favourites read %j', (count, text) => expect(favoritesCountText(count)).toBe(text));

  it.each([
    ['channel', 'TV'],
    ['vod', 'vod'],
    ['series', 'series'],
  ] as const)('a %s favourite is badged %j', (type, text) => expect(typeBadgeText(type)).toBe(text));

  it.each([
    ['channel', { path: '/live', state: { autoPlayChannelId: 'x' } }],
    ['vod', { path: '/vod', state: { preSelectedId: 'x' } }],
    ['series', { path: '/series', state: { preSelectedId: 'x' } }],
    ['podcast', null],
  ])('a %s card opens %j', (type, target) => {
    expect(favoriteTarget({ id: 'x', type: type as 'vod' })).toEqual(target);
  });
});
