// The user's favourites, as the backend stores them. Failures are passed on to the caller.
import { create } from 'zustand';
import { invoke } from '../lib/bridge';
import type { FavoriteItem } from './types';

export interface FavoritesState {
  favorites: FavoriteItem[];
}

export interface FavoritesActions {
  loadFavorites(): Promise<void>;
  addFavorite(item: FavoriteItem): Promise<void>;
  removeFavorite(id: string): Promise<void>;
  isFavorite(id: string): boolean;
}

export const initialFavoritesState: FavoritesState = { favorites: [] };

export const useFavoritesStore = create<FavoritesState & FavoritesActions>()((set, get) => ({
  ...initialFavoritesState,

  async loadFavorites() {
    const favorites = await invoke<FavoriteItem[]>('get_favorites');
    set({ favorites });
  },

  async addFavorite(item) {
    await invoke<null>('add_to_favorites', { item });
    const { favorites } = get();
    if (favorites.some((f) => f.id === item.id)) return;
    set({ favorites: [...favorites, item] });
  },

  async removeFavorite(id) {
    await invoke<null>('remove_from_favorites', { id });
    set({ favorites: get().favorites.filter((f) => f.id !== id) });
  },

  isFavorite(id) {
    return get().favorites.some((f) => f.id === id);
  },
}));
