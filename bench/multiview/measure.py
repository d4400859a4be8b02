"""Measures the CPU time of the program while Multiview cells play 720p HLS streams.

The program is started by WebKitWebDriver under a private Xvfb display with temporary data
folders; a local HTTP server on 127.0.0.1 serves one ffmpeg-made stream under four addresses (named
"localhost" so that the page sends them through the program's proxy). CPU time is read from
/proc for the program and every process it started (web, network processes), over a fixed window
once every cell plays.
"""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

WINDOW_S = 30
WARMUP_S = 20
STREAM_S = 150
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_stream(folder):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(STREAM_S),
         "-c:v", "libx264", "-preset", "veryfast", "-b:v", "3M", "-maxrate", "3M", "-bufsize", "6M",
         "-pix_fmt", "yuv420p", "-g", "50",
         "-c:a", "aac", "-b:a", "128k", "-ac", "2",
         "-f", "hls", "-hls_time", "4", "-hls_playlist_type", "vod",
         "-hls_segment_filename", os.path.join(folder, "seg%03d.ts"), os.path.join(folder, "index.m3u8")],
        check=True, timeout=900)


def serve(folder, names):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/list.m3u":
                body = ("#EXTM3U\n" + "".join(
                    f'#EXTINF:-1 group-title="Bench",{n}\nhttp://localhost:{self.server.server_port}/live/{n}/index.m3u8\n'
                    for n in names)).encode()
                kind = "audio/x-mpegurl"
            else:
                file = os.path.join(folder, os.path.basename(path))
                if not path.startswith("/live/") or not os.path.isfile(file):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                with open(file, "rb") as f:
                    body = f.read()
                kind = "application/vnd.apple.mpegurl" if file.endswith(".m3u8") else "video/mp2t"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read())["value"]

    def execute(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, timeout_s=60, *args):
        end = time.monotonic() + timeout_s
        while time.monotonic() < end:
            try:
                if self.execute(script, *args) is True:
                    return True
            except Exception:
                pass  # between documents
            time.sleep(0.2)
        return False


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


def measure(driver_pid):
    before = cpu_of(descendants(driver_pid))
    t0 = time.monotonic()
    time.sleep(WINDOW_S)
    wall = time.monotonic() - t0
    after = cpu_of(descendants(driver_pid))
    by_name = {}
    for pid, (name, cpu) in after.items():
        used = cpu - (before[pid][1] if pid in before else 0.0)
        by_name[name] = by_name.get(name, 0.0) + used
    return wall, by_name


CELLS_PLAYING = """
const [n] = arguments;
const vs = [...document.querySelectorAll('.mv-grid video')];
return vs.length === n && vs.every((v) => v.videoWidth === 1280 && v.currentTime > 2 && !v.paused);
"""


def assign(d, cell, name):
    d.execute("document.querySelector(`.mv-grid > .mv-cell[data-panel=\"${arguments[0]}\"] .mv-empty`).click(); return true;", cell)
    if not d.wait_for("return !!document.querySelector('.mv-ch-item');", 30):
        raise RuntimeError("no channel list")
    ok = d.execute("const item = [...document.querySelectorAll('.mv-ch-item')].find((e) => e.textContent.includes(arguments[0]));"
                   "item?.click(); return !!item;", name)
    if not ok:
        raise RuntimeError(f"no channel {name}")


def run_cells(d, driver_pid, names):
    """Plays the named channels in the first cells and measures; ends with the cells cleared."""
    d.execute("window.__benchOld = true; setTimeout(() => location.assign('/'), 0); return true;")
    if not d.wait_for("return !window.__benchOld && location.pathname === '/' && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 60):
        raise RuntimeError("no layout")
    d.execute("document.querySelector('.nav-item[data-label=\"Multiview\"]').click(); return true;")
    if not d.wait_for(f"return document.querySelector('.mv-sidebar-header .count-chip')?.textContent === '{len(ALL_NAMES)}';", 60):
        raise RuntimeError("no channels")
    layout = "4" if len(names) > 2 else "2H"
    d.execute(f"document.querySelector('.mv-cat-layout-btn[data-layout=\"{layout}\"]').click(); return true;")
    for cell, name in enumerate(names):
        assign(d, cell, name)
    d.execute("document.querySelector('.mv-channel-close')?.click(); return true;")
    if not d.wait_for(CELLS_PLAYING, 120, len(names)):
        state = d.execute("return JSON.stringify([...document.querySelectorAll('.mv-grid video')].map((v) => [v.videoWidth, v.currentTime, v.paused]));")
        raise RuntimeError(f"the cells did not play: {state}")
    # Let the start-up pass (hls.js fills its buffer 60 s ahead) before measuring steady playback.
    time.sleep(WARMUP_S)
    figures = ("return [...document.querySelectorAll('.mv-grid video')].map((v) => "
               "[v.currentTime, v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality().droppedVideoFrames : 0, "
               "v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality().totalVideoFrames : 0]);")
    start = d.execute(figures)
    wall, used = measure(driver_pid)
    end = d.execute(figures)
    played = [round(b[0] - a[0], 1) for a, b in zip(start, end)]
    dropped = sum(b[1] - a[1] for a, b in zip(start, end))
    frames = sum(b[2] - a[2] for a, b in zip(start, end))
    print(f"  {len(names)} cell(s): seconds played per cell in the {wall:.0f} s window {played}, frames dropped {dropped} of {frames}", flush=True)
    stalls = d.execute("return [...document.querySelectorAll('.mv-reconnect-badge')].length;")
    d.execute("document.querySelector('.nav-item[data-label=\"Home\"]').click(); return true;")
    d.wait_for("return document.querySelectorAll('video').length === 0;", 30)
    return wall, used, stalls


def ffmpeg_reference(folder, count):
    """ffmpeg decoding the stream `count` times at once in real time for WINDOW_S seconds."""
    procs = [subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", os.path.join(folder, "index.m3u8"),
                               "-t", str(WINDOW_S), "-f", "null", "-"]) for _ in range(count)]
    t0 = time.monotonic()
    total = 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        total += usage.ru_utime + usage.ru_stime
    return time.monotonic() - t0, total


