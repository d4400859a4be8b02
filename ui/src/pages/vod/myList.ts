// My List: the count line, the type badge and where a card leads.
import type { FavoriteItem } from '../../stores/types';

export function favoritesCountText(count: number): string {
  return `${count} title${count === 1 ? '' : 's'} in your list`;
}

export function typeBadgeText(type: FavoriteItem['type']): string {
  return type === 'channel' ? 'TV' : String(type);
}

export type FavoriteTarget =
  | { path: '/live'; state: { autoPlayChannelId: string } }
  | { path: '/vod' | '/series'; state: { preSelectedId: string } };

// A channel opens Live TV and plays there; a movie or series opens its page's detail once that
// page's list holds it.
export function favoriteTarget(fav: Pick<FavoriteItem, 'id' | 'type'>): FavoriteTarget | null {
  switch (fav.type) {
    case 'channel':
      return { path: '/live', state: { autoPlayChannelId: fav.id } };
    case 'vod':
      return { path: '/vod', state: { preSelectedId: fav.id } };
    case 'series':
      return { path: '/series', state: { preSelectedId: fav.id } };
    default:
      return null;
  }
}
