// Audio and subtitle tracks of the native player as the tracks panel lists them.
import type { MpvTrack } from './types';

export function trackLabel(t: MpvTrack): string {
  return t.title || t.lang || `Track ${t.id}`;
}

export interface TrackLists {
  audio: MpvTrack[];
  subs: MpvTrack[];
  // The audio track the player chose (0 when none is marked).
  selectedAudio: number;
}

export function splitTracks(tracks: readonly MpvTrack[]): TrackLists {
  const audio = tracks.filter((t) => t.track_type === 'audio');
  const subs = tracks.filter((t) => t.track_type === 'sub');
  return { audio, subs, selectedAudio: audio.find((t) => t.selected)?.id ?? 0 };
}

// The subtitle the CC button selects: off while one is on; else the last one chosen, else the
// first track. null when there is nothing to switch on.
export function ccTarget(selectedSub: number, lastSub: number, subs: readonly MpvTrack[]): number | null {
  if (selectedSub !== 0) return 0;
  const id = lastSub || subs[0]?.id || 0;
  return id === 0 ? null : id;
}

// Subtitle scale per text-size step: Small, Normal, Large, Huge.
export const SUB_SCALE_STEPS = [0.7, 1, 1.5, 2] as const;
export const SUB_SCALE_LABELS = ['Small', 'Normal', 'Large', 'Huge'] as const;
