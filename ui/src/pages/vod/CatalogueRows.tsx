// A catalogue page's list: its title, the playlist picker and the search box, then its category
// rows of cards (or the loading line while the rows are made, or the failed load with Retry).
import { Fragment, type ReactNode } from 'react';
import LoadFailed from '../../components/LoadFailed';
import PlaylistPicker from '../../components/PlaylistPicker';
import HorizontalRow from '../../components/rows/HorizontalRow';
import type { CategoryRow } from '../../lib/titles/grouping';
import { ROW_CARD_LIMIT } from './catalogueView';

interface Props<T> {
  title: string;
  searchPlaceholder: string;
  search: string;
  onSearch(text: string): void;
  loading: boolean;
  loadingText: string;
  // The list's load failed: shown in place of the rows.
  failed?: { title: string; error: string; retry(): void } | null;
  rows: readonly CategoryRow<T>[];
  // A row's "See all", where the page shows a category whole.
  onSeeAll?: (title: string) => void;
  keyOf(item: T, index: number): string;
  card(item: T): ReactNode;
}

export default function CatalogueRows<T>({ title, searchPlaceholder, search, onSearch, loading, loadingText, failed, rows, onSeeAll, keyOf, card }: Props<T>) {
  return (
    <>
      <div className="vod-header">
        <h1 className="screen-title">{title}</h1>
        <PlaylistPicker />
        <input className="search-input dark-field" type="text" placeholder={searchPlaceholder} value={search} onChange={(e) => onSearch(e.target.value)} />
      </div>
      {loading ? (
        <div className="screen-loading">{loadingText}</div>
      ) : failed ? (
        <LoadFailed title={failed.title} error={failed.error} onRetry={failed.retry} />
      ) : (
        rows.map((row) => (
          <HorizontalRow key={row.title} title={row.title} onSeeAll={onSeeAll && (() => onSeeAll(row.title))}>
            {row.items.slice(0, ROW_CARD_LIMIT).map((item, i) => (
              <Fragment key={keyOf(item, i)}>{card(item)}</Fragment>
            ))}
          </HorizontalRow>
        ))
      )}
    </>
  );
}
