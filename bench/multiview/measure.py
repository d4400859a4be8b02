"""Measures the CPU time of the program while Multiview cells play 720p HLS streams, and while
Live TV plays one of them at the size its page gives the picture.

The program is started by WebKitWebDriver under a private Xvfb display with temporary data
folders (bench/pylib/morv_program.py); a local HTTP server on 127.0.0.1 serves one ffmpeg-made
stream under four addresses. The cells play on the program's native players, so decoding and
drawing happen in the program's own process. CPU time is read from /proc for the program and
every process it started (web, network processes), over a fixed window once every cell plays.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pylib"))
from morv_program import Program, StreamHost, cpu_window, make_hls, media_folder  # noqa: E402

WINDOW_S = 30
WARMUP_S = 10
STREAM_S = 150
ALL_NAMES = ["North", "East", "South", "West"]

CELL = '.mv-grid > .mv-cell[data-panel="{}"] .mv-video'

# The cells' players and what each answers now: position and the frames it showed late.
FIGURES = """
const [n, done] = arguments;
const ids = [...Array(n).keys()].map((i) => document.querySelector(`.mv-grid > .mv-cell[data-panel="${i}"] .mv-video`)?.getAttribute('data-player-id'));
if (ids.some((id) => !id)) { done(null); return; }
Promise.all(ids.map((playerId) => Promise.all([window.__MORV__.invoke('player_get_properties', { playerId }),
                                               window.__MORV__.invoke('player_get_tech_stats', { playerId })])))
  .then((all) => done(all.map(([p, s]) => ({ position: p.position, paused: p.paused, width: s.width, late: s.dropped_frames }))),
        (e) => done(String(e)));
"""


def figures(d, n):
    return d.execute_async(FIGURES, n, timeout=30)


def await_playing(d, n, timeout_s=120):
    """Every cell shows 1280-wide pictures and has moved on since the previous look."""
    end = time.monotonic() + timeout_s
    last = None
    now = None
    while time.monotonic() < end:
        now = figures(d, n)
        if isinstance(now, list) and isinstance(last, list) and all(
                f["width"] == 1280 and f["position"] > 0 and f["position"] != g["position"] for f, g in zip(now, last)):
            return True, now
        last = now
        time.sleep(0.5)
    return False, now


def assign(d, cell, name):
    d.execute("document.querySelector(`.mv-grid > .mv-cell[data-panel=\"${arguments[0]}\"] .mv-empty`).click(); return true;", cell)
    if not d.wait_for(f"return document.querySelector('.mv-channel-title')?.textContent === 'Assign to Panel {cell + 1}' "
                      "&& !!document.querySelector('.mv-ch-item');", 30):
        raise RuntimeError("no channel list")
    ok = d.execute("const item = [...document.querySelectorAll('.mv-ch-item')].find((e) => e.querySelector('.mv-ch-name')?.textContent === arguments[0]);"
                   "item?.click(); return !!item;", name)
    if not ok:
        raise RuntimeError(f"no channel {name}")
    if not d.wait_for(f"return !!document.querySelector('{CELL.format(cell)}[data-player-id]');", 30):
        raise RuntimeError(f"no player in cell {cell}")


def run_cells(d, driver_pid, names):
    """Plays the named channels in the first cells and measures; ends with the cells cleared."""
    d.reload_home()
    d.nav("Multiview")
    if not d.wait_for(f"return document.querySelector('.mv-sidebar-header .count-chip')?.textContent === '{len(ALL_NAMES)}';", 60):
        raise RuntimeError("no channels")
    layout = "4" if len(names) > 2 else "2H"
    d.execute(f"document.querySelector('.mv-cat-layout-btn[data-layout=\"{layout}\"]').click(); return true;")
    for cell, name in enumerate(names):
        assign(d, cell, name)
    d.execute("document.querySelector('.mv-channel-close')?.click(); return true;")
    playing, state = await_playing(d, len(names))
    if not playing:
        raise RuntimeError(f"the cells did not play: {state}")
    # The start-up (filling the cache, the sidebar folding) passes before steady playback is measured.
    time.sleep(WARMUP_S)
    start = figures(d, len(names))
    wall, used = cpu_window(driver_pid, WINDOW_S)
    end = figures(d, len(names))
    played = [round(b["position"] - a["position"], 1) for a, b in zip(start, end)]
    late = sum(b["late"] - a["late"] for a, b in zip(start, end))
    print(f"  {len(names)} cell(s): seconds played per cell in the {wall:.0f} s window {played}, frames shown late {late}", flush=True)
    stalls = d.execute("return document.querySelectorAll('.mv-reconnect-badge').length;")
    d.nav("Home")
    d.wait_for("return document.querySelectorAll('.mv-video').length === 0;", 30)
    return wall, used, stalls


LIVE_FIGURES = """
const [done] = arguments;
const playerId = document.querySelector('.livetv-video')?.getAttribute('data-player-id');
if (!playerId) { done(null); return; }
Promise.all([window.__MORV__.invoke('player_get_properties', { playerId }), window.__MORV__.invoke('player_get_tech_stats', { playerId })])
  .then(([p, s]) => done([{ position: p.position, paused: p.paused, width: s.width, late: s.dropped_frames }]), (e) => done(String(e)));
