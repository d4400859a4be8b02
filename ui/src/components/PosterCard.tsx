// A poster card with play and favourite buttons for a channel, movie or series.
import { memo, useState, type MouseEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { cardFavorite, cardImage, cardTarget, initialOf, ratingText, toggleFavorite, type CardItem, type CardItemType } from './posterCard';

interface Props {
  item: CardItem;
  itemType: CardItemType;
  epgTitle?: string | null;
  onPlay?: (item: CardItem) => void;
  onSelect?: (item: CardItem) => void;
  aspectRatio?: 'poster' | 'wide';
}

function PosterCard({ item, itemType, epgTitle, onPlay, onSelect, aspectRatio = 'poster' }: Props) {
  const navigate = useNavigate();
  const favorite = useFavoritesStore((s) => s.favorites.some((f) => f.id === item.id));
  const [failed, setFailed] = useState(false);
  const image = cardImage(item);
  const rating = 'rating' in item ? ratingText(item.rating) : null;

  const play = () => {
    if (onPlay) return onPlay(item);
    const target = cardTarget(item, itemType);
    navigate(target.path, { state: target.state });
  };
  const open = () => (onSelect ? onSelect(item) : play());
  const onFavorite = (e: MouseEvent) => {
    e.stopPropagation();
    toggleFavorite(cardFavorite(item, itemType));
  };

  return (
    <div className={`poster-card ${aspectRatio}`} role="button" tabIndex={0} onClick={open} onKeyDown={(e) => e.key === 'Enter' && open()}>
      <div className="poster-img-wrap">
        {image && !failed ? (
          <img className="poster-img" src={image} alt={item.name} loading="lazy" onError={() => setFailed(true)} />
        ) : (
          <div className="poster-placeholder">{initialOf(item.name)}</div>
        )}
        <div className="poster-veil">
          <button
            type="button"
            className="play-btn"
            aria-label="Play"
            onClick={(e) => {
              e.stopPropagation();
              play();
            }}
          >
            ▶
          </button>
        </div>
        {rating && <span className="rating-badge">{rating}</span>}
        <button
          type="button"
          className={`fav-btn${favorite ? ' active' : ''}`}
          title={favorite ? 'Remove from Favorites' : 'Add to Favorites'}
          onClick={onFavorite}
        >
          {favorite ? '★' : '☆'}
        </button>
      </div>
      <div className="poster-title truncate">{item.name}</div>
      {epgTitle ? <div className="poster-subtitle truncate">{epgTitle}</div> : null}
    </div>
  );
}

export default memo(PosterCard);
