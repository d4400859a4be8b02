"""The real program under a private Xvfb display, driven through WebKitWebDriver, for the
benchmarks that measure it (bench/multiview, bench/playback); and the local HLS streams they play.

    with Program(binary) as prog:          # Xvfb, WebKitWebDriver, one session, temporary folders
        d = prog.driver                    # execute(), execute_async(), wait_for(), invoke()
        cpu = cpu_window(prog.driver_pid, 30)

    with StreamHost() as host:             # 127.0.0.1 only, random port
        host.add_channel("North", media_dir, live=True, tvg_id="north.bench", dash=dash_dir)
        host.playlist_url(), host.guide_url(), host.stream_url("North"), host.dash_url("North")

Everything listens on 127.0.0.1; every wait is bounded.
"""
import contextlib
import http.server
import json
import math
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
from datetime import datetime, timedelta, timezone
from xml.sax.saxutils import escape

TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- streams ------------------------------------------------------------------------------------

@contextlib.contextmanager
def media_folder(env, prefix):
    """The folder named by the environment variable env (kept), or a temporary one (removed)."""
    kept = os.environ.get(env)
    folder = kept or tempfile.mkdtemp(prefix=prefix)
    try:
        yield folder
    finally:
        if not kept:
            shutil.rmtree(folder, ignore_errors=True)


def make_hls(folder, size="1280x720", seconds=30, bitrate="3M", preset="veryfast"):
    """H.264 + AAC in 2 s segments (a key frame at every segment start) as folder/index.m3u8 with
    folder/seg000.ts and on. Kept when folder already holds one (MORV_BENCH_MEDIA between runs)."""
    if os.path.isfile(os.path.join(folder, "index.m3u8")):
        return folder
    os.makedirs(folder, exist_ok=True)
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds),
         "-c:v", "libx264", "-preset", preset, "-b:v", bitrate, "-maxrate", bitrate, "-bufsize", bitrate,
         "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
         "-c:a", "aac", "-b:a", "128k", "-ac", "2",
         "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
         "-hls_segment_filename", os.path.join(folder, "seg%03d.ts"), os.path.join(folder, "index.m3u8")],
        check=True, timeout=900)
    return folder


def make_dash(folder, hls_folder):
    """The HLS stream of hls_folder (make_hls) put into DASH's fragmented MP4 as it is, not coded
    again: folder/init-stream{0,1}.m4s and folder/chunk-stream{0,1}-NNNNN.m4s (video 0, audio 1),
    2 s segments, and ffmpeg's folder/made.mpd. Kept when folder already holds them."""
    if os.path.isfile(os.path.join(folder, "made.mpd")):
        return folder
    os.makedirs(folder, exist_ok=True)
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", os.path.join(hls_folder, "index.m3u8"),
         "-map", "0:v", "-map", "0:a", "-c", "copy", "-tag:v", "avc1", "-tag:a", "mp4a", "-f", "dash", "-seg_duration", "2", "-use_template", "1",
         "-use_timeline", "0", "-adaptation_sets", "id=0,streams=v id=1,streams=a", os.path.join(folder, "made.mpd")],
        check=True, timeout=300)
    return folder


def shift_fragment(data, ticks):
    """An fMP4 media segment with its decode time (tfdt) and its index's earliest presentation time
    (sidx) moved on by ticks of the track's timescale; only the boxes before the media data."""
    b = bytearray(data)
    head = b.find(b"mdat")
    head = len(b) if head < 0 else head
    # Where the time field lies past the box type: tfdt after version and flags; sidx after them,
    # the reference id and the timescale. Version 1 has 64-bit times, version 0 32-bit ones.
    for box, skip in ((b"tfdt", 4), (b"sidx", 12)):
        at = b.find(box, 0, head)
        while at >= 4:
            width = 8 if b[at + 4] == 1 else 4
            field = at + 4 + skip
            value = (int.from_bytes(b[field:field + width], "big") + ticks) % (1 << (8 * width))
            b[field:field + width] = value.to_bytes(width, "big")
            at = b.find(box, at + 4, head)
    return bytes(b)


