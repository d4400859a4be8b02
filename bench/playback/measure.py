"""Live channel starts in the real program (under Xvfb, through WebKitWebDriver), on live HLS
(and, for the first picture, DASH) streams from a local host (bench/pylib/morv_program.py).

1. First picture: a fresh native player per start, made and loaded as the pages' live players do
   (mpv_create with live set, and mpv_load_url sent behind it), against the web engine's own path
   in the same page: hls.js on Media Source in a video element, with the Player page's HTML-mode
   settings and its way through the program's proxy. Starts alternate between the paths on the same channels.
     native: the time from mpv_create until player_get_properties shows the position moving
             (also printed: until the first position at all);
     dash:   the same on the same channel's live DASH form (the same segments in fragmented MP4,
             a numbered template on the host's clock), which the program answers its players as HLS;
     web:    the time from the element's start until its first frame is presented
             (requestVideoFrameCallback, else "loadeddata"; also printed: until currentTime moves).
   Each start is watched for at most LIMIT_S; a start without a picture within 5 s is counted.
2. Channel starts through the pages (Live TV, the guide's preview, Multiview cells) with six busy
   loops running: frozen pages (a script not answered within 10 s) and starts without a moving
   picture of the new channel (checked through the player's own properties: the new channel's
   picture size and a moving position) within LIMIT_S; and how long until the page uncovered it
   (the dark cover it keeps over the box from a channel change until it has seen the new
   channel's position).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pylib"))
from morv_program import PageTimeout, Program, StreamHost, make_dash, make_hls, media_folder, percentile  # noqa: E402

FIRST_ROUNDS = int(os.environ.get("MORV_BENCH_PLAYBACK_ROUNDS", "30"))
PAGE_STARTS = int(os.environ.get("MORV_BENCH_PLAYBACK_STARTS", "200"))
BUSY_LOOPS = int(os.environ.get("MORV_BENCH_PLAYBACK_BUSY", "6"))
LIMIT_S = 10.0
PICTURE_GOAL_S = 5.0
FROZEN_S = 10

# name -> picture size. Neighbouring starts on one player alternate between sizes, so the new
# channel's picture is told from the last one's by its width.
HD = ["HD One", "HD Two", "HD Three", "HD Four"]
OTHER = {"SD One": "960x540", "SD Two": "960x540", "Low One": "640x360", "Low Two": "640x360"}

HLS_JS = os.path.join(os.environ.get("MORV_ROOT", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")),
                      "ui", "node_modules", "hls.js", "dist", "hls.min.js")

# ---- 1. first picture -----------------------------------------------------------------------------

NATIVE_START = """
const [playerId, url, limitMs, done] = arguments;
const inv = (cmd, args) => window.__MORV__.invoke(cmd, args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const out = { first: null, moving: null, error: null };
  const t0 = performance.now();
  try {
    // As the pages do: the load goes out behind the creation, not after its answer.
    const made = inv('mpv_create', { playerId, x: 0, y: 0, width: 640, height: 360, live: true });
    const loaded = inv('mpv_load_url', { playerId, url });
    await made;
    await loaded;
    let last = -1;
    while (performance.now() - t0 < limitMs) {
      const p = await inv('player_get_properties', { playerId });
      const at = performance.now() - t0;
      const pos = typeof p?.position === 'number' ? p.position : 0;
      if (pos > 0 && out.first === null) out.first = at;
      if (pos > 0 && last > 0 && pos !== last) { out.moving = at; break; }
      last = pos;
      await sleep(20);
    }
  } catch (e) {
    out.error = String(e?.message ?? e);
  }
  inv('mpv_destroy', { playerId }).catch(() => {});
  return out;
})().then(done);
"""

WEB_START = """
const [url, limitMs, done] = arguments;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const out = { first: null, moving: null, error: null, rvfc: false };
  const port = await window.__MORV__.invoke('get_proxy_port', {});
  const Base = Hls.DefaultConfig.loader;
  // The Player page's HTML mode: every address but the loopback one through the program's proxy.
  class ProxyLoader extends Base {
    load(context, config, callbacks) {
      const wrapped = context.url.startsWith('http://127.0.0.1') ? context
        : { ...context, url: `http://127.0.0.1:${port}/proxy?url=${encodeURIComponent(context.url)}` };
      super.load(wrapped, config, callbacks);
    }
  }
  const video = document.createElement('video');
  video.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:360px;z-index:2147483647;background:#000';
  video.muted = true;
  video.playsInline = true;
  document.body.appendChild(video);
  const t0 = performance.now();
  const hls = new Hls({ enableWorker: true, lowLatencyMode: false, backBufferLength: 30, maxBufferLength: 30,
                        maxMaxBufferLength: 60, loader: ProxyLoader, fLoader: ProxyLoader, pLoader: ProxyLoader });
  hls.on(Hls.Events.MANIFEST_PARSED, () => video.play()?.catch(() => {}));
  hls.on(Hls.Events.ERROR, (_e, data) => { if (data.fatal) out.error = `${data.type}: ${data.details}`; });
  const frame = () => { if (out.first === null) out.first = performance.now() - t0; };
  if (typeof video.requestVideoFrameCallback === 'function') {
    out.rvfc = true;
    video.requestVideoFrameCallback(frame);
  } else {
    video.addEventListener('loadeddata', frame, { once: true });
  }
  hls.loadSource(url);
  hls.attachMedia(video);
  let seen = -1;
  while (performance.now() - t0 < limitMs && !out.error) {
    if (out.first !== null && video.currentTime > 0) {
      if (seen < 0) seen = video.currentTime;
      else if (video.currentTime !== seen) { out.moving = performance.now() - t0; break; }
    }
    await sleep(20);
  }
  hls.destroy();
  video.removeAttribute('src');
  video.load();
  video.remove();
  return out;
})().then(done, (e) => done({ first: null, moving: null, error: String(e?.message ?? e) }));
"""


def first_picture(d, host):
    with open(HLS_JS) as f:
        source = f.read()
    # The automation's script runs without the page's script policy; hls.js sets globalThis.Hls.
    if d.execute(source + "\n;return typeof Hls === 'function' && Hls.isSupported();") is not True:
        raise RuntimeError("hls.js cannot play in this page (no Media Source?)")
    times = {"native": [], "dash": [], "web": []}
    rvfc = None
    errors = []
    paths = list(times)
    for i in range(FIRST_ROUNDS):
        name = HD[i % len(HD)]
        url = host.stream_url(name)
        # Each path in turn comes first.
        order = paths[i % 3:] + paths[:i % 3]
        for path in order:
            if path in ("native", "dash"):
                r = d.execute_async(NATIVE_START, f"player-bench{i:03d}{path[0]}", url if path == "native" else host.dash_url(name),
                                    LIMIT_S * 1000, timeout=LIMIT_S + 30)
                times[path].append((r["first"], r["moving"]))
            else:
                r = d.execute_async(WEB_START, url, LIMIT_S * 1000, timeout=LIMIT_S + 30)
                rvfc = r.get("rvfc", rvfc)
                times["web"].append((r["first"], r["moving"]))
            if r.get("error"):
                errors.append(f"{path} start {i}: {r['error']}")
            # Let the last player go before the next start.
            time.sleep(0.5)
    return times, rvfc, errors


def summary(values_ms):
    """Median, p95 and misses (no value or beyond the goal) of one column, in seconds."""
    got = [v / 1000 for v in values_ms if v is not None]
    late = sum(1 for v in values_ms if v is None or v / 1000 > PICTURE_GOAL_S)
    none = sum(1 for v in values_ms if v is None)
    # A start that never showed counts as the limit in the figures (they are at least that).
    filled = got + [LIMIT_S] * none
    return percentile(filled, 50), percentile(filled, 95), late, none


def fmt(s):
    return "-" if s is None else f"{s:.2f} s"


# ---- 2. starts through the pages under load -------------------------------------------------------

PROBE = """
const [selector, done] = arguments;
const box = document.querySelector(selector);
const id = box?.getAttribute('data-player-id');
if (!id) { done(null); return; }
// The page's dark cover hides the picture until the page has seen the new channel's position.
const covered = () => !!box.querySelector('.native-picture-cover');
Promise.all([window.__MORV__.invoke('player_get_properties', { playerId: id }),
             window.__MORV__.invoke('player_get_tech_stats', { playerId: id })])
  .then(([p, s]) => done({ id, position: p.position, paused: p.paused, idle: p.idle, width: s.width, covered: covered() }),
        (e) => done({ id, error: String(e) }));
