// What the sign-in page sends for the texts typed: every value trimmed (the password too), an
// empty name replaced by "My Playlist", or the error to show when a needed value is empty.
import type { PlaylistType } from '../stores/types';

export interface LoginFields {
  name: string;
  url: string;
  username: string;
  password: string;
  mac: string;
}

export type LoginRequest =
  | { action: 'addXtream'; args: [name: string, url: string, username: string, password: string] }
  | { action: 'addM3u'; args: [name: string, url: string] }
  | { action: 'addStalker'; args: [name: string, url: string, mac: string] };

export const DEFAULT_PLAYLIST_NAME = 'My Playlist';
export const FILL_ALL_FIELDS = 'Please fill in all fields';
export const ENTER_URL = 'Please enter a URL';

export function loginRequest(type: PlaylistType, fields: LoginFields): LoginRequest | { error: string } {
  const name = fields.name.trim() || DEFAULT_PLAYLIST_NAME;
  const url = fields.url.trim();
  switch (type) {
    case 'xtream': {
      const username = fields.username.trim();
      const password = fields.password.trim();
      if (!url || !username || !password) return { error: FILL_ALL_FIELDS };
      return { action: 'addXtream', args: [name, url, username, password] };
    }
    case 'm3u':
      if (!url) return { error: ENTER_URL };
      return { action: 'addM3u', args: [name, url] };
    case 'stalker': {
      const mac = fields.mac.trim();
      if (!url || !mac) return { error: FILL_ALL_FIELDS };
      return { action: 'addStalker', args: [name, url, mac] };
    }
  }
}
