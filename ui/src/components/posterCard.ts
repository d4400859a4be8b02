// What a poster card of a channel, movie or series shows and where a click on it leads.
import type { PlayerRouteState } from '../player/types';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import type { Channel, FavoriteItem, FavoriteType, Movie, SeriesItem } from '../stores/types';
import { movieResumeKey } from '../pages/vod/playerState';

export type CardItem = Channel | Movie | SeriesItem;
export type CardItemType = FavoriteType;

// The card's picture: the poster of an item that has that field (movies, series), else the logo.
export function cardImage(item: CardItem): string | null {
  const v = 'poster' in item ? item.poster : (item as Channel).logo;
  return typeof v === 'string' && v !== '' ? v : null;
}

// A decimal rating given as text (or number), shown with one decimal; null when it reads as none.
export function ratingText(rating: unknown): string | null {
  if (rating === null || rating === undefined || rating === '') return null;
  const n = typeof rating === 'number' ? rating : Number.parseFloat(String(rating));
  return Number.isFinite(n) ? `★ ${n.toFixed(1)}` : null;
}

// The first character of a name for a tile without picture (a whole character, not half a pair).
export function initialOf(name: unknown): string {
  const s = typeof name === 'string' ? name : '';
  const first = s.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first);
}

export type CardTarget = { path: '/series'; state: { preSelectedItem: SeriesItem } } | { path: '/player'; state: PlayerRouteState };

// Where the card leads without an onSelect or onPlay of its page: a series to its detail, anything
// else straight to the player (a movie with its resume key).
export function cardTarget(item: CardItem, itemType: CardItemType): CardTarget {
  if (itemType === 'series') return { path: '/series', state: { preSelectedItem: item as SeriesItem } };
  const streamUrl = 'stream_url' in item && typeof item.stream_url === 'string' ? item.stream_url : '';
  const state: PlayerRouteState = { url: streamUrl, title: item.name, playlistId: item.playlist_id, live: itemType === 'channel' };
  if (itemType === 'vod') state.resumeKey = movieResumeKey(item);
  const image = cardImage(item);
  if (image) state.posterUrl = image;
  return { path: '/player', state };
}

export function cardFavorite(item: CardItem, itemType: CardItemType): FavoriteItem {
  return ownFavorite({ id: item.id, name: item.name, poster: cardImage(item), playlist_id: item.playlist_id }, itemType);
}

// The favourite for an item with its own poster (movies and series in their detail views).
export function ownFavorite(item: { id: string; name: string; poster?: string | null; playlist_id: string }, type: CardItemType): FavoriteItem {
  const fav: FavoriteItem = { id: item.id, name: item.name, type, playlist_id: item.playlist_id };
  if (item.poster) fav.poster = item.poster;
  return fav;
}

// Removes the favourite with that id when it is one, else adds it; a failed command changes
// nothing and shows nothing.
export function toggleFavorite(fav: FavoriteItem): void {
  const store = useFavoritesStore.getState();
  const ignore = () => {};
  if (store.isFavorite(fav.id)) store.removeFavorite(fav.id).catch(ignore);
  else store.addFavorite(fav).catch(ignore);
}