"""


class Frozen(Exception):
    pass


class PageStarts:
    def __init__(self, d, host):
        self.d = d
        self.host = host
        self.frozen = 0
        self.late = 0          # a moving picture, but after PICTURE_GOAL_S
        self.missing = []      # no moving picture of the new channel within LIMIT_S
        self.times = []
        self.shown = []        # until the page uncovered the new channel's picture
        self.starts = 0
        self.seen = None
        self.width = {n: 1280 for n in HD} | {n: int(s.split("x")[0]) for n, s in OTHER.items()}

    def run(self, script, *args, wait=False):
        """A script on the page (wait: an asynchronous one); a page that answers nothing within
        FROZEN_S is counted frozen and given (bounded) time to come back."""
        try:
            call = self.d.execute_async if wait else self.d.execute
            return call(script, *args, timeout=FROZEN_S + 5)
        except PageTimeout:
            self.frozen += 1
            if not self.d.wait_for("return true;", 60):
                raise Frozen("the page stayed frozen for a minute")
            raise Frozen("frozen")

    def await_picture(self, selector, name, t0):
        """Waits until the player under selector shows the named channel's picture moving and the
        page no longer covers it: (until moving, until uncovered), None for what did not come."""
        want = self.width[name]
        last = None
        moving = shown = None
        self.seen = None
        while time.monotonic() - t0 < LIMIT_S and (moving is None or shown is None):
            p = self.run(PROBE, selector, wait=True)
            at = time.monotonic() - t0
            self.seen = p
            if p and not p.get("error") and p.get("width") == want:
                pos = p.get("position") or 0
                if moving is None and pos > 0 and last is not None and last > 0 and pos != last:
                    moving = at
                if shown is None and pos > 0 and not p.get("covered"):
                    shown = at
                last = pos
            time.sleep(0.05)
        return moving, shown

    def click(self, script, *args):
        if not self.run(script, *args):
            raise RuntimeError(f"nothing to click for {args}")

    def start(self, surface, selector, name, act):
        self.starts += 1
        t0 = time.monotonic()
        shown = None
        try:
            act()
            took, shown = self.await_picture(selector, name, t0)
        except Frozen:
            took = None
            self.seen = "frozen"
        if shown is not None:
            self.shown.append(shown)
        if took is None:
            # What the player answered last says where the start stood.
            self.missing.append(f"{surface} {name} (start {self.starts}, wanted width {self.width[name]}, last answer {self.seen})")
        else:
            self.times.append(took)
            if took > PICTURE_GOAL_S:
                self.late += 1

    # -- the surfaces --

    def open_page(self, label, ready):
        self.d.reload_home()
        self.d.nav(label)
        if not self.d.wait_for(f"return {ready};", 60):
            raise RuntimeError(f"{label}: not ready ({ready})")

    def one_player(self, surface, selector, click, names):
        for name in names:
            self.start(surface, selector, name, lambda: self.click(click, name))

    def live_tv(self, names):
        self.open_page("Live TV", f"document.querySelectorAll('.livetv-ch-card').length === {len(self.width)}")
        self.one_player("Live TV", ".livetv-video", "const card = [...document.querySelectorAll('.livetv-ch-card')]"
                        ".find((c) => c.querySelector('.livetv-ch-name')?.textContent === arguments[0]); card?.click(); return !!card;", names)

    def guide(self, names):
        self.open_page("EPG Guide", f"document.querySelectorAll('.epg-program.now').length >= {len(self.width)}")
        self.one_player("guide preview", ".epg-preview-video", "const b = [...document.querySelectorAll('.epg-program')]"
                        ".find((e) => e.textContent.includes(arguments[0] + ' Live')); b?.click(); return !!b;", names)

    def multiview(self, names):
        d = self.d
        self.open_page("Multiview", f"document.querySelector('.mv-sidebar-header .count-chip')?.textContent === '{len(self.width)}'")
        self.click("const b = document.querySelector('.mv-cat-layout-btn[data-layout=\"4\"]'); b?.click(); return !!b;")
        if not d.wait_for("return document.querySelectorAll('.mv-grid > .mv-cell').length === 4;", 30):
            raise RuntimeError("Multiview: no four cells")
        open_list = ("const cell = document.querySelector(`.mv-grid > .mv-cell[data-panel=\"${arguments[0]}\"]`);"
                     "const b = cell?.querySelector('.mv-empty') ?? cell?.querySelector('.mv-cell-edit'); b?.click(); return !!b;")
        choose = ("const item = [...document.querySelectorAll('.mv-ch-item')].find((e) => e.querySelector('.mv-ch-name')?.textContent === arguments[0]);"
                  "item?.click(); return !!item;")
        for i, name in enumerate(names):
            cell = i % 4

            def act(cell=cell, name=name):
                self.click(open_list, cell)
                if not d.wait_for(f"return document.querySelector('.mv-channel-title')?.textContent === 'Assign to Panel {cell + 1}' "
                                  "&& !!document.querySelector('.mv-ch-item');", FROZEN_S):
                    raise RuntimeError("Multiview: no channel list")
                self.click(choose, name)
            self.start("Multiview", f'.mv-grid > .mv-cell[data-panel="{cell}"] .mv-video', name, act)


def start_plan(count):
    """(surface, names) blocks of ten starts in turn; each surface's names alternate between the
    720p channels and the smaller ones, and for Multiview per cell."""
    others = list(OTHER)
    plan = []
    surfaces = ["live_tv", "guide", "multiview"]
    made = 0
    block = 0
    while made < count:
        n = min(10, count - made)
        surface = surfaces[block % 3]
        if surface == "multiview":
            # Cell i % 4 gets, over the block, HD then other then HD...
            names = [(HD if (i // 4) % 2 == 0 else others)[(i + block) % 4] for i in range(n)]
        else:
            names = [(HD if i % 2 == 0 else others)[(i // 2 + block) % 4] for i in range(n)]
        plan.append((surface, names))
        made += n
        block += 1
    return plan


def busy_loops(n):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True) for _ in range(n)]


def end_loops(procs):
    for p in procs:
        try:
            os.killpg(p.pid, 9)
        except ProcessLookupError:
            pass
        p.wait(timeout=10)


def main(program):
    with media_folder("MORV_BENCH_PLAYBACK_MEDIA", "morv-bench-playback-") as media, StreamHost() as host:
        print("making the streams (30 s loops, 720p at 3 Mbit/s, 540p and 360p) ...", flush=True)
        folders = {"1280x720": make_hls(os.path.join(media, "720p"), "1280x720", bitrate="3M"),
                   "960x540": make_hls(os.path.join(media, "540p"), "960x540", bitrate="1500k"),
                   "640x360": make_hls(os.path.join(media, "360p"), "640x360", bitrate="800k")}
        # The 720p channels are also live DASH channels of the same segments.
        dash = make_dash(os.path.join(media, "720p-dash"), folders["1280x720"])
        for n in HD:
            host.add_channel(n, folders["1280x720"], dash=dash)
        for n, size in OTHER.items():
            host.add_channel(n, folders[size])
        with Program(program) as prog:
            d = prog.driver
            prog.add_sources(host, guide=True)
            d.reload_home()

            print(f"\n1. first picture of a live 720p channel, {FIRST_ROUNDS} starts per path, alternating:", flush=True)
            times, rvfc, errors = first_picture(d, host)
            rows = {}
            for path in ("native", "dash", "web"):
                native = path != "web"
                rows[path] = summary([t[1] if native else t[0] for t in times[path]])
                med, p95, late, none = rows[path]
                other = summary([t[0] if native else t[1] for t in times[path]])
                what = {"native": "libmpv (mpv_create + mpv_load_url), live HLS, position moving",
                        "dash": "libmpv (mpv_create + mpv_load_url), live DASH of the same segments, position moving",
                        "web": f"web engine (hls.js, Media Source), first frame ({'requestVideoFrameCallback' if rvfc else 'loadeddata'})"}[path]
                print(f"  {what}:\n    median {fmt(med)}, p95 {fmt(p95)}, no picture within {PICTURE_GOAL_S:.0f} s: {late} "
                      f"(none within {LIMIT_S:.0f} s: {none})")
                label = "first position" if native else "currentTime moving"
                print(f"    ({label}: median {fmt(other[0])}, p95 {fmt(other[1])})")
            for e in errors[:10]:
                print(f"    error: {e}")
            if rows["native"][1] is not None and rows["web"][1]:
                ratio = rows["native"][1] / rows["web"][1]
                print(f"  p95 libmpv / web: {ratio:.2f} (goal: at most 0.20) -> {'met' if ratio <= 0.2 else 'NOT met'}; "
                      f"libmpv starts without a picture within {PICTURE_GOAL_S:.0f} s: {rows['native'][2]} (goal: 0)")
            d.reload_home()

            print(f"\n2. {PAGE_STARTS} channel starts through Live TV, the guide preview and Multiview, {BUSY_LOOPS} busy loops running:",
                  flush=True)
            ps = PageStarts(d, host)
            loops = busy_loops(BUSY_LOOPS)
            t0 = time.monotonic()
            aborted = None
            try:
                for surface, names in start_plan(PAGE_STARTS):
                    getattr(ps, surface)(names)
                    print(f"    {ps.starts} starts ({surface} last), {len(ps.missing)} without a picture, {ps.frozen} frozen", flush=True)
            except (RuntimeError, Frozen) as e:
                aborted = str(e)
            finally:
                end_loops(loops)
            took = time.monotonic() - t0
            med = percentile(ps.times, 50)
            p95 = percentile(ps.times, 95)
            print(f"  {ps.starts} starts in {took:.0f} s; frozen pages (no answer within {FROZEN_S} s): {ps.frozen}; "
                  f"starts without a moving picture within {LIMIT_S:.0f} s: {len(ps.missing)}; "
                  f"later than {PICTURE_GOAL_S:.0f} s: {ps.late}")
            print(f"  time to a moving picture of the new channel: median {fmt(med)}, p95 {fmt(p95)}")
            print(f"  time until the page uncovered it: median {fmt(percentile(ps.shown, 50))}, p95 {fmt(percentile(ps.shown, 95))} "
                  f"({len(ps.shown)} of {ps.starts})")
            if ps.missing:
                for m in ps.missing[:20]:
                    print(f"  without a picture: {m}")
            if aborted:
                print(f"  stopped early: {aborted}")


if __name__ == "__main__":
    main(sys.argv[1])
