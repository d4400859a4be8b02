// The titles on air for the channel cards, looked up only for the cards that are drawn. One cache
// lives as long as the shown list and the guide stay the same, so a title is not refreshed as
// time passes (a new list or new guide data makes a new cache).
import { guideIdOf } from './channelLists';
import type { Channel } from '../../stores/types';
import type { NowAndNext } from '../../stores/guideTime';

export type NowLookup = (guideChannelId: string) => NowAndNext;

export class ProgrammeTitles {
  private readonly titles = new Map<string, string | null>();

  constructor(private readonly lookup: NowLookup) {}

  get(channel: Pick<Channel, 'id' | 'epg_channel_id'>): string | null {
    const key = guideIdOf(channel);
    let title = this.titles.get(key);
    if (title === undefined) {
      title = onAirTitle(this.lookup, channel);
      this.titles.set(key, title);
    }
    return title;
  }

  get size(): number {
    return this.titles.size;
  }
}

// The title of the programme on air for a channel, or null (no guide entry, or none now).
export function onAirTitle(lookup: NowLookup, channel: Pick<Channel, 'id' | 'epg_channel_id'>): string | null {
  const now = lookup(guideIdOf(channel)).now;
  return now && typeof now.title === 'string' && now.title !== '' ? now.title : null;
}
