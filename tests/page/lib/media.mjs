// More test streams for the player pages, next to hls-stream.mjs: a plain MPEG-TS clip, a live
// HLS window that never moves on, and a file host that allows one page origin (mpegts.js fetches
// a transport stream itself, without the proxy, so only a provider that allows the page can be
// played that way).
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const FFMPEG = process.env.MORV_FFMPEG ?? 'ffmpeg';

// A 12 s MPEG-TS clip (H.264 and AAC) as dir/clip.ts. Resolves to the folder.
export async function makeTransportClip(t, seconds = 12) {
  const dir = await mkdtemp(path.join(tmpdir(), 'morv-ts-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const args = [
    '-hide_banner', '-loglevel', 'error', '-nostdin',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25',
    '-c:a', 'aac', '-b:a', '64k', '-ac', '2', '-f', 'mpegts', path.join(dir, 'clip.ts'),
  ];
  await new Promise((resolve, reject) => {
    execFile(FFMPEG, args, { timeout: 60_000 }, (err, _o, stderr) => (err ? reject(new Error(`ffmpeg failed: ${stderr || err.message}`)) : resolve()));
  });
  return dir;
}

// Writes dir/name: the first `count` segments of dir/index.m3u8 as a live playlist (no end tag).
// Players run dry after them and wait for segments that never come.
export async function writeStuckLiveWindow(dir, name = 'live.m3u8', count = 2) {
  const vod = await readFile(path.join(dir, 'index.m3u8'), 'utf8');
  const lines = vod.split('\n');
  const out = [];
  let taken = 0;
  for (let i = 0; i < lines.length && taken < count; i++) {
    const line = lines[i];
    if (line.startsWith('#EXTINF')) {
      out.push(line, lines[i + 1]);
      taken++;
      i++;
    } else if (line.startsWith('#EXT-X-TARGETDURATION') || line.startsWith('#EXT-X-VERSION')) out.push(line);
  }
  await writeFile(path.join(dir, name), ['#EXTM3U', '#EXT-X-MEDIA-SEQUENCE:0', ...out, ''].join('\n'));
}

// Serves dir/<name> with Access-Control-Allow-Origin for one origin. Resolves to { url, requests }.
export async function serveWithCors(t, dir, origin) {
  const requests = [];
  const sockets = new Set();
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({ path: url.pathname, origin: req.headers.origin ?? null });
    const cors = { 'Access-Control-Allow-Origin': origin };
    try {
      const body = await readFile(path.join(dir, path.basename(decodeURIComponent(url.pathname))));
      res.writeHead(200, { ...cors, 'Content-Type': 'video/mp2t', 'Content-Length': body.length });
      res.end(body);
    } catch {
      res.writeHead(404, { ...cors, 'Content-Length': 0 });
      res.end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  t.after(
    () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  );
  return { url: `http://127.0.0.1:${server.address().port}`, requests };
}
