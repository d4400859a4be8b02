// The desktop shell loads the page again when its process stopped responding or died, at the
// route it was on, with this flag in the query (src/platform/page_recovery.h). The page says so
// once: it takes the flag out of its address at start, so reloading that entry says nothing.
export const RELOADED_FLAG = 'reloaded';
export const RELOADED_TEXT = 'The page stopped responding and was reloaded.';
export const RELOADED_SHOWN_MS = 10_000;

// Whether the query carries the flag, and the query without it ('' when nothing is left).
export function takeReloadedFlag(search: string): { reloaded: boolean; search: string } {
  const params = new URLSearchParams(search);
  if (!params.has(RELOADED_FLAG)) return { reloaded: false, search };
  params.delete(RELOADED_FLAG);
  const rest = params.toString();
  return { reloaded: true, search: rest ? `?${rest}` : '' };
}
