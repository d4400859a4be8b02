// The channels and the guide both guide benchmarks use (bench.mjs in Chromium, program.mjs in the
// real program), and their forms as a provider serves them: an M3U list and an XMLTV document.
import fs from 'node:fs';

const WORDS = ['News', 'Sports', 'Movies', 'Kids', 'Music', 'Docs', 'Series', 'Cinema', 'Live', 'World'];
const SHOWS = ['Morning Edition', 'The Big Match', 'Late Movie', 'Cartoon Hour', 'Top 40', 'Nature Files', 'Crime Scene', 'Classic Cinema', 'Concert Live', 'World Report'];

export function catalogue(n) {
  const groups = Math.max(1, Math.round(n / 400));
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const g = i % groups;
    const c = {
      id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
      name: `${WORDS[Math.floor(i / 3) % WORDS.length]} ${i} HD`,
      stream_url: `http://provider.invalid:8080/live/user/pass/${100000 + i}.ts`,
      group_title: `${WORDS[g % WORDS.length]} ${g}`,
      epg_channel_id: `ch${i}.bench`,
      playlist_id: 'pl-bench',
    };
    if (i % 4 !== 0) c.logo = `http://127.0.0.1:9/logos/${i}.png`;
    out[i] = c;
  }
  return out;
}

const iso = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, '+00:00');

// perChannel programmes per channel, 30 to 90 minutes long, starting half a day before now,
// grouped by channel as XMLTV documents usually are.
export function guide(channels, nowMs, perChannel) {
  const out = [];
  for (let i = 0; i < channels.length; i++) {
    let t = nowMs - 12 * 3600_000 - (i % 7) * 5 * 60_000;
    for (let k = 0; k < perChannel; k++) {
      const len = (30 + ((i + k) % 3) * 30) * 60_000;
      const p = { channel_id: channels[i].epg_channel_id, title: `${SHOWS[(i + k) % SHOWS.length]} ${k}`, start: iso(t), stop: iso(t + len) };
      if (k % 4 === 0) p.description = 'An episode of the long-running programme, with guests and the latest news.';
      if (k % 3 === 0) p.category = WORDS[k % WORDS.length];
      out.push(p);
      t += len;
    }
  }
  return out;
}


const xml = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
// "2026-12-15T09:30:00+00:00" as XMLTV writes it: "20261215093000 +0000".
const xmltvTime = (text) => `${text.slice(0, 19).replace(/[-T:]/g, '')} ${text.slice(19).replace(':', '')}`;

// The channels as an M3U list at `file`, each with its guide id, group and logo.
export function writeM3u(file, channels) {
  const lines = ['#EXTM3U'];
  for (const c of channels) {
    const logo = c.logo ? ` tvg-logo="${c.logo}"` : '';
    lines.push(`#EXTINF:-1 tvg-id="${c.epg_channel_id}"${logo} group-title="${c.group_title}",${c.name}`, c.stream_url);
  }
  fs.writeFileSync(file, lines.join('\n') + '\n');
}

// The programmes as an XMLTV document at `file`, written a channel's worth at a time.
export function writeXmltv(file, channels, programmes) {
  const fd = fs.openSync(file, 'w');
  try {
    const out = ['<?xml version="1.0" encoding="UTF-8"?>\n<tv>\n'];
    for (const c of channels) out.push(`<channel id="${xml(c.epg_channel_id)}"><display-name>${xml(c.name)}</display-name></channel>\n`);
    fs.writeSync(fd, out.join(''));
    out.length = 0;
    for (let i = 0; i < programmes.length; i++) {
      const p = programmes[i];
      out.push(`<programme start="${xmltvTime(p.start)}" stop="${xmltvTime(p.stop)}" channel="${xml(p.channel_id)}"><title>${xml(p.title)}</title>`);
      if (p.description) out.push(`<desc>${xml(p.description)}</desc>`);
      if (p.category) out.push(`<category>${xml(p.category)}</category>`);
      out.push('</programme>\n');
      if (out.length > 4096) {
        fs.writeSync(fd, out.join(''));
        out.length = 0;
      }
    }
    out.push('</tv>\n');
    fs.writeSync(fd, out.join(''));
  } finally {
    fs.closeSync(fd);
  }
}
