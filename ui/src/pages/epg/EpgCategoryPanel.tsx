// The guide's left column: the channel count, the playlist picker, the name search and the
// category filter.
import CategoryList from '../../components/CategoryList';
import PlaylistPicker from '../../components/PlaylistPicker';
import { ALL_CATEGORY } from '../live/channelLists';

interface Props {
  channelCount: number;
  categories: readonly string[];
  selected: string;
  search: string;
  onSearch(text: string): void;
  onSelect(category: string): void;
}

export default function EpgCategoryPanel({ channelCount, categories, selected, search, onSearch, onSelect }: Props) {
  return (
    <div className="floating-panel category-panel epg-cat-panel">
      <div className="epg-cat-header">
        <span className="category-header">EPG</span>
        <span className="count-chip">{channelCount}</span>
      </div>
      <div className="epg-cat-picker">
        <PlaylistPicker />
      </div>
      <input className="dark-field epg-search" type="text" placeholder="Search…" value={search} onChange={(e) => onSearch(e.currentTarget.value)} />
      <div className="category-section-label epg-cat-label">FILTER</div>
      <button type="button" className={`category-item epg-cat-item${selected === ALL_CATEGORY ? ' active' : ''}`} onClick={() => onSelect(ALL_CATEGORY)}>
        <span className="truncate">All Channels</span>
      </button>
      <CategoryList categories={categories} selected={selected} onSelect={onSelect} itemClass="epg-cat-item" />
    </div>
  );
}
