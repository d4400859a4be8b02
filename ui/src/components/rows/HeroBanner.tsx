// The rotating banner over the rows: up to five titles, each dressed with its movie-database
// details once they arrive.
//
// Details are asked once per title while the banner lives (a rotation back to a title uses the
// answer already held); an answer for a title no longer shown is kept for later but not shown.
// The rotation timer ends with the banner.
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke } from '../../lib/bridge';
import { displayTitle } from '../../lib/titles/cleanTitle';
import type { TmdbDetails } from '../../lib/tmdbTypes';
import { clipText, isMovieItem, ratingLabel } from './rowLogic';

export interface BannerItem {
  id: string;
  name: string;
  stream_url?: string;
  poster?: string | null;
  backdrop?: string | null;
  plot?: string | null;
  rating?: string | null;
  year?: string | null;
  playlist_id?: string;
}

export interface HeroBannerProps {
  items: readonly BannerItem[];
  onSelect?: (item: BannerItem) => void;
}

export const BANNER_ROTATION_MS = 8000;
const MAX_ITEMS = 5;

type Details = Pick<TmdbDetails, 'backdropUrl' | 'overview' | 'tagline' | 'voteAverage' | 'genres' | 'runtimeMins' | 'releaseDate'>;
// A lookup's outcome: the details, or null when it failed.
type Lookup = Details | null;

function lookupKey(item: BannerItem): string {
  return displayTitle(item.name) + (item.year ?? '').slice(0, 4);
}

export default function HeroBanner({ items, onSelect }: HeroBannerProps) {
  const navigate = useNavigate();
  const shown = items.slice(0, MAX_ITEMS);
  const count = shown.length;
  const [index, setIndex] = useState(0);
  const [answers, setAnswers] = useState<ReadonlyMap<string, Lookup>>(new Map());
  const asked = useRef(new Set<string>());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const current = count > 0 ? shown[Math.min(index, count - 1)]! : null;
  const currentKey = current ? lookupKey(current) : '';

  useEffect(() => {
    if (index > 0 && index >= count) setIndex(Math.max(0, count - 1));
  }, [count, index]);

  useEffect(() => {
    if (count < 2) return;
    const timer = setInterval(() => setIndex((i) => (i + 1) % count), BANNER_ROTATION_MS);
    return () => clearInterval(timer);
  }, [count]);

  useEffect(() => {
    if (!current || asked.current.has(currentKey)) return;
    asked.current.add(currentKey);
    const key = currentKey;
    const record = (value: Lookup) => {
      if (alive.current) setAnswers((m) => new Map(m).set(key, value));
    };
    invoke<TmdbDetails>('fetch_tmdb', {
      title: displayTitle(current.name),
      year: current.year ?? null,
      mediaType: isMovieItem(current) ? 'movie' : 'tv',
    }).then(
      (d) =>
        record({
          backdropUrl: d.backdropUrl,
          overview: d.overview,
          tagline: d.tagline,
          voteAverage: d.voteAverage,
          genres: d.genres,
          runtimeMins: d.runtimeMins,
          releaseDate: d.releaseDate,
        }),
      () => record(null),
    );
  }, [current, currentKey]);

  if (!current) return null;
  const details = answers.get(currentKey) ?? null;
  const movie = isMovieItem(current);
  const title = displayTitle(current.name);

  const stars = details?.voteAverage ? ratingLabel(details.voteAverage) : ratingLabel(current.rating);
  const year = (details && details.releaseDate != null ? details.releaseDate : current.year ?? '').slice(0, 4);
  const overview = details?.overview ?? '';
  const plot = clipText(overview.length > 10 ? overview : current.plot ?? '', 220);

  const openDetails = () => {
    if (onSelect) onSelect(current);
    else navigate(movie ? '/vod' : '/series', { state: { preSelectedItem: current } });
  };
  const play = () => {
    if (movie && current.stream_url) {
      navigate('/player', {
        state: { url: current.stream_url, title, live: false, resumeKey: `playlist:${current.playlist_id ?? ''}:vod:${current.id}` },
      });
    } else {
      openDetails();
    }
  };

  return (
    <section className="hero-banner" data-current={index}>
      <div className="hero-bg">
        {shown.map((item, i) => {
          const own = item.backdrop || item.poster || null;
          const src = i === index && details?.backdropUrl ? details.backdropUrl : own;
          if (!src) return null;
          const backdrop = (i === index && !!details?.backdropUrl) || !!item.backdrop;
          return (
            <img
              key={item.id}
              className={`hero-bg-img ${backdrop ? 'backdrop' : 'poster'}${i === index ? ' active' : ''}`}
              src={src}
              alt=""
              draggable={false}
            />
          );
        })}
      </div>
      <div className="hero-gradient" />
      <div className="hero-content">
        <h1 className="hero-title">{title}</h1>
        {details?.tagline && <p className="hero-tagline">{details.tagline}</p>}
        <div className="hero-badges">
          {stars && <span className="hero-badge green">{stars}</span>}
          {year && <span className="hero-badge">{year}</span>}
          {(details?.genres ?? []).slice(0, 2).map((g) => (
            <span key={g} className="hero-badge">
              {g}
            </span>
          ))}
          {details?.runtimeMins ? <span className="hero-badge">{details.runtimeMins}m</span> : null}
          {!details && <span className="hero-badge">{movie ? 'MOVIE' : 'SERIES'}</span>}
        </div>
        {plot && <p className="hero-plot">{plot}</p>}
        <div className="hero-actions">
          {movie && (
            <button type="button" className="hero-btn primary" onClick={play}>
              ▶ Play
            </button>
          )}
          <button type="button" className="hero-btn secondary" onClick={openDetails}>
            <span className="hero-info-icon">i</span> Details
          </button>
        </div>
      </div>
      {count >= 2 && (
        <div className="hero-dots">
          {shown.map((item, i) => (
            <button
              key={item.id}
              type="button"
              className={`hero-dot${i === index ? ' active' : ''}`}
              aria-label={`Show ${displayTitle(item.name)}`}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
      )}
    </section>
  );
}
