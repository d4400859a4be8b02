// Search: the names of the channels, movies and series the store holds, at most 20 of each kind.
import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import PosterCard from '../components/PosterCard';
import type { CardItem, CardItemType } from '../components/posterCard';
import { usePlaylistStore, withVodImages } from '../stores/usePlaylistStore';
import { prepareSearch, searchCatalogue, searchHint } from './vod/search';
import '../styles/vod.css';

export default function SearchPage() {
  const channels = usePlaylistStore((s) => s.channels);
  const vods = usePlaylistStore((s) => s.vods);
  const series = usePlaylistStore((s) => s.series);
  const vodImages = usePlaylistStore((s) => s.vodImages);
  const [query, setQuery] = useState('');
  const deferred = useDeferredValue(query);

  useEffect(() => prepareSearch({ channels, vods, series }), [channels, vods, series]);
  const results = useMemo(() => searchCatalogue(deferred, { channels, vods, series }), [deferred, channels, vods, series]);
  const hint = searchHint(deferred, results);
  // Pictures found for movies after the list was fetched (a detail's lookup) dress their cards.
  const movies = useMemo(() => results.vods.map((m) => withVodImages(m, vodImages)), [results.vods, vodImages]);

  return (
    <div className="search-screen">
      <div className="search-bar-wrap">
        <input
          className="search-bar"
          type="text"
          autoFocus
          placeholder="Search channels, movies, series…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </div>
      {hint !== null ? (
        <p className="search-hint">{hint}</p>
      ) : (
        <>
          <Section title="Live TV" items={results.channels} itemType="channel" />
          <Section title="Movies" items={movies} itemType="vod" />
          <Section title="Series" items={results.series} itemType="series" />
        </>
      )}
    </div>
  );
}

function Section({ title, items, itemType }: { title: string; items: readonly CardItem[]; itemType: CardItemType }) {
  if (items.length === 0) return null;
  return (
    <section className="search-section">
      <h2 className="search-section-title">{title}</h2>
      <div className="search-results">
        {items.map((item) => (
          <PosterCard key={item.id} item={item} itemType={itemType} aspectRatio={itemType === 'channel' ? 'wide' : 'poster'} />
        ))}
      </div>
    </section>
  );
}