def track_timescale(init):
    """The timescale of the one track of an fMP4 init section (its mdhd), which its fragments' times count in."""
    with open(init, "rb") as f:
        b = f.read()
    at = b.find(b"mdhd")
    # Past version and flags, the creation and modification times: 64-bit in version 1, else 32-bit.
    field = at + 8 + (16 if b[at + 4] == 1 else 8)
    return int.from_bytes(b[field:field + 4], "big")


def segment_durations(folder):
    durations = []
    with open(os.path.join(folder, "index.m3u8")) as f:
        for line in f:
            if line.startswith("#EXTINF:"):
                durations.append(float(line[8:].split(",", 1)[0]))
    return durations


LIVE_WINDOW = 5  # segments in a live playlist


def _shift33(b, at, shift):
    """Adds shift to the 33-bit PTS/DTS field of 5 bytes at b[at:at + 5], its marker bits kept."""
    v = ((b[at] >> 1) & 0x07) << 30 | b[at + 1] << 22 | (b[at + 2] >> 1) << 15 | b[at + 3] << 7 | b[at + 4] >> 1
    v = (v + shift) % (1 << 33)
    b[at] = (b[at] & 0xF1) | ((v >> 30) & 0x07) << 1
    b[at + 1] = (v >> 22) & 0xFF
    b[at + 2] = ((v >> 15) & 0x7F) << 1 | 1
    b[at + 3] = (v >> 7) & 0xFF
    b[at + 4] = (v & 0x7F) << 1 | 1


def shift_timestamps(data, shift):
    """An MPEG-TS body with every PCR, PTS and DTS moved on by shift (90 kHz units)."""
    b = bytearray(data)
    for p in range(0, len(b) - 187, 188):
        if b[p] != 0x47:
            continue
        start = b[p + 1] & 0x40
        control = (b[p + 3] >> 4) & 0x3
        at = p + 4
        if control & 0x2:
            length = b[at]
            if length >= 7 and b[at + 1] & 0x10:  # PCR: 33-bit base, 6 reserved bits, 9-bit extension
                base = b[at + 2] << 25 | b[at + 3] << 17 | b[at + 4] << 9 | b[at + 5] << 1 | b[at + 6] >> 7
                base = (base + shift) % (1 << 33)
                b[at + 2:at + 6] = (base >> 1).to_bytes(4, "big")
                b[at + 6] = (b[at + 6] & 0x7F) | (base & 1) << 7
            at += 1 + length
        if not (control & 0x1) or not start or at + 19 > p + 188:
            continue
        if b[at:at + 3] != b"\x00\x00\x01" or not 0xC0 <= b[at + 3] <= 0xEF:
            continue  # a table (PAT, PMT), not an audio or video PES header
        flags = b[at + 7] >> 6
        if flags & 0x2:
            _shift33(b, at + 9, shift)
        if flags == 0x3:
            _shift33(b, at + 14, shift)
    return bytes(b)


class _Channel:
    def __init__(self, folder, live, tvg_id, offset, dash):
        self.folder = folder
        self.live = live
        self.tvg_id = tvg_id
        self.offset = offset
        self.durations = segment_durations(folder)
        self.dash = dash
        if dash:
            with open(os.path.join(dash, "made.mpd")) as f:
                made = f.read()
            # Video first, then audio, as make_dash puts them.
            self.timescales = [track_timescale(os.path.join(dash, f"init-stream{i}.m4s")) for i in (0, 1)]
            self.codecs = re.findall(r'codecs="([^"]+)"', made)
            self.dash_count = len([n for n in os.listdir(dash) if n.startswith("chunk-stream0-")])


