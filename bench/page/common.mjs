// What the page benchmarks share: the built page and its policy, the browser, a script that marks
// the first drawn row and collects long tasks, and the figures' arithmetic.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.env.MORV_ROOT ?? path.resolve(here, '..', '..');
const bin = process.env.MORV_BENCH_BIN ?? path.join(root, 'build-bench', 'bin');
export const dist = process.env.MORV_UI_DIST ?? path.resolve(bin, '..', 'ui', 'dist');
export const csp = process.env.MORV_PAGE_CSP ?? execFileSync(path.join(bin, 'bench_page_csp'), { encoding: 'utf8' });

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.MORV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Run before the page's own script: window.__bench.firstRow is the moment an element matching
// firstRowSelector enters the document, decoded the moment the bridge's largest answer is decoded,
// decoding the [start, end] of each answer's JSON.parse, longTasks every main-thread task over
// 50 ms from the start of the document.
// With parseAlone, the page gets each answer in a task after the one that decoded it, so that
// the page's own work on an answer is never counted in the bridge's task; a trace marks the end
// of each decoding with the time stamp "morv-bench-decoded <length of the answer's text>".
export function benchInitScript(firstRowSelector, { parseAlone = false } = {}) {
  return `(() => {
  window.__bench = { firstRow: null, longTasks: [], decoded: null, decodedSize: 0, decoding: [] };
  Response.prototype.json = async function () {
    const text = await this.text();
    const t0 = performance.now();
    const value = JSON.parse(text);
    window.__bench.decoding.push([t0, performance.now()]);
    if (${parseAlone}) {
      console.timeStamp('morv-bench-decoded ' + text.length);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    if (text.length > window.__bench.decodedSize) {
      window.__bench.decodedSize = text.length;
      window.__bench.decoded = performance.now();
    }
    return value;
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const seen = () => {
    if (window.__bench.firstRow === null && document.querySelector(${JSON.stringify(firstRowSelector)})) {
      window.__bench.firstRow = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(seen);
  document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { childList: true, subtree: true }));
})();`;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

export const ms = (x) => (x === null || x === undefined ? 'n/a' : `${x.toFixed(0)} ms`);
