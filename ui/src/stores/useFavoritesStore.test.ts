import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { initialFavoritesState, useFavoritesStore } from './useFavoritesStore';
import type { FavoriteItem } from './types';

const fav = (id: string, name = id): FavoriteItem => ({ id, name, type: 'channel', playlist_id: 'p' });
const store = () => useFavoritesStore.getState();
let bridge: FakeBridge;

beforeEach(() => {
  useFavoritesStore.setState(initialFavoritesState);
  bridge = installFakeBridge({ add_to_favorites: () => null, remove_from_favorites: () => null });
});
afterEach(() => bridge.uninstall());

describe('useFavoritesStore', () => {
  it('adding a listed id sends the command but leaves the list unchanged', async () => {
    useFavoritesStore.setState({ favorites: [fav('a', 'first')] });
    await store().addFavorite(fav('a', 'second'));
    await store().addFavorite(fav('b'));
    expect(bridge.callsOf('add_to_favorites')).toEqual([{ item: fav('a', 'second') }, { item: fav('b') }]);
    expect(store().favorites).toEqual([fav('a', 'first'), fav('b')]);
    expect(store().isFavorite('b')).toBe(true);
    expect(store().isFavorite('c')).toBe(false);
  });

  it('drops every favourite with the id', async () => {
    useFavoritesStore.setState({ favorites: [fav('a'), fav('b'), fav('a')] });
    await store().removeFavorite('a');
    expect(store().favorites).toEqual([fav('b')]);
  });

  it('passes failures on and keeps the list', async () => {
    useFavoritesStore.setState({ favorites: [fav('a')] });
    bridge.handlers.get_favorites = () => {
      throw 'read failed';
    };
    bridge.handlers.remove_from_favorites = () => {
      throw 'write failed';
    };
    await expect(store().loadFavorites()).rejects.toBe('read failed');
    await expect(store().removeFavorite('a')).rejects.toBe('write failed');
    expect(store().favorites).toEqual([fav('a')]);
  });
});
