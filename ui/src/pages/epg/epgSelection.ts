// The programme the user clicked in the guide, and what the preview and the Player page make of it.
import type { PlayerRouteState } from '../../player/types';
import { parseGuideTime } from '../../stores/guideTime';
import type { Channel, EpgProgramme } from '../../stores/types';
import { guideIdOf } from '../live/channelLists';
import { formatClock, formatDuration, isOnAir, programmeProgress } from './epgTime';

export interface EpgSelection {
  program: EpgProgramme;
  channel: Channel;
}

// Whether a block of a row is the selected one: the same start text on the same channel.
export function isSelectedBlock(selection: EpgSelection | null, channel: Channel, programme: EpgProgramme): boolean {
  return selection !== null && selection.channel.id === channel.id && selection.program.start === programme.start;
}

// Provider texts as plain text; a value of another type (a malformed guide) shows as nothing.
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// "title (14:00 – 15:30)"
export function blockTooltip(title: string, startMs: number, stopMs: number): string {
  return `${title} (${formatClock(startMs)} – ${formatClock(stopMs)})`;
}

export interface PreviewFacts {
  onAir: boolean;
  progress: number;
  // "14:00 – 15:30 · 1h 30m · News"; null when the times cannot be read
  timeLine: string | null;
}

export function previewFacts(programme: EpgProgramme, nowMs: number): PreviewFacts {
  const start = parseGuideTime(textOf(programme.start));
  const stop = parseGuideTime(textOf(programme.stop));
  if (start === null || stop === null) return { onAir: false, progress: 0, timeLine: null };
  const progress = programmeProgress(start, stop, nowMs);
  const parts = [`${formatClock(start)} – ${formatClock(stop)}`, formatDuration(start, stop)];
  const category = textOf(programme.category);
  if (category !== '') parts.push(category);
  return { onAir: isOnAir(progress), progress, timeLine: parts.join(' · ') };
}

// The navigation state "▶ Watch Fullscreen" hands to the Player page.
export function fullscreenState(selection: EpgSelection): PlayerRouteState {
  const { channel, program } = selection;
  return {
    url: channel.stream_url,
    title: `${channel.name} — ${textOf(program.title)}`,
    live: true,
    channelId: guideIdOf(channel),
    playlistId: channel.playlist_id,
    returnTo: '/epg',
  };
}