"""


def run_live_tv(d, driver_pid, name):
    """Plays the named channel in Live TV (the picture as large as the page makes it) and measures."""
    d.reload_home()
    d.nav("Live TV")
    if not d.wait_for(f"return document.querySelectorAll('.livetv-ch-card').length === {len(ALL_NAMES)};", 60):
        raise RuntimeError("no channels")
    if not d.execute("const card = [...document.querySelectorAll('.livetv-ch-card')].find((c) => c.querySelector('.livetv-ch-name')?.textContent === arguments[0]);"
                     "card?.click(); return !!card;", name):
        raise RuntimeError(f"no channel {name}")
    look = lambda: d.execute_async(LIVE_FIGURES, timeout=30)
    end = time.monotonic() + 120
    last = now = None
    while time.monotonic() < end:
        now = look()
        if isinstance(now, list) and isinstance(last, list) and now[0]["width"] == 1280 and now[0]["position"] > 0 \
                and now[0]["position"] != last[0]["position"]:
            break
        last = now
        time.sleep(0.5)
    else:
        raise RuntimeError(f"the channel did not play: {now}")
    time.sleep(WARMUP_S)
    start = look()
    wall, used = cpu_window(driver_pid, WINDOW_S)
    stop = look()
    print(f"  Live TV: seconds played in the {wall:.0f} s window {round(stop[0]['position'] - start[0]['position'], 1)}, "
          f"frames shown late {stop[0]['late'] - start[0]['late']}", flush=True)
    d.nav("Home")
    d.wait_for("return !document.querySelector('.livetv-video');", 30)
    return wall, used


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


def main(program):
    # MORV_BENCH_MEDIA: a folder that keeps the stream between runs.
    with media_folder("MORV_BENCH_MEDIA", "morv-bench-mv-") as media, StreamHost() as host:
        if not os.path.isfile(os.path.join(media, "index.m3u8")):
            print(f"making a {STREAM_S} s 1280x720 stream (3 Mbit/s) ...", flush=True)
        make_hls(media, "1280x720", seconds=STREAM_S, bitrate="3M")
        for n in ALL_NAMES:
            host.add_channel(n, media, live=False)
        with Program(program) as prog:
            d = prog.driver
            prog.add_sources(host)
            d.reload_home()
            idle_wall, idle = cpu_window(prog.driver_pid, WINDOW_S)
            one_wall, one, one_stalls = run_cells(d, prog.driver_pid, ALL_NAMES[:1])
            four_wall, four, four_stalls = run_cells(d, prog.driver_pid, ALL_NAMES)
            live_wall, live = run_live_tv(d, prog.driver_pid, ALL_NAMES[0])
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
    lt = line("Live TV, 1 stream 720p", live_wall, live)
    r4 = ref / ref_wall
    print(f"{'ffmpeg decoding the 4 streams':<34} {r4:5.2f} CPU s per s")
    print(f"Live TV / ffmpeg decoding one stream: {lt / (r4 / 4):.2f} (goal: under 3) -> {'met' if lt / (r4 / 4) < 3 else 'NOT met'}")
    print(f"ratio 4 cells / 1 cell: {c4 / c1:.2f}; 4 cells / ffmpeg decode: {c4 / r4:.2f} (goal: under 3) -> "
          f"{'met' if c4 / r4 < 3 else 'NOT met'}; 4 cells less idle: {c4 - base:.2f} CPU s per s ({(c4 - base) / 4:.2f} per stream)")
    if one_stalls or four_stalls:
        print(f"note: reconnect badges seen at the end of the windows: 1 cell {one_stalls}, 4 cells {four_stalls}")

if __name__ == "__main__":
    main(sys.argv[1])
