// How both guide benchmarks scroll: scripts run in the page, and the modes and row heights.

// Scrolls the rows area from top to bottom, one screenful per frame; resolves to the frame count
// and the time it took.
export const SCROLL = `new Promise((resolve) => {
  const area = document.querySelector('.epg-rows-area');
  const t0 = performance.now();
  let frames = 0;
  const step = () => {
    const bottom = area.scrollHeight - area.clientHeight;
    if (area.scrollTop >= bottom - 1 || frames > 100000) {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve({ frames, ms: performance.now() - t0, from: t0, last: document.querySelector('.epg-row[data-row="' + (area.scrollHeight / 48 - 1) + '"] .epg-program') !== null })));
      return;
    }
    area.scrollTop = Math.min(bottom, area.scrollTop + area.clientHeight);
    frames++;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
})`;

// Scrolls an area by `rows` rows of rowPx, `perFrame` rows per animation frame, from the top;
// resolves to the gaps between the frames (ms) and the moment it began.
export const BY_ROWS = `(async ({ selector, rowPx, perFrame, rows }) => {
  const area = document.querySelector(selector);
  area.scrollTop = 0;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  for (let i = 0; i < 10; i++) await frame();
  const stamps = [await frame()];
  for (let moved = 0; moved < rows; ) {
    moved = Math.min(rows, moved + perFrame);
    area.scrollTop = moved * rowPx;
    stamps.push(await frame());
  }
  stamps.push(await frame());
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
  return { gaps, from: stamps[0] };
})`;

export const SCROLL_ROWS = 100;
export const MODES = [
  { name: 'one row per frame', perFrame: 1 },
  { name: 'ten rows per frame', perFrame: 10 },
];
export const GUIDE_ROW_PX = 48;
export const LIVE_ROW_PX = 122;

