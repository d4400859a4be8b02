// The channel cards, two per row. Only the rows in view (and a few around them) exist in the
// document; the scroll area keeps the height of the whole list.
import { memo, useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { Channel } from '../../stores/types';
import type { ProgrammeTitles } from './programmeTitles';
import { rowCountFor, visibleRows, type RowRange } from './virtualRows';

export const CARDS_PER_ROW = 2;
// Every card has the same height (one line of name, one of programme), so rows are fixed.
export const ROW_HEIGHT = 122;
const OVERSCAN = 3;
const GRID_PADDING = 8;

interface GridProps {
  channels: readonly Channel[];
  selectedId: string | null;
  favoriteIds: ReadonlySet<string>;
  titles: ProgrammeTitles;
  // Whether every heart removes (the favourites pseudo-group).
  allFavorites: boolean;
  // A new value scrolls back to the top (another category or search).
  resetKey: string;
  onSelect(channel: Channel): void;
  onToggleFavorite(channel: Channel): void;
}

function sameRange(a: RowRange, b: RowRange): boolean {
  return a.first === b.first && a.end === b.end;
}

export default function ChannelGrid({ channels, selectedId, favoriteIds, titles, allFavorites, resetKey, onSelect, onToggleFavorite }: GridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const rowCount = rowCountFor(channels.length, CARDS_PER_ROW);
  const [range, setRange] = useState<RowRange>(() => visibleRows(0, 0, ROW_HEIGHT, rowCount, OVERSCAN));

  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const next = visibleRows(el.scrollTop - GRID_PADDING, el.clientHeight, ROW_HEIGHT, rowCount, OVERSCAN);
    setRange((prev) => (sameRange(prev, next) ? prev : next));
  }, [rowCount]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = 0;
  }, [resetKey]);

  useLayoutEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure, resetKey]);

  const rows = [];
  const end = Math.min(range.end, rowCount);
  for (let r = range.first; r < end; r++) {
    const cards = [];
    for (let i = r * CARDS_PER_ROW; i < Math.min((r + 1) * CARDS_PER_ROW, channels.length); i++) {
      const c = channels[i]!;
      cards.push(
        <ChannelCard
          key={i}
          channel={c}
          active={c.id === selectedId}
          favorite={allFavorites || favoriteIds.has(c.id)}
          title={titles.get(c)}
          onSelect={onSelect}
          onToggleFavorite={onToggleFavorite}
        />,
      );
    }
    rows.push(
      <div key={r} className="livetv-grid-row" style={{ transform: `translateY(${GRID_PADDING + r * ROW_HEIGHT}px)` }}>
        {cards}
      </div>,
    );
  }

  return (
    <div className="livetv-channel-scroll" ref={scroller} onScroll={measure}>
      <div className="livetv-channel-grid" style={{ height: rowCount * ROW_HEIGHT + 2 * GRID_PADDING }} data-rows={rowCount}>
        {rows}
      </div>
    </div>
  );
}

interface CardProps {
  channel: Channel;
  active: boolean;
  favorite: boolean;
  title: string | null;
  onSelect(channel: Channel): void;
  onToggleFavorite(channel: Channel): void;
}

export function initialsOf(name: string): string {
  return String(name ?? '').slice(0, 2).toUpperCase();
}

// The logo, or the name's first two letters when there is none or it cannot be loaded. Keyed by
// the address, so a card showing another channel tries its logo afresh.
function ChannelLogo({ logo, name }: { logo: string | null | undefined; name: string }) {
  const [broken, setBroken] = useState(false);
  if (!logo || broken) return <span className="livetv-ch-initials">{initialsOf(name)}</span>;
  return <img src={logo} alt={name} loading="lazy" onError={() => setBroken(true)} />;
}

const ChannelCard = memo(function ChannelCard({ channel, active, favorite, title, onSelect, onToggleFavorite }: CardProps) {
  return (
    <div
      className={`livetv-ch-card${active ? ' active' : ''}`}
      role="button"
      tabIndex={0}
      data-channel-id={channel.id}
      onClick={() => onSelect(channel)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onSelect(channel);
      }}
    >
      <div className="livetv-ch-logo">
        <ChannelLogo key={channel.logo ?? ''} logo={channel.logo} name={channel.name} />
        <HeartButton className="livetv-ch-fav" favorite={favorite} onToggle={() => onToggleFavorite(channel)} />
      </div>
      <div className="livetv-ch-name truncate">{channel.name}</div>
      {title !== null && <div className="livetv-ch-programme truncate">{title}</div>}
    </div>
  );
});

export function HeartButton({ className, favorite, onToggle }: { className: string; favorite: boolean; onToggle(): void }) {
  return (
    <button
      type="button"
      className={`${className} heart-icon${favorite ? ' active' : ''}`}
      title={favorite ? 'Remove from favorites' : 'Add to favorites'}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {favorite ? '♥' : '♡'}
    </button>
  );
}
