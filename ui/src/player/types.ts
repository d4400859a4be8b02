// What the player page receives and reads: the navigation state handed to "/player" and the
// player records of the native player commands.
import type { Episode } from '../stores/types';

// The navigation state of "/player". Every key is optional; without `url` the page sends the
// user home.
export interface PlayerRouteState {
  url?: string;
  title?: string;
  // Absent counts as live.
  live?: boolean;
  resumeKey?: string;
  posterUrl?: string;
  // Where leaving goes; absent means one step back in history.
  returnTo?: string;
  playlistId?: string;
  channelId?: string;
  seriesSeasons?: Record<string, Episode[]>;
  currentEpisodeId?: string;
  seriesName?: string;
  seriesId?: string;
  seriesPlaylistId?: string;
  seriesPoster?: string;
}

export interface PlayerProperties {
  // null for a live stream, which has no length (libmpv's growing span is not one).
  duration: number | null;
  position: number;
  paused: boolean;
  volume: number;
  idle: boolean;
}

export interface TechStats {
  width: number;
  height: number;
  video_codec: string;
  fps: number;
  video_bitrate: number;
  pixel_format: string;
  hwdec_active: string;
  audio_codec: string;
  audio_bitrate: number;
  audio_channels: number;
  demuxer_cache_duration: number;
  dropped_frames: number;
}

export interface MpvTrack {
  id: number;
  track_type: string;
  title: string | null;
  lang: string | null;
  selected: boolean;
}