ALL_NAMES = ["North", "East", "South", "West"]


def main(program):
    root = tempfile.mkdtemp(prefix="morv-bench-mv-")
    xvfb = driver = None
    try:
        # MORV_BENCH_MEDIA: a folder that keeps the stream between runs.
        media = os.environ.get("MORV_BENCH_MEDIA") or os.path.join(root, "media")
        os.makedirs(media, exist_ok=True)
        if not os.path.isfile(os.path.join(media, "index.m3u8")):
            print(f"making a {STREAM_S} s 1280x720 stream (3 Mbit/s) ...", flush=True)
            make_stream(media)
        server = serve(media, ALL_NAMES)
        for d in ("data", "config", "cache", "runtime"):
            os.makedirs(os.path.join(root, d), mode=0o700)
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = os.read(r, 32).decode().strip()
        os.close(r)
        env = {"DISPLAY": f":{display}", "HOME": os.path.join(root, "data"), "XDG_DATA_HOME": os.path.join(root, "data"),
               "XDG_CONFIG_HOME": os.path.join(root, "config"), "XDG_CACHE_HOME": os.path.join(root, "cache"),
               "XDG_RUNTIME_DIR": os.path.join(root, "runtime"), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
               "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"}
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        d = Driver(port)
        end = time.monotonic() + 30
        while time.monotonic() < end:
            try:
                if d.call("GET", "/status", timeout=2).get("ready"):
                    break
            except Exception:
                time.sleep(0.2)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}}
        d.session = d.call("POST", "/session", caps, timeout=180)["sessionId"]
        if not d.wait_for("return document.readyState === 'complete' && !!window.__MORV__;", 60):
            raise RuntimeError("the page did not load")
        added = d.execute_async("const [url, done] = arguments;"
                                "window.__MORV__.invoke('add_m3u_playlist', { name: 'Bench', url }).then(() => done('ok'), (e) => done(String(e)));",
                                f"http://127.0.0.1:{server.server_port}/list.m3u")
        if added != "ok":
            raise RuntimeError(f"add_m3u_playlist: {added}")

        d.execute("window.__benchOld = true; setTimeout(() => location.assign('/'), 0); return true;")
        if not d.wait_for("return !window.__benchOld && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 60):
            raise RuntimeError("no layout")
        idle_wall, idle = measure(driver.pid)
        one_wall, one, one_stalls = run_cells(d, driver.pid, ALL_NAMES[:1])
        four_wall, four, four_stalls = run_cells(d, driver.pid, ALL_NAMES)
        ref_wall, ref = ffmpeg_reference(media, 4)

        def line(label, wall, used):
            total = sum(used.values())
            parts = ", ".join(f"{n} {c / wall:.2f}" for n, c in sorted(used.items(), key=lambda kv: -kv[1]) if c > 0.05 * wall)
            print(f"{label:<34} {total / wall:5.2f} CPU s per s  ({parts})")
            return total / wall

        print(f"CPU time over {WINDOW_S} s windows, in CPU seconds per second of playback (1.00 = one core busy):")
        base = line("program idle on the home page", idle_wall, idle)
        c1 = line("Multiview, 1 cell 720p", one_wall, one)
        c4 = line("Multiview, 4 cells 720p", four_wall, four)
        r4 = ref / ref_wall
        print(f"{'ffmpeg decoding the 4 streams':<34} {r4:5.2f} CPU s per s")
        print(f"ratio 4 cells / 1 cell: {c4 / c1:.2f}; 4 cells / ffmpeg decode: {c4 / r4:.2f}; "
              f"4 cells less idle: {c4 - base:.2f} CPU s per s ({(c4 - base) / 4:.2f} per stream)")
        if one_stalls or four_stalls:
            print(f"note: reconnect badges seen at the end of the windows: 1 cell {one_stalls}, 4 cells {four_stalls}")
        try:
            d.call("DELETE", f"/session/{d.session}")
        except Exception:
            pass
    finally:
        if driver:
            try:
                os.killpg(driver.pid, 15)
            except ProcessLookupError:
                pass
            driver.wait(timeout=20)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=20)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
