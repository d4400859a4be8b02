// The channels offered for a Multiview cell: the first channels of a category whose names match
// the search. The list walks are the Live TV page's index, made once per channel list.
import type { Channel } from '../../stores/types';
import { ALL_CATEGORY, ChannelIndex } from '../live/channelLists';

export { ALL_CATEGORY };

export const CHANNEL_LIST_LIMIT = 300;

export function channelChoices(index: ChannelIndex, category: string, search: string, limit = CHANNEL_LIST_LIMIT): readonly Channel[] {
  const list = index.shown(category, search);
  return list.length > limit ? list.slice(0, limit) : list;
}