class StreamHost:
    """An IPTV provider on 127.0.0.1: an M3U list, an XMLTV guide with one programme on air per
    channel, and per channel either the VOD playlist as made or a live one: a sliding window over
    the made segments, which moves on in real time and loops over them with the timestamps of
    every later round shifted on, so the stream's clock never goes back (as a channel's does).
    A channel given a DASH folder (make_dash) is also a live DASH channel on the same clock: a
    numbered template reckoned from availabilityStartTime, its segment numbers one past the HLS
    list's media sequence numbers, its newest segment the HLS list's newest."""

    def __init__(self):
        self.channels = {}
        self.t0 = time.monotonic()
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                try:
                    body, kind = host._answer(self.path.split("?", 1)[0])
                except FileNotFoundError:
                    body, kind = None, None
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a player that changed channel left in the middle of a segment

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.port = self.server.server_port

    def add_channel(self, name, folder, live=True, tvg_id=None, dash=None):
        # Channels on the same media start at different points of its loop.
        self.channels[name] = _Channel(folder, live, tvg_id or f"{name.lower().replace(' ', '-')}.bench", len(self.channels) * 3,
                                       dash)

    # "localhost", not 127.0.0.1: the page sends such addresses through the program's proxy.
    def stream_url(self, name):
        return f"http://localhost:{self.port}/live/{name.replace(' ', '_')}/index.m3u8"

    def dash_url(self, name):
        return f"http://localhost:{self.port}/live/{name.replace(' ', '_')}/index.mpd"

    def playlist_url(self):
        return f"http://127.0.0.1:{self.port}/list.m3u"

    def guide_url(self):
        return f"http://127.0.0.1:{self.port}/guide.xml"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        return False

    def _answer(self, path):
        if path == "/list.m3u":
            text = "#EXTM3U\n" + "".join(
                f'#EXTINF:-1 tvg-id="{c.tvg_id}" group-title="Bench",{n}\n{self.stream_url(n)}\n' for n, c in self.channels.items())
            return text.encode(), "audio/x-mpegurl"
        if path == "/guide.xml":
            return self._guide().encode(), "application/xml"
        parts = path.split("/")
        if len(parts) != 4 or parts[1] != "live":
            return None, None
        channel = self.channels.get(parts[2].replace("_", " "))
        if channel is None:
            return None, None
        file = parts[3]
        if channel.dash and channel.live:
            dash = self._dash_answer(channel, file)
            if dash is not None:
                return dash, ("application/dash+xml" if file == "index.mpd" else "video/mp4")
        if file == "index.m3u8":
            if channel.live:
                return self._live_playlist(channel).encode(), "application/vnd.apple.mpegurl"
            with open(os.path.join(channel.folder, "index.m3u8"), "rb") as f:
                return f.read(), "application/vnd.apple.mpegurl"
        shift = 0
        if channel.live and file.startswith("live") and file.endswith(".ts") and file[4:-3].isdigit():
            i = int(file[4:-3])
            n = len(channel.durations)
            file = f"seg{i % n:03d}.ts"
            shift = round((i // n) * sum(channel.durations) * 90000)
        if os.path.basename(file) != file or not file.endswith(".ts"):
            return None, None
        with open(os.path.join(channel.folder, file), "rb") as f:
            body = f.read()
        return (shift_timestamps(body, shift) if shift else body), "video/mp2t"

    def _live_playlist(self, c):
        n = len(c.durations)
        loop = sum(c.durations)
        elapsed = time.monotonic() - self.t0
        # The newest complete segment: whole loops plus the segments that fit in the rest.
        k = int(elapsed // loop) * n + c.offset + LIVE_WINDOW
        rest = elapsed % loop
        for d in c.durations:
            if rest < d:
                break
            rest -= d
            k += 1
        first = k - LIVE_WINDOW + 1
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", f"#EXT-X-TARGETDURATION:{math.ceil(max(c.durations))}",
                 f"#EXT-X-MEDIA-SEQUENCE:{first}"]
        for i in range(first, k + 1):
            lines.append(f"#EXTINF:{c.durations[i % n]:.6f},")
            lines.append(f"live{i}.ts")
        return "\n".join(lines) + "\n"

    def _dash_answer(self, c, file):
        """The live manifest, an init section, or a segment of the loop with its times moved on."""
        if file == "index.mpd":
            return self._live_manifest(c).encode()
        if file in ("init-stream0.m4s", "init-stream1.m4s"):
            with open(os.path.join(c.dash, file), "rb") as f:
                return f.read()
        m = re.fullmatch(r"live-stream([01])-(\d+)\.m4s", file)
        if not m:
            return None
        stream, number = int(m.group(1)), int(m.group(2))
        n = c.dash_count
        with open(os.path.join(c.dash, f"chunk-stream{stream}-{(number - 1) % n + 1:05d}.m4s"), "rb") as f:
            body = f.read()
        loop = (number - 1) // n
        return shift_fragment(body, round(loop * sum(c.durations) * c.timescales[stream])) if loop else body

    def _live_manifest(self, c):
        # Segment number k + 1 (HLS's live{k}) ends when the HLS list first names live{k}.
        start = time.time() - (time.monotonic() - self.t0) - (c.offset + LIVE_WINDOW + 1) * 2
        at = lambda t: datetime.fromtimestamp(t, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
        sets = []
        for stream, kind in ((0, "video"), (1, "audio")):
            ts = c.timescales[stream]
            sets.append(f'<AdaptationSet id="{stream}" contentType="{kind}" segmentAlignment="true">'
                        f'<Representation id="{stream}" mimeType="{kind}/mp4" codecs="{c.codecs[stream]}" bandwidth="{3000000 if stream == 0 else 128000}">'
                        f'<SegmentTemplate timescale="{ts}" duration="{2 * ts}" startNumber="1" '
                        f'initialization="init-stream$RepresentationID$.m4s" media="live-stream$RepresentationID$-$Number$.m4s"/>'
                        f'</Representation></AdaptationSet>')
        return ('<?xml version="1.0" encoding="utf-8"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" '
                'profiles="urn:mpeg:dash:profile:isoff-live:2011" type="dynamic" '
                f'availabilityStartTime="{at(start)}" publishTime="{at(time.time())}" minimumUpdatePeriod="PT2S" '
                f'minBufferTime="PT2S" timeShiftBufferDepth="PT{LIVE_WINDOW * 2}S" suggestedPresentationDelay="PT6S">'
                f'<Period id="0" start="PT0S">{"".join(sets)}</Period></MPD>')

    def _guide(self):
        now = datetime.now(timezone.utc)
        at = lambda m: (now + timedelta(minutes=m)).strftime("%Y%m%d%H%M%S +0000")
        parts = ['<?xml version="1.0"?><tv>']
        for n, c in self.channels.items():
            parts.append(f'<channel id="{escape(c.tvg_id)}"><display-name>{escape(n)}</display-name></channel>')
        for n, c in self.channels.items():
            parts.append(f'<programme start="{at(-60)}" stop="{at(120)}" channel="{escape(c.tvg_id)}">'
                         f'<title>{escape(n)} Live</title><desc>Bench.</desc></programme>')
        parts.append("</tv>")
        return "".join(parts)


# ---- the program under WebKitWebDriver ------------------------------------------------------------

class PageTimeout(Exception):
    """The page did not answer a script in time."""


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            value = json.loads(e.read() or b"{}").get("value", {})
            if value.get("error") == "script timeout":
                raise PageTimeout(value.get("message", "")) from None
            raise RuntimeError(f"{method} {path}: {value.get('error')}: {value.get('message')}") from None
        except (socket.timeout, TimeoutError):
            raise PageTimeout(f"no answer within {timeout} s") from None

    def set_script_timeout(self, ms):
        self.call("POST", f"/session/{self.session}/timeouts", {"script": ms})

    def execute(self, script, *args, timeout=60):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)}, timeout)

    def execute_async(self, script, *args, timeout=60):
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)}, timeout)

    def invoke(self, cmd, args=None, timeout=60):
        """A command through the page's bridge: {"ok": value} or {"error": text}."""
        return self.execute_async(
            "const [cmd, args, done] = arguments;"
            "window.__MORV__.invoke(cmd, args).then((v) => done({ ok: v ?? null }), (e) => done({ error: String(e?.message ?? e) }));",
            cmd, args or {}, timeout=timeout)

    def wait_for(self, script, timeout_s=60, *args):
        end = time.monotonic() + timeout_s
        while time.monotonic() < end:
            try:
                if self.execute(script, *args, timeout=max(5, timeout_s)) is True:
                    return True
            except Exception:
                pass  # between documents
            time.sleep(0.1)
        return False

    def reload_home(self):
        """A fresh document on the home page, the start-up settled."""
        self.execute("window.__benchOld = true; setTimeout(() => location.assign('/'), 0); return true;")
        if not self.wait_for("return !window.__benchOld && location.pathname === '/' && !!document.querySelector('.sidebar') && "
                             "!document.querySelector('.splash-overlay');", 60):
            raise RuntimeError("no layout after a reload")

    def nav(self, label):
        if not self.execute("const n = document.querySelector(`.nav-item[data-label=\"${arguments[0]}\"]`); n?.click(); return !!n;", label):
            raise RuntimeError(f"no navigation item {label}")


