// The category export: the catalogue's genre rows as a CSV file ("Type,Category,Title"), built a
// slice at a time with its progress reported, then handed to the web view as a download.
import { inSlices, type SliceOptions } from '../slices';
import { ratingValue } from './catalogue';
import { OTHER_ROW, TRENDING_ROW, type CategoryRow } from './grouping';
import { topRated } from './trending';

export interface ExportItem {
  name: string;
  rating?: string | null;
  genre?: string | null;
}

// "Trending Now" (the 30 best-rated with a rating above 0), then one row per provider genre in
// the order genres first occur ("Other" for none); empty rows left out.
export async function genreRows<T extends ExportItem>(items: readonly T[], opts: SliceOptions = {}): Promise<CategoryRow<T>[]> {
  const ratings: Array<number | null> = new Array(items.length);
  const byGenre = new Map<string, T[]>();
  await inSlices(items.length, (i) => {
    const item = items[i]!;
    ratings[i] = ratingValue(item.rating);
    const g = typeof item.genre === 'string' ? item.genre.trim() : '';
    const key = g === '' ? OTHER_ROW : g;
    const list = byGenre.get(key);
    if (list) list.push(item);
    else byGenre.set(key, [item]);
  }, opts);
  const rows: CategoryRow<T>[] = [];
  const trending = topRated(items, (i) => ratings[i] ?? null, 30, true);
  if (trending.length > 0) rows.push({ title: TRENDING_ROW, items: trending });
  for (const [title, list] of byGenre) rows.push({ title, items: list });
  return rows;
}

// A CSV field: quoted, with inner quotes doubled, when it holds a comma, a quote or a line break.
export function csvField(value: string): string {
  return /[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export function exportFileName(now: Date): string {
  return `morvellance-categories-${now.toISOString().slice(0, 10)}.csv`;
}

export type ExportProgress = (percent: number) => void;

export async function categoriesCsv(
  movies: readonly ExportItem[],
  series: readonly ExportItem[],
  onProgress?: ExportProgress,
  opts: SliceOptions = {},
): Promise<string> {
  const sections: Array<[string, CategoryRow<ExportItem>[]]> = [
    ['Movies', await genreRows(movies, opts)],
    ['Series', await genreRows(series, opts)],
  ];
  const cells: Array<[string, string, ExportItem]> = [];
  for (const [type, rows] of sections) for (const row of rows) for (const item of row.items) cells.push([type, row.title, item]);
  const lines: string[] = new Array(cells.length + 1);
  lines[0] = 'Type,Category,Title';
  let reported = -1;
  await inSlices(cells.length, (i) => {
    const [type, category, item] = cells[i]!;
    const name = typeof item.name === 'string' ? item.name : String(item.name ?? '');
    lines[i + 1] = `${type},${csvField(category)},${csvField(name)}`;
    const percent = Math.round(((i + 1) / cells.length) * 90);
    if (percent !== reported) {
      reported = percent;
      onProgress?.(percent);
    }
  }, opts);
  onProgress?.(95);
  return lines.join('\n');
}

// Hands a text to the web view as a file download.
export function downloadText(text: string, fileName: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export async function exportCategoriesCsv(
  movies: readonly ExportItem[],
  series: readonly ExportItem[],
  onProgress?: ExportProgress,
  download: (text: string, fileName: string, type: string) => void = downloadText,
): Promise<void> {
  const csv = await categoriesCsv(movies, series, onProgress);
  download(csv, exportFileName(new Date()), 'text/csv');
  onProgress?.(100);
}
