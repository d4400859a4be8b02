// What the Home and Movies benchmarks measure of category rows: the moment every row is drawn,
// not the first one ("Trending Now" is drawn from the ratings before any title is grouped).
//
// ROWS_INIT runs before the page's script: it keeps every change of the number of drawn rows
// (`.h-row` holding a card) with its time, and the time of the last click anywhere.

export const ROWS_INIT = `(() => {
  const rows = { changes: [], count: 0, clickAt: null, lastMutation: 0 };
  window.__rows = rows;
  const count = () => {
    let n = 0;
    for (const r of document.querySelectorAll('.h-row')) if (r.querySelector('.home-row-card')) n++;
    return n;
  };
  const seen = () => {
    rows.lastMutation = performance.now();
    const n = count();
    if (n !== rows.count) {
      rows.count = n;
      rows.changes.push([performance.now(), n]);
    }
  };
  document.addEventListener('click', () => (rows.clickAt = performance.now()), true);
  document.addEventListener('DOMContentLoaded', () => new MutationObserver(seen).observe(document.body, { childList: true, subtree: true }));
})();`;

// Waits until more than one row is drawn and the number has not changed for quietMs; answers the
// moment the number reached its final value and that number.
export async function allRowsDrawn(page, { quietMs = 1500, timeout = 180_000, since = 0 } = {}) {
  await page.waitForFunction(
    ([quiet, from]) => {
      const r = window.__rows;
      const last = r.changes[r.changes.length - 1];
      return r.count > 1 && last && last[0] >= from && performance.now() - last[0] > quiet;
    },
    [quietMs, since],
    { timeout, polling: 50 },
  );
  return page.evaluate(() => {
    const r = window.__rows;
    const last = r.changes[r.changes.length - 1];
    return { at: last[0], rows: last[1] };
  });
}

// A second visit: leave for another page (the sidebar entry `away`, whose `awaySelector` then
// shows), click the sidebar entry `back`, and wait until the same number of rows is drawn again.
// Answers the time from the click to that moment.
export async function secondVisit(page, { away, awaySelector, back, rows, timeout = 60_000 }) {
  await page.locator(`.sidebar .nav-item[data-label="${away}"]`).click();
  await page.locator(awaySelector).first().waitFor({ timeout });
  await page.waitForFunction(() => window.__rows.count === 0, null, { timeout, polling: 20 });
  await page.waitForTimeout(300);
  await page.locator(`.sidebar .nav-item[data-label="${back}"]`).click();
  await page.waitForFunction((n) => window.__rows.count >= n, rows, { timeout, polling: 10 });
  return page.evaluate((n) => {
    const r = window.__rows;
    const reached = r.changes.find(([t, c]) => t >= r.clickAt && c >= n);
    return reached[0] - r.clickAt;
  }, rows);
}

// Main-thread tasks over 50 ms (window.__bench.longTasks) that overlap [from, to].
export function tasksBetween(tasks, from, to) {
  return tasks.filter((t) => t.start + t.duration >= from && t.start <= to);
}
