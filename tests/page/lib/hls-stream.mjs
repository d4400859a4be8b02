// A small HLS stream made with ffmpeg at test time, and a plain file server for it on 127.0.0.1
// that sends no CORS headers (as IPTV providers do), so the page can only play it through the
// program's proxy.
//
//   const dir = await makeHlsStream(t);                  // index.m3u8 + 2 s segments, 640x360
//   const host = await serveFiles(t, dir);               // host.url + '/index.m3u8'
//   host.requests                                        // [{ path, origin }] in arrival order
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const FFMPEG = process.env.MORV_FFMPEG ?? 'ffmpeg';

// options: { seconds = 8, size = '640x360', name = 'index.m3u8' }. Resolves to the folder.
export async function makeHlsStream(t, { seconds = 8, size = '640x360', name = 'index.m3u8' } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'morv-hls-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const args = [
    '-hide_banner', '-loglevel', 'error', '-nostdin',
    '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25`,
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0',
    '-c:a', 'aac', '-b:a', '64k', '-ac', '2',
    '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod', '-hls_segment_filename', path.join(dir, 'seg%03d.ts'),
    path.join(dir, name),
  ];
  await new Promise((resolve, reject) => {
    execFile(FFMPEG, args, { timeout: 60_000 }, (err, _out, stderr) => (err ? reject(new Error(`ffmpeg failed: ${stderr || err.message}`)) : resolve()));
  });
  return dir;
}

const TYPES = { '.m3u8': 'application/vnd.apple.mpegurl', '.ts': 'video/mp2t' };

// Serves the files of dir (no sub-folders) on 127.0.0.1 at a random port, without CORS headers.
export async function serveFiles(t, dir) {
  const requests = [];
  const sockets = new Set();
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({ path: url.pathname, origin: req.headers.origin ?? null });
    const name = path.basename(decodeURIComponent(url.pathname));
    try {
      const body = await readFile(path.join(dir, name));
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream', 'Content-Length': body.length });
      res.end(body);
    } catch {
      res.writeHead(404, { 'Content-Length': 0 });
      res.end();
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
  const close = () =>
    new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    });
  t.after(close);
  return { url: `http://127.0.0.1:${server.address().port}`, requests, close };
}
