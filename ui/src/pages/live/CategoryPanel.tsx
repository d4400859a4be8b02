// The left column of the Live TV page: count, playlist picker, search, favourites, categories.
import CategoryList from '../../components/CategoryList';
import PlaylistPicker from '../../components/PlaylistPicker';
import { ALL_CATEGORY, FAVORITES_CATEGORY } from './channelLists';

interface Props {
  channelCount: number;
  favoriteCount: number;
  categories: readonly string[];
  selected: string;
  search: string;
  onSearch(text: string): void;
  onSelect(category: string): void;
}

export default function CategoryPanel({ channelCount, favoriteCount, categories, selected, search, onSearch, onSelect }: Props) {
  return (
    <div className="floating-panel category-panel livetv-cat-panel">
      <div className="livetv-cat-header">
        <span className="category-header">Channels</span>
        <span className="count-chip">{channelCount}</span>
      </div>
      <div className="livetv-cat-picker">
        <PlaylistPicker />
      </div>
      <input className="dark-field livetv-search" type="text" placeholder="Search…" value={search} onChange={(e) => onSearch(e.currentTarget.value)} />
      <button
        type="button"
        className={`category-item livetv-cat-item livetv-cat-favorites${selected === FAVORITES_CATEGORY ? ' active' : ''}`}
        onClick={() => onSelect(FAVORITES_CATEGORY)}
      >
        <span className="livetv-cat-heart">♥</span>
        <span className="truncate">Favorites</span>
        {favoriteCount > 0 && <span className="livetv-cat-fav-count">{favoriteCount}</span>}
      </button>
      <div className="category-section-label livetv-cat-label">ALL</div>
      <button type="button" className={`category-item livetv-cat-item${selected === ALL_CATEGORY ? ' active' : ''}`} onClick={() => onSelect(ALL_CATEGORY)}>
        <span className="truncate">All Channels</span>
      </button>
      <CategoryList categories={categories} selected={selected} onSelect={onSelect} itemClass="livetv-cat-item" />
    </div>
  );
}
