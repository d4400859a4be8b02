// The channels offered for a Multiview cell: the categories of the held list in plain code-unit
// order, and the first channels of a category whose names match the search. The list walks are
// the Live TV page's index, made once per channel list.
import type { Channel } from '../../stores/types';
import { ALL_CATEGORY, ChannelIndex } from '../live/channelLists';

export { ALL_CATEGORY };

export const CHANNEL_LIST_LIMIT = 300;

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// No group is put first here (Live TV puts the "|US|" groups first).
export function plainCategories(index: ChannelIndex): string[] {
  return [...index.categories].sort(byCodeUnits);
}

export function channelChoices(index: ChannelIndex, category: string, search: string, limit = CHANNEL_LIST_LIMIT): readonly Channel[] {
  const list = index.shown(category, search);
  return list.length > limit ? list.slice(0, limit) : list;
}
