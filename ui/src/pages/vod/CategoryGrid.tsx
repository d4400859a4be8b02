// One category whole: a header with the way back, a search box, and the virtualised grid.
import { useEffect, useState, type ReactNode } from 'react';
import { rowCardWidth } from './gridLayout';
import VirtualGrid from './VirtualGrid';

const GAP = 12;

interface Props<T> {
  backLabel: string;
  title: string;
  items: readonly T[];
  search: string;
  onSearch(text: string): void;
  onBack(): void;
  keyOf(item: T, index: number): string;
  render(item: T): ReactNode;
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return width;
}

export default function CategoryGrid<T>({ backLabel, title, items, search, onSearch, onBack, keyOf, render }: Props<T>) {
  const cardWidth = rowCardWidth(useWindowWidth());
  return (
    <div className="vod-grid-view">
      <div className="vod-header">
        <button type="button" className="vod-grid-back" onClick={onBack}>
          {backLabel}
        </button>
        <h1 className="screen-title">{title}</h1>
        <input className="search-input dark-field" type="text" placeholder="Search…" value={search} onChange={(e) => onSearch(e.target.value)} />
      </div>
      <VirtualGrid
        className="vod-grid"
        items={items}
        cardWidth={cardWidth}
        cardHeight={Math.round(cardWidth * 1.5)}
        gap={GAP}
        resetKey={title}
        keyOf={keyOf}
        render={render}
      />
    </div>
  );
}
