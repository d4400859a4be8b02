// The page-test harness itself: the page arrives under the program's policy with the fake bridge
// in place before its script, and the backend sees the page's calls.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, programCsp } from '../lib/harness.mjs';

test('the page is served with the program policy and the bridge is there before its script', async (t) => {
  const { page, goto } = await openPage(t);
  const response = await goto('/');
  assert.equal(response.headers()['content-security-policy'], programCsp());
  assert.match(programCsp(), /script-src 'self'/);
  assert.deepEqual(await page.evaluate(() => [window.__MORV__.platform, window.__MORV__.windowLabel]), ['linux', 'main']);
  // The page's own script mounted React into #root.
  await page.waitForFunction(() => Object.keys(document.getElementById('root')).some((k) => k.startsWith('__reactContainer')));
});

test('an inline script is refused by the policy', async (t) => {
  const { page, goto } = await openPage(t, { allowPageProblems: true });
  await goto('/');
  const outcome = await page.evaluate(
    () =>
      new Promise((resolve) => {
        let violation = null;
        document.addEventListener('securitypolicyviolation', (e) => (violation = e.effectiveDirective));
        const el = document.createElement('script');
        el.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(el);
        setTimeout(() => resolve({ ran: window.__inlineRan === true, violation }), 200);
      }),
  );
  assert.equal(outcome.ran, false);
  assert.match(String(outcome.violation), /^script-src/);
});

test('calls are recorded and answered from the fixtures, failures as the exact text', async (t) => {
  const { page, backend, goto } = await openPage(t);
  backend.reply('fetch_vod', [{ id: 'm' }]);
  backend.fail('fetch_series', 'Failed to fetch series');
  await goto('/');
  const results = await page.evaluate(async () => {
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    return [
      await settle(window.__MORV__.invoke('fetch_vod', { playlistId: 'p' })),
      await settle(window.__MORV__.invoke('fetch_series', { playlistId: 'p' })),
      await settle(window.__MORV__.invoke('nope', {})),
    ];
  });
  assert.deepEqual(results, [{ ok: [{ id: 'm' }] }, { err: 'Failed to fetch series' }, { err: 'Command nope not found' }]);
  assert.deepEqual(backend.callsOf('fetch_vod'), [{ playlistId: 'p' }]);
});

test('events reach the listeners the page registered', async (t) => {
  const { page, backend, goto } = await openPage(t);
  await goto('/');
  await page.evaluate(async () => {
    window.__seen = [];
    const handler = window.__MORV__.registerCallback((e) => window.__seen.push(e.payload));
    await window.__MORV__.invoke('plugin:event|listen', { event: 'update-download-progress', target: { kind: 'Any' }, handler });
  });
  // The page's event stream may still be connecting.
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline && (await page.evaluate(() => window.__seen.length)) === 0) {
    backend.emit('update-download-progress', { downloaded: 1 });
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual((await page.evaluate(() => window.__seen))[0], { downloaded: 1 });
});
