// The movie detail view: backdrop, poster, texts and badges, the actions, cast and similar titles.
import { useState } from 'react';
import HorizontalRow from '../../components/rows/HorizontalRow';
import { ratingLabel } from '../../components/rows/rowLogic';
import { displayTitle } from '../../lib/titles/cleanTitle';
import type { Version } from '../../lib/titles/grouping';
import type { TmdbCastEntry } from './metadata';
import type { MovieDetailFields, MovieRecord } from './movieDetail';

export interface SimilarCard {
  id: string;
  name: string;
  poster?: string | null;
  rating?: string | null;
}

interface Props {
  item: Version<MovieRecord>;
  versions: readonly Version<MovieRecord>[];
  fields: MovieDetailFields;
  cast: readonly TmdbCastEntry[];
  hasTrailer: boolean;
  favorite: boolean;
  similar: readonly SimilarCard[];
  onBack(): void;
  onPlay(): void;
  onTrailer(): void;
  onToggleFavorite(): void;
  onVersion(label: string): void;
  onOpenSimilar(item: SimilarCard): void;
}

// A picture hidden when it fails to load.
export function HidingImage({ src, className, alt = '' }: { src: string; className: string; alt?: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === src) return null;
  return <img className={className} src={src} alt={alt} loading="lazy" draggable={false} onError={() => setFailed(src)} />;
}

// "Version:" and the labels of a title's versions, shown when it has more than one.
export function VersionSelect({ versions, value, onChange }: { versions: readonly { _region: string }[]; value: string; onChange(label: string): void }) {
  if (versions.length <= 1) return null;
  return (
    <div className="detail-version-row">
      <span className="detail-version-label">Version:</span>
      <select className="dark-field detail-version-select" value={value} onChange={(e) => onChange(e.target.value)}>
        {versions.map((v) => (
          <option key={v._region} value={v._region}>
            {v._region}
          </option>
        ))}
      </select>
    </div>
  );
}

export const firstLetter = (name: unknown) => Array.from(typeof name === 'string' ? name : '')[0] ?? '';

export default function MovieDetail(p: Props) {
  const { fields } = p;
  const playable = typeof p.item.stream_url === 'string' && p.item.stream_url !== '';
  return (
    <div className="detail-view">
      <DetailBackdrop src={fields.backdrop} />
      <div className="detail-body">
        <button type="button" className="detail-back-btn" onClick={p.onBack}>
          ← Back
        </button>
        <div className="detail-hero">
          <div className="detail-poster-box">{fields.poster && <HidingImage className="detail-poster" src={fields.poster} alt={fields.title} />}</div>
          <div className="detail-info">
            <h1 className="detail-title">{fields.title}</h1>
            {fields.tagline && <p className="detail-tagline">{fields.tagline}</p>}
            <VersionSelect versions={p.versions} value={p.item._region ?? 'Default'} onChange={p.onVersion} />
            <div className="detail-badges">
              {fields.rating && (
                <span className="detail-badge rating">
                  {fields.rating}
                  {fields.voteCount && <span className="detail-vote-count"> {fields.voteCount}</span>}
                </span>
              )}
              {fields.year && <span className="detail-badge">{fields.year}</span>}
              {fields.runtime && <span className="detail-badge">{fields.runtime}</span>}
              {fields.genres.map((g, i) => (
                <span key={`${i}-${g}`} className="detail-badge">
                  {g}
                </span>
              ))}
            </div>
            {fields.plot && <p className="detail-plot">{fields.plot}</p>}
            {fields.director && (
              <p className="detail-credit">
                <span className="detail-credit-label">Director:</span> {fields.director}
              </p>
            )}
            {fields.castLine && (
              <p className="detail-credit">
                <span className="detail-credit-label">Cast:</span> {fields.castLine}
              </p>
            )}
            {fields.awards && <p className="detail-awards">🏆 {fields.awards}</p>}
            <div className="detail-actions">
              {playable ? (
                <button type="button" className="detail-pill-btn primary" onClick={p.onPlay}>
                  ▶ Play
                </button>
              ) : (
                <button type="button" className="detail-pill-btn primary" disabled title="No local source — not in your playlist">
                  ▶ Not Available
                </button>
              )}
              {p.hasTrailer && (
                <button type="button" className="detail-pill-btn trailer" onClick={p.onTrailer}>
                  ▶ Trailer
                </button>
              )}
              <button
                type="button"
                className={`detail-fav-btn${p.favorite ? ' fav-active' : ''}`}
                title={p.favorite ? 'Remove from Favorites' : 'Add to Favorites'}
                onClick={p.onToggleFavorite}
              >
                {p.favorite ? '★' : '+'}
              </button>
            </div>
          </div>
        </div>
        {p.cast.length > 0 && <CastRow cast={p.cast} />}
        {p.similar.length > 0 && (
          <HorizontalRow title="Similar Movies">
            {p.similar.map((s, i) => (
              <SimilarCardView key={`${s.id}-${i}`} item={s} onOpen={() => p.onOpenSimilar(s)} />
            ))}
          </HorizontalRow>
        )}
      </div>
    </div>
  );
}

function CastRow({ cast }: { cast: readonly TmdbCastEntry[] }) {
  return (
    <section className="detail-cast">
      <h2 className="detail-cast-heading">Cast</h2>
      <div className="detail-cast-row">
        {cast.map((c, i) => (
          <div key={i} className="detail-cast-card">
            <div className="detail-cast-photo">
              {c.profileUrl ? <HidingImage className="detail-cast-img" src={c.profileUrl} alt={c.name} /> : <span className="detail-cast-letter">{firstLetter(c.name)}</span>}
            </div>
            <div className="detail-cast-name">{c.name}</div>
            {c.character && <div className="detail-cast-character truncate">{c.character}</div>}
          </div>
        ))}
      </div>
    </section>
  );
}

export function SimilarCardView({ item, onOpen, rawName = false }: { item: SimilarCard; onOpen(): void; rawName?: boolean }) {
  const title = rawName ? item.name : displayTitle(item.name);
  const stars = ratingLabel(item.rating);
  return (
    <button type="button" className="sim-card" onClick={onOpen} title={title}>
      {item.poster ? <HidingImage className="sim-img" src={item.poster} alt="" /> : <span className="sim-letter">{firstLetter(rawName ? item.name : title)}</span>}
      {stars && <span className="sim-rating">{stars}</span>}
      <span className="sim-title">{title}</span>
    </button>
  );
}

// The picture fixed behind the whole view, blurred and darkened.
export function DetailBackdrop({ src }: { src: string | null }) {
  return (
    <div className="detail-backdrop-full">
      {src && <HidingImage className="detail-backdrop-img" src={src} />}
      <div className="detail-backdrop-shade" />
    </div>
  );
}
