// The cards of the Movies and Series rows and grids.
import HomeRowCard, { PosterImage } from '../../components/rows/HomeRowCard';
import { ratingLabel } from '../../components/rows/rowLogic';
import { displayTitle } from '../../lib/titles/cleanTitle';

interface CardItem {
  name: string;
  poster?: string | null;
  rating?: string | null;
  stream_url?: string;
  _versions?: readonly unknown[];
}

const versionCount = (item: CardItem) => (Array.isArray(item._versions) ? item._versions.length : 1);

// A movie: the poster row card, with "TMDB" on a title the playlist does not carry.
export function MovieRowCard({ item, poster, tmdbBadge, onOpen }: { item: CardItem; poster?: string | null; tmdbBadge: boolean; onOpen(): void }) {
  const card = <HomeRowCard poster={poster ?? item.poster} name={item.name} rating={item.rating} versions={versionCount(item)} onClick={onOpen} />;
  if (!tmdbBadge || item.stream_url) return card;
  return (
    <div className="vod-row-card-wrap">
      {card}
      <span className="vod-row-tmdb-badge">TMDB</span>
    </div>
  );
}

// A series: the poster row card with its name under the picture.
export function SeriesRowCard({ item, onOpen }: { item: CardItem; onOpen(): void }) {
  const title = displayTitle(item.name);
  const stars = ratingLabel(item.rating);
  const versions = versionCount(item);
  return (
    <button type="button" className="home-row-card series-row-card" onClick={onOpen} title={title}>
      <div className="home-row-poster">
        <PosterImage src={item.poster} letter={title} />
        <div className="home-row-veil">
          <span className="home-row-play">▶</span>
        </div>
        {stars && <span className="home-row-rating">{stars}</span>}
        {versions > 1 && <span className="home-row-versions">{versions} ver.</span>}
      </div>
      <div className="series-row-name truncate">{title}</div>
    </button>
  );
}
