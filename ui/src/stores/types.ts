// Records as the backend's commands send them (snake_case fields). Optional fields may be absent
// or null; the page reads both forms alike.

export type PlaylistType = 'xtream' | 'm3u' | 'stalker';

export interface Playlist {
  id: string;
  name: string;
  type: PlaylistType;
  url: string;
  username?: string | null;
  password?: string | null;
  mac?: string | null;
  expiry?: string | null;
}

export interface Channel {
  id: string;
  name: string;
  stream_url: string;
  logo?: string | null;
  group_title?: string | null;
  epg_channel_id?: string | null;
  playlist_id: string;
}

// The descriptive fields movies and series share (rating: a decimal number as text).
export interface TitleInfo {
  poster?: string | null;
  backdrop?: string | null;
  plot?: string | null;
  year?: string | null;
  rating?: string | null;
  genre?: string | null;
}

export interface Movie extends TitleInfo {
  id: string;
  name: string;
  stream_url: string;
  playlist_id: string;
}

export interface SeriesItem extends TitleInfo {
  id: string;
  name: string;
  playlist_id: string;
  series_id: number | null;
}

export interface Episode {
  id: string;
  episode_num: number;
  season: number;
  title: string;
  stream_url: string;
  plot?: string | null;
  duration?: string | null;
  poster?: string | null;
}

export interface SeriesDetail {
  series: SeriesItem;
  seasons: Record<string, Episode[]>;
}

export interface EpgSource {
  id: string;
  url: string;
  name: string;
}

export interface EpgProgramme {
  channel_id: string;
  title: string;
  start: string;
  stop: string;
  description?: string | null;
  icon?: string | null;
  category?: string | null;
}

export type FavoriteType = 'channel' | 'vod' | 'series';

export interface FavoriteItem {
  id: string;
  name: string;
  type: FavoriteType;
  poster?: string | null;
  playlist_id: string;
}

export interface ResumeEntry {
  key: string;
  position_sec: number;
  duration_sec: number;
  title: string;
  poster_url?: string | null;
  stream_url: string;
  updated_at: number;
}
