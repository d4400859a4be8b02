// Named moments in the page's performance timeline, for the benchmarks in the program: there the
// bridge reads answers in a script world of its own, out of a page script's sight, so the page
// says itself when it asked for a list and when the list was decoded. A name holds its latest
// moment only.
export function markMoment(name: string): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  performance.clearMarks(name);
  performance.mark(name);
}
