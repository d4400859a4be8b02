// Serves the built page on 127.0.0.1 the way the program does: "/" and paths without an extension
// give index.html with the program's Content-Security-Policy header, other paths the file of the
// build or 404. The fake bridge (fake-bridge.js) is placed before the page's script and relays
// calls to a FakeBackend.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
};
const MAX_BODY = 1 << 20;

function pageKey(urlPath) {
  if (urlPath === '/' || urlPath === '') return '/index.html';
  const last = urlPath.slice(urlPath.lastIndexOf('/') + 1);
  return last.includes('.') ? urlPath : '/index.html';
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(new Error('request body too large'));
        req.destroy();
      } else chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

// options: { dist, csp, backend, platform = 'linux' }. Resolves to { url, close() }.
export async function startPageServer({ dist, csp, backend, platform = 'linux' }) {
  const root = path.resolve(dist);
  const bridgeSource = (await readFile(path.join(here, 'fake-bridge.js'), 'utf8')).replace(
    '__MORV_FAKE_CONFIG__',
    JSON.stringify({ platform }),
  );
  const sockets = new Set();

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      if (url.pathname === '/__test__/invoke' && req.method === 'POST') {
        const { cmd, args, seq } = JSON.parse(await readBody(req));
        const answer = await backend.invoke(cmd, args, seq);
        res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
        res.end(JSON.stringify(answer));
        return;
      }
      if (url.pathname === '/__test__/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
        res.write(': open\n\n');
        const sink = (msg) => res.write(`data: ${msg}\n\n`);
        backend.eventSinks.add(sink);
        req.on('close', () => backend.eventSinks.delete(sink));
        return;
      }
      if (url.pathname === '/__test__/bridge.js') {
        res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
        res.end(bridgeSource);
        return;
      }
      const key = pageKey(decodeURIComponent(url.pathname));
      const file = path.resolve(root, '.' + key);
      if (!file.startsWith(root + path.sep)) throw Object.assign(new Error('outside'), { code: 'ENOENT' });
      let body = await readFile(file);
      const headers = { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (key === '/index.html') {
        headers['Content-Security-Policy'] = csp;
        const html = body.toString('utf8');
        const at = html.indexOf('<head>');
        if (at < 0) throw new Error('index.html has no <head>');
        body = Buffer.from(html.slice(0, at + 6) + '<script src="/__test__/bridge.js"></script>' + html.slice(at + 6));
      }
      res.writeHead(200, headers);
      res.end(body);
    } catch (e) {
      const missing = e?.code === 'ENOENT' || e?.code === 'EISDIR';
      res.writeHead(missing ? 404 : 500, { 'Content-Type': 'text/plain' });
      res.end(missing ? 'Not Found' : String(e?.message ?? e));
    }
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