class Program:
    """Xvfb, WebKitWebDriver and one session of the program with temporary data folders."""

    def __init__(self, binary):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="morv-bench-prog-")
        self.xvfb = self.webdriver = None
        self.driver = None

    @property
    def driver_pid(self):
        return self.webdriver.pid

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        for d in ("data", "config", "cache", "runtime"):
            os.makedirs(os.path.join(self.root, d), mode=0o700)
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = os.read(r, 32).decode().strip()
        os.close(r)
        env = {"DISPLAY": f":{display}", "HOME": os.path.join(self.root, "data"), "XDG_DATA_HOME": os.path.join(self.root, "data"),
               "XDG_CONFIG_HOME": os.path.join(self.root, "config"), "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
               "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
               "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"}
        port = free_port()
        self.webdriver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        d = Driver(port)
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                if d.call("GET", "/status", timeout=2).get("ready"):
                    break
            except Exception:
                time.sleep(0.2)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation"]}}}}
        d.session = d.call("POST", "/session", caps, timeout=180)["sessionId"]
        self.driver = d
        if not d.wait_for("return document.readyState === 'complete' && !!window.__MORV__;", 60):
            raise RuntimeError("the page did not load")

    def add_sources(self, host, guide=False):
        added = self.driver.invoke("add_m3u_playlist", {"name": "Bench", "url": host.playlist_url()}, timeout=120)
        if "error" in added:
            raise RuntimeError(f"add_m3u_playlist: {added['error']}")
        if guide:
            added = self.driver.invoke("add_epg_source", {"name": "Bench", "url": host.guide_url()}, timeout=120)
            if "error" in added:
                raise RuntimeError(f"add_epg_source: {added['error']}")

    def __exit__(self, *exc):
        if self.driver and self.driver.session:
            try:
                self.driver.call("DELETE", f"/session/{self.driver.session}", timeout=20)
            except Exception:
                pass
        if self.webdriver:
            try:
                os.killpg(self.webdriver.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.webdriver.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.webdriver.pid, 9)
                self.webdriver.wait(timeout=20)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=20)
        shutil.rmtree(self.root, ignore_errors=True)
        return False


# ---- CPU time -------------------------------------------------------------------------------------

def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            continue
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def cpu_of(pids):
    """CPU seconds (user + system) and command name of each process."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        out[pid] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return out


def cpu_window(root_pid, seconds):
    """Wall seconds and CPU seconds by command name of root_pid's descendants over the window."""
    before = cpu_of(descendants(root_pid))
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    after = cpu_of(descendants(root_pid))
    by_name = {}
    for pid, (name, cpu) in after.items():
        used = cpu - (before[pid][1] if pid in before else 0.0)
        by_name[name] = by_name.get(name, 0.0) + used
    return wall, by_name


def percentile(values, p):
    """The p-th percentile (nearest rank) of values; None for none."""
    if not values:
        return None
    s = sorted(values)
    return s[max(0, math.ceil(p / 100 * len(s)) - 1)]
