#!/usr/bin/env python3
"""Times the M3U catalogue commands through the command driver against npm M3U parsers.

Ours: one driver process; an M3U playlist is added with the file's path, then each round sends
fetch_live_channels and fetch_vod together (as the page does) and waits for both answers, read
and discarded as they stream in. The time is from sending to the last answer byte; peak memory is
the driver's high-water mark (VmHWM) over the rounds, also shown above its idle size.
Theirs: node reads the file, parses it and serializes the result (JSON.stringify), in one process
per run, timed inside the process.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

PIPE_SZ = 1031  # F_SETPIPE_SZ


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, v = line.split(":", 1)
            out[k] = v.strip()
    return out


def kb(text):
    return int(text.split()[0])


class Driver:
    def __init__(self, path, data_dir):
        env = dict(os.environ, XDG_DATA_HOME=data_dir)
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
        try:
            import fcntl
            fcntl.fcntl(self.p.stdout.fileno(), PIPE_SZ, 1 << 20)
        except OSError:
            pass
        self.buf = bytearray(1 << 20)
        self.view = memoryview(self.buf)

    def send(self, *requests):
        self.p.stdin.write(b"".join(json.dumps(r).encode() + b"\n" for r in requests))

    def small_answer(self):
        return json.loads(self.p.stdout.readline())

    def drain(self, answers):
        """Reads `answers` lines without keeping them; counts bytes and records ("stream_url" keys)."""
        lines = total = records = 0
        tail = b""
        errors = []
        while lines < answers:
            n = self.p.stdout.readinto(self.view)
            if not n:
                raise SystemExit("driver closed its output")
            chunk = tail + bytes(self.view[:n])
            # A key cut between two reads is counted once: the kept tail is too short to hold one.
            records += chunk.count(b'"stream_url":')
            if b'"err":' in chunk:
                errors.append(chunk[:300])
            tail = chunk[-12:]
            lines += self.buf.count(b"\n", 0, n)
            total += n
        return total, records, errors

    def close(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)


def run_ours(args):
    d = Driver(args.driver, args.data)
    d.send({"id": 0, "cmd": "add_m3u_playlist", "args": {"name": "bench", "url": args.file}})
    ans = d.small_answer()
    if "ok" not in ans:
        raise SystemExit(f"add_m3u_playlist failed: {ans}")
    pid = ans["ok"]["id"]
    idle = kb(proc_status(d.p.pid)["VmRSS"])
    times = []
    size = records = 0
    for r in range(args.rounds):
        t0 = time.perf_counter()
        d.send({"id": 2 * r + 1, "cmd": "fetch_live_channels", "args": {"playlistId": pid}},
               {"id": 2 * r + 2, "cmd": "fetch_vod", "args": {"playlistId": pid}})
        size, records, errors = d.drain(2)
        times.append(time.perf_counter() - t0)
        if errors:
            raise SystemExit(f"command failed: {errors[0]!r}")
    peak = kb(proc_status(d.p.pid)["VmHWM"])
    d.close()
    return {"times": times, "bytes": size, "records": records, "idle_kb": idle, "peak_kb": peak}


def run_npm(args, parser):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "npm_parse.mjs")
    res = []
    for _ in range(args.npm_runs):
        out = subprocess.run(["node", "--max-old-space-size=8192", script, parser, args.file], cwd=args.npm_dir,
                             capture_output=True, text=True, timeout=900)
        if out.returncode != 0:
            raise SystemExit(f"{parser} failed: {out.stderr[-500:]}")
        res.append(json.loads(out.stdout.strip().splitlines()[-1]))
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--file", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--npm-dir", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--npm-runs", type=int, default=2)
    args = ap.parse_args()
    args.file = os.path.abspath(args.file)
    os.makedirs(args.data, exist_ok=True)
    file_mb = os.path.getsize(args.file) / 1e6

    if not os.path.isdir(os.path.join(args.npm_dir, "node_modules", "m3u-parser-generator")):
        raise SystemExit(f"npm parsers missing: run `npm ci` in {args.npm_dir} (scripts/deps does)")

    ours = run_ours(args)
    npm = {p: run_npm(args, p) for p in ("m3u-parser-generator", "iptv-playlist-parser")}

    best = min(ours["times"])
    med = statistics.median(ours["times"])
    print(f"file: {file_mb:.1f} MB")
    print(f"ours  fetch_live_channels + fetch_vod via driver: best {best * 1000:.0f} ms, median {med * 1000:.0f} ms "
          f"({args.rounds} rounds), answers {ours['bytes'] / 1e6:.1f} MB, {ours['records']} records")
    peak_mb = ours["peak_kb"] / 1024
    idle_mb = ours["idle_kb"] / 1024
    print(f"ours  peak memory {peak_mb:.0f} MB = {ours['peak_kb'] * 1024 / 1e6 / file_mb:.2f}x file "
          f"(idle driver {idle_mb:.0f} MB; above idle {(peak_mb - idle_mb):.0f} MB = "
          f"{(ours['peak_kb'] - ours['idle_kb']) * 1024 / 1e6 / file_mb:.2f}x file)")
    fastest = None
    for name, runs in npm.items():
        ms = min(r["ms"] for r in runs)
        rss = max(r["max_rss_kb"] for r in runs) / 1024
        print(f"npm   {name}: best {ms:.0f} ms of {len(runs)}, {runs[0]['entries']} entries, peak {rss:.0f} MB "
              f"= {rss * 1024 * 1024 / 1e6 / file_mb:.2f}x file")
        if fastest is None or ms < fastest[1]:
            fastest = (name, ms)
    print(f"ratio: {fastest[1] / (med * 1000):.1f}x faster than the fastest npm parser ({fastest[0]}), "
          f"median against best; {fastest[1] / (best * 1000):.1f}x best against best (goal: 10x)")
    if ours["records"] == 0:
        sys.exit("no records in the answers")


if __name__ == "__main__":
    main()
