// My List: the favourites as a grid, with their type and a remove button.
import { memo } from 'react';
import { useNavigate } from 'react-router-dom';
import { initialOf } from '../components/posterCard';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import type { FavoriteItem } from '../stores/types';
import { favoritesCountText, favoriteTarget, typeBadgeText } from './vod/myList';
import '../styles/vod.css';

const ignore = () => {};

export default function MyListPage() {
  const favorites = useFavoritesStore((s) => s.favorites);
  const navigate = useNavigate();

  if (favorites.length === 0) {
    return (
      <div className="mylist-screen mylist-empty">
        <div className="mylist-empty-inner">
          <div className="mylist-empty-icon">☆</div>
          <h2>Your list is empty</h2>
          <p>Add movies, shows, and channels to your list to find them easily</p>
        </div>
      </div>
    );
  }

  const open = (fav: FavoriteItem) => {
    const target = favoriteTarget(fav);
    if (target) navigate(target.path, { state: target.state });
  };

  return (
    <div className="mylist-screen">
      <h1 className="screen-title">My List</h1>
      <div className="mylist-count">{favoritesCountText(favorites.length)}</div>
      <div className="mylist-grid">
        {favorites.map((fav) => (
          <MyListCard key={fav.id} fav={fav} onOpen={open} />
        ))}
      </div>
    </div>
  );
}

const MyListCard = memo(function MyListCard({ fav, onOpen }: { fav: FavoriteItem; onOpen(fav: FavoriteItem): void }) {
  return (
    <div className="mylist-card" role="button" tabIndex={0} onClick={() => onOpen(fav)} onKeyDown={(e) => e.key === 'Enter' && onOpen(fav)}>
      {fav.poster ? (
        <img className="mylist-poster" src={fav.poster} alt={fav.name} loading="lazy" />
      ) : (
        <div className="mylist-placeholder">{initialOf(fav.name)}</div>
      )}
      <div className="mylist-info">
        <span className="mylist-name truncate">{fav.name}</span>
        <span className={`mylist-type-badge mylist-type-${fav.type}`}>{typeBadgeText(fav.type)}</span>
        <button
          type="button"
          className="mylist-remove"
          title="Remove from list"
          onClick={(e) => {
            e.stopPropagation();
            useFavoritesStore.getState().removeFavorite(fav.id).catch(ignore);
          }}
        >
          ×
        </button>
      </div>
    </div>
  );
});
