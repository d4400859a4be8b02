// The series detail view: backdrop, poster, texts and badges, the season and favourite actions,
// the episode cards of the chosen season, and similar series.
import { useRef, useState } from 'react';
import HorizontalRow from '../../components/rows/HorizontalRow';
import { ratingLabel } from '../../components/rows/rowLogic';
import { displayTitle } from '../../lib/titles/cleanTitle';
import type { Version } from '../../lib/titles/grouping';
import type { Episode, SeriesDetail as SeriesDetailRecord, SeriesItem } from '../../stores/types';
import type { TmdbEpisode } from './metadata';
import { DetailBackdrop, HidingImage, SimilarCardView, VersionSelect, type SimilarCard } from './MovieDetail';
import { DragScroll, episodeCard, seasonEpisodes, seasonKeys } from './seriesDetail';

interface Props {
  detail: SeriesDetailRecord;
  versions: readonly Version<SeriesItem>[];
  versionLabel: string;
  season: string;
  episodes: ReadonlyMap<number, TmdbEpisode>;
  favorite: boolean;
  similar: readonly SimilarCard[];
  onBack(): void;
  onVersion(label: string): void;
  onSeason(key: string): void;
  onToggleFavorite(): void;
  onPlay(episode: Episode): void;
  onOpenSimilar(item: SimilarCard): void;
}

export default function SeriesDetail(p: Props) {
  const series = p.detail.series;
  const title = displayTitle(series.name);
  const year = typeof series.year === 'string' ? series.year.slice(0, 4) : '';
  const rating = ratingLabel(series.rating);
  const keys = seasonKeys(p.detail.seasons);
  return (
    <div className="detail-view">
      <DetailBackdrop src={series.backdrop || series.poster || null} />
      <div className="detail-body">
        <button type="button" className="detail-back-btn" onClick={p.onBack}>
          ← Back
        </button>
        <div className="detail-hero">
          <div className="detail-poster-box">{series.poster && <HidingImage className="detail-poster" src={series.poster} alt={title} />}</div>
          <div className="detail-info">
            <h1 className="detail-title">{title}</h1>
            <VersionSelect versions={p.versions} value={p.versionLabel} onChange={p.onVersion} />
            <div className="detail-badges">
              {year && <span className="detail-badge">{year}</span>}
              {rating && <span className="detail-badge rating">{rating}</span>}
              {series.genre && <span className="detail-badge">{series.genre}</span>}
              <span className="detail-badge">Series</span>
            </div>
            {series.plot && <p className="detail-plot">{series.plot}</p>}
            <div className="detail-actions">
              <select className="styled-select season-select-pill" value={p.season} onChange={(e) => p.onSeason(e.target.value)}>
                {keys.map((k) => (
                  <option key={k} value={k}>
                    Season {k}
                  </option>
                ))}
              </select>
              <button type="button" className={`detail-pill-btn${p.favorite ? ' fav-active' : ''}`} onClick={p.onToggleFavorite}>
                {p.favorite ? '★ In Favorites' : '☆ Add to Favorites'}
              </button>
            </div>
          </div>
        </div>
        <h2 className="episodes-heading">Episodes — Season {p.season}</h2>
        <EpisodeList episodes={seasonEpisodes(p.detail.seasons, p.season)} tmdb={p.episodes} onPlay={p.onPlay} />
        {p.similar.length > 0 && (
          <HorizontalRow title="Similar Series">
            {p.similar.map((s, i) => (
              <SimilarCardView key={`${s.id}-${i}`} item={s} rawName onOpen={() => p.onOpenSimilar(s)} />
            ))}
          </HorizontalRow>
        )}
      </div>
    </div>
  );
}

function EpisodeList({ episodes, tmdb, onPlay }: { episodes: Episode[]; tmdb: ReadonlyMap<number, TmdbEpisode>; onPlay(e: Episode): void }) {
  const list = useRef<HTMLDivElement>(null);
  const drag = useRef(new DragScroll()).current;
  const [grabbing, setGrabbing] = useState(false);
  const end = () => {
    drag.release();
    setGrabbing(false);
  };
  return (
    <div
      ref={list}
      className={`episode-list${grabbing ? ' grabbing' : ''}`}
      onMouseDown={(e) => {
        if (e.button !== 0 || !list.current) return;
        e.preventDefault();
        drag.press(e.clientX, list.current.scrollLeft);
        setGrabbing(true);
      }}
      onMouseMove={(e) => {
        const left = drag.move(e.clientX);
        if (left !== null && list.current) list.current.scrollLeft = left;
      }}
      onMouseUp={end}
      onMouseLeave={end}
    >
      {episodes.map((ep) => {
        const card = episodeCard(ep, tmdb.get(Number(ep.episode_num)));
        return (
          <button
            key={ep.id}
            type="button"
            className="episode-card"
            onClick={() => {
              if (drag.clickAllowed()) onPlay(ep);
            }}
          >
            <div className="ep-card-thumb">
              {card.thumbnail ? <HidingImage className="ep-card-img" src={card.thumbnail} /> : <span className="ep-card-placeholder">{card.badge}</span>}
              <span className="ep-card-badge">{card.badge}</span>
              <div className="ep-card-veil">▶ Play</div>
            </div>
            <div className="ep-card-body">
              <div className="ep-card-title truncate">{card.title}</div>
              {card.overview && <div className="ep-card-overview">{card.overview}</div>}
              {card.runtime && <div className="ep-card-runtime">{card.runtime}</div>}
            </div>
          </button>
        );
      })}
    </div>
  );
}
