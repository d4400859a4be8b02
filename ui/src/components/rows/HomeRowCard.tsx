// A poster card of a row: the poster (or the title's first letter), rating and versions chips,
// the title on hover.
import { useState } from 'react';
import { displayTitle } from '../../lib/titles/cleanTitle';
import { ratingLabel } from './rowLogic';

export interface HomeRowCardProps {
  poster?: string | null;
  name: string;
  rating?: string | null;
  versions?: number;
  onClick: () => void;
}

export default function HomeRowCard({ poster, name, rating, versions = 1, onClick }: HomeRowCardProps) {
  const title = displayTitle(name);
  const stars = ratingLabel(rating);
  return (
    <button type="button" className="home-row-card" onClick={onClick} title={title}>
      <div className="home-row-poster">
        <PosterImage src={poster} letter={title} />
        <div className="home-row-veil">
          <span className="home-row-play">▶</span>
        </div>
        {stars && <span className="home-row-rating">{stars}</span>}
        {versions > 1 && <span className="home-row-versions">{versions} ver.</span>}
        <span className="home-row-title">{title}</span>
      </div>
    </button>
  );
}

// The poster loaded lazily and hidden when it fails; without one, the first letter on a tile.
export function PosterImage({ src, letter }: { src?: string | null; letter: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src) return <span className="home-row-letter">{Array.from(letter)[0] ?? ''}</span>;
  if (failed === src) return null;
  return <img className="home-row-img" src={src} alt="" loading="lazy" draggable={false} onError={() => setFailed(src)} />;
}
