// The channels the guide draws as rows. Once the list is indexed: those of the chosen category
// and search. Before that, all channels without a search are the list itself in its own order
// (what the index answers then), so the first screen does not wait for a large list to be
// indexed; and while the list is still on its way, its first channels, which the backend sends
// ahead (the playlist store's preview), stand for it. A category or a search waits for the index.
import type { Channel } from '../../stores/types';
import type { ChannelPreview } from '../../stores/usePlaylistStore';
import { ALL_CATEGORY, type ChannelIndex } from '../live/channelLists';

const NONE: readonly Channel[] = [];

export interface GuideChannelsInput {
  index: ChannelIndex | null;
  category: string;
  search: string;
  channels: readonly Channel[];
  loading: boolean;
  preview: ChannelPreview | null;
  activePlaylistId: string | null;
}

export function guideChannels({ index, category, search, channels, loading, preview, activePlaylistId }: GuideChannelsInput): readonly Channel[] {
  const whole = category === ALL_CATEGORY && search === '';
  if (whole && loading && preview !== null && preview.playlistId === activePlaylistId && preview.channels.length > 0) return preview.channels;
  if (index) return index.shown(category, search);
  return whole ? channels : NONE;
}
