"""Runs every measurement and writes bench/RESULTS.md.

    python3 bench/driver/run.py BUILD_DIR   (tools/run-bench.sh builds, then calls this)
    python3 bench/driver/run.py BUILD_DIR --report-only
        writes RESULTS.md and its charts again from the last run's results
        (BUILD_DIR/bench/last-run.json), after bench/NOTES.md changed
    python3 bench/driver/run.py BUILD_DIR --splice-link
        takes the last run, one of the shaky link alone (ORVANE_BENCH_PARTS=link),
        into RESULTS.md: that part's section, chart and targets, the rest as it stood

ORVANE_BENCH_QUICK=1 shortens every span, for trying the driver.
ORVANE_BENCH_PARTS=swf,client (the keys of the results) runs only those parts
and prints their figures instead of writing RESULTS.md, for trying one idea
against another. Every run keeps its results whole in BUILD_DIR/bench/last-run.json. Needs a
display (tools/run-bench.sh provides a private Xvfb) and talks only to
servers on loopback."""
import json
import os
import sys
import tempfile
import time

import charts
import client
import link
import procfs
import report
import still
import targets
import video
from stats import median

QUICK = bool(os.environ.get("ORVANE_BENCH_QUICK"))
PARTS = set(filter(None, os.environ.get("ORVANE_BENCH_PARTS", "").split(",")))
SPANS = dict(
    micro_time=0.05 if QUICK else 0.5,
    switches=3 if QUICK else 20, starts=2 if QUICK else 5, steady=12 if QUICK else 60, idle=3 if QUICK else 10,
    rss_switches=5 if QUICK else 100, capture=8 if QUICK else 20, logins=2 if QUICK else 5,
    client_switches=4 if QUICK else 100, client_timed=3 if QUICK else 20, client_cpu=3 if QUICK else 10,
    play=8 if QUICK else 20, floor=4 if QUICK else 10, live=12 if QUICK else 60, first_commands=2 if QUICK else 7, starts_to_game=2 if QUICK else 7, busy_runs=1 if QUICK else 3, still=4 if QUICK else 10,
)
PANELS = {"small": (248, 190), "large": (502, 371)}  # the default panel and "ChangeDesk" 1
# Players' CPU figures of 2-15 % moved by a third between single runs of the
# same case on a 2-core machine: each player plays this many times, in turns
# with the others, and its median run stands.
ROUNDS = int(os.environ.get("ORVANE_BENCH_ROUNDS") or (1 if QUICK else 3))
# The floor's passes each take the span's own time: three plain, paced and
# scaled into each panel, in turns.
FLOOR_ROUNDS = 1 if QUICK else 3


def step(results, name, fn):
    """Runs one part; a part that fails is reported as such, the others go on."""
    print(f"[bench] {name} (load {procfs.load()})", flush=True)
    results.setdefault("loads", {})[name] = procfs.load()
    t0 = time.monotonic()
    try:
        return fn()
    except Exception as e:  # noqa: BLE001 - the report says which part failed and why
        print(f"[bench] {name} failed: {e}", flush=True)
        results.setdefault("failures", {})[name] = str(e)
        return None
    finally:
        print(f"[bench] {name} took {time.monotonic() - t0:.0f} s", flush=True)


def pipeline(build, dist, work, form, latency_seconds, rss_switches):
    with video.VideoServer(dist, work, form) as server:
        kv = video.bench_video(build, server.port, "--switches", SPANS["switches"], "--starts", SPANS["starts"],
                               "--latency-seconds", latency_seconds, "--idle-seconds", SPANS["idle"],
                               "--rss-switches", rss_switches)
    out = {"kv": kv}
    first, after = kv.get("mem_after_first_switch_rss_kib"), kv.get("mem_after_switches_rss_kib")
    if first and after and rss_switches:
        out["rss_growth_percent"] = (after - first) * 100 / first
    return out


def players_of_form(build, dist, work, form, ours_seconds, env=None, rounds=ROUNDS):
    """Ours (live, for ours_seconds), mpv and ffplay (the captured stream) in each panel, each
    `rounds` times in turns; env: the desktop they play on (None: this process's own)."""
    out = {}
    with video.VideoServer(dist, work, form) as server:
        stream = os.path.join(work, f"{form}.ts")
        capture = video.bench_video(build, server.port, "--capture", stream, "--seconds", SPANS["play"] + 2)
        out["capture_bytes"] = capture.get("capture_bytes")
        out["floor"] = video.ffmpeg_floor(stream, SPANS["play"] + 2, PANELS["small"])
        out["floor"].update(video.paced_floor(build, stream, PANELS, FLOOR_ROUNDS, SPANS["floor"]))
        for panel, size in PANELS.items():
            runs = {"orvane": [], "mpv": [], "ffplay": []}
            for round_no in range(rounds):
                runs["orvane"].append(play_ours(build, server.port, ours_seconds, size, env))
                # ffplay is in the tables for comparison only, no target reads it: one round.
                for kind in ("mpv", "ffplay") if round_no == 0 else ("mpv",):
                    runs[kind].append(video.play_external(kind, stream, SPANS["play"] + 2, size, work, env=env))
            out[panel] = {kind: median_run(r) for kind, r in runs.items()}
    return out


def play_ours(build, port, seconds, size, env):
    kv = video.bench_video(build, port, "--play-seconds", seconds, "--panel", f"{size[0]}x{size[1]}", env=env)
    cpu = kv.get("playing_cpu_seconds_per_second")
    return {
        "cpu": cpu, "wakeups": kv.get("playing_wakeups_per_second"), "fps": kv.get("playing_fps"), "dropped": kv.get("playing_dropped"),
        "late": kv.get("playing_late"),
        "startup_cpu": kv["startup_cpu_seconds"] - cpu * kv["startup_wall_seconds"],
        "latency_median": kv.get("latency_ms_median"), "latency_p95": kv.get("latency_ms_p95"),
        "latency_first10s": kv.get("latency_first10s_median_ms"),
        "latency_last10s": kv.get("latency_last10s_median_ms"), "kbps": kv.get("playing_kbit_per_s"),
        "seconds": kv.get("steady_seconds"), "shown": kv.get("shown_per_second"),
        # Percent of a core by thread: which thread makes a dear run dear.
        "threads": {k[len(THREAD_KEY):]: v for k, v in kv.items() if k.startswith(THREAD_KEY)},
        "thread_wakeups": {k[len(WAKEUPS_KEY):]: v for k, v in kv.items() if k.startswith(WAKEUPS_KEY)},
    }


THREAD_KEY = "playing_thread_cpu_percent_"
WAKEUPS_KEY = "playing_thread_wakeups_per_second_"


def median_run(runs):
    """The run with the median CPU, whole (its other figures come from the same run), with every
    run's CPU beside it."""
    played = [x for x in runs if x.get("cpu") is not None]
    if not played:
        return dict(runs[0]) if runs else {}
    ranked = sorted(played, key=lambda x: x["cpu"])
    chosen = dict(ranked[(len(ranked) - 1) // 2])
    chosen["cpu_runs"] = [x.get("cpu") for x in runs]
    if any("threads" in x for x in runs):
        chosen["threads_runs"] = [x.get("threads") or {} for x in runs]
    return chosen


def players(build, dist, work):
    """Ours, mpv and ffplay on the same stream, for each form and panel."""
    return {form: players_of_form(build, dist, work, form, SPANS["play"]) for form in ("cif", "hd")}


def players_wayland(build, dist, work):
    """The same as players(), every player a native client of a headless Wayland desktop."""
    with video.wayland_desktop() as env:
        return {form: players_of_form(build, dist, work, form, SPANS["play"], env) for form in ("cif", "hd")}


def live(build, dist, work):
    """The same at the rates of today's table cameras; ours plays the long span, for its latency's drift."""
    # Ours plays a minute here, long enough to settle its own figure: one round.
    return {form: players_of_form(build, dist, work, form, SPANS["live"], rounds=1) for form in targets.LIVE_FORMS}


def shaky_link(build, dist, work):
    """Ours through a link that stalls, slows down and drops packets, in one
    run; the picture's age over it and how soon it is live after each spell."""
    with video.VideoServer(dist, work, "link") as server:
        return link.run(lambda port, *args, env=None: video.start_bench_video(build, port, *args, env=env),
                        server.port, work, QUICK)


def swf(build, dist, work, shots):
    movies = os.path.join(build, "bench", "movies")
    swf_movies = os.path.join(build, "movies-swf")
    out = {"first": {}, "still": {}}
    folders = {kind: client.program_folder(dist, work, f"first-{kind}", os.path.join(movies, movie))
               for kind, movie in (("html", "exit-at-once.html"), ("swf", "exit-at-once.swf"))}
    # Taken in turns, so that a busier moment of the machine does not fall on one kind only;
    # "swf-lazy" is the SWF movie with the engine compiling WebAssembly function by function
    # as each is first called, which the program asked for before.
    runs = {"html": (folders["html"], None), "swf": (folders["swf"], None),
            "swf-lazy": (folders["swf"], "--js-flags=--wasm-lazy-compilation")}
    for _ in range(SPANS["first_commands"]):
        for kind, (folder, flags) in runs.items():
            out["first"].setdefault(kind, []).extend(client.first_command(folder, 1, flags))
    for kind, movie in (("swf", os.path.join(swf_movies, "login.dll")), ("canvas", os.path.join(movies, "canvas.html")),
                        ("html", os.path.join(dist, "login.dll"))):
        folder = client.program_folder(dist, work, f"still-{kind}", movie)
        out["still"][kind] = client.still_cpu(folder, 8, SPANS["still"])
    out["client"] = client.whole_client(build, dist, work, shots, "swf", 2, 2, SPANS["client_cpu"], swf_movies)
    return out


def still_tables(build, dist, work):
    return still.still_tables(build, dist, work, os.path.join(build, "movies-swf"), ROUNDS, 3 if QUICK else 8,
                              SPANS["still"], 3 if QUICK else 5)


def start(build, dist, work):
    """A login movie that logs in at once, HTML or SWF, before a game movie that
    ends the program at once: the program's start to its end. Both runs share
    everything but the login movie's kind, so their difference is the SWF
    login's own cost on the way to the game window."""
    movies = os.path.join(build, "bench", "movies")
    desk = os.path.join(movies, "exit-at-once.html")
    runs = {kind: (client.program_folder(dist, work, f"start-{kind}", os.path.join(movies, f"login-at-once.{kind}"),
                                         desk), None) for kind in ("html", "swf")}
    # Sets of engine flags to try against the plain SWF start, in the same
    # turns: ORVANE_BENCH_START_FLAGS='--js-flags=--a;--js-flags="--b --c"'
    # (the engine splits its flags at spaces: several script-engine flags
    # are quoted, or all but the first are lost).
    flags = [f for f in os.environ.get("ORVANE_BENCH_START_FLAGS", "").split(";") if f.strip()]
    for i, f in enumerate(flags):
        runs[f"swf-flags-{i + 1}"] = (runs["swf"][0], f)
    out = {"flags": flags}
    for _ in range(SPANS["starts_to_game"]):
        for kind, (folder, engine_flags) in runs.items():
            took = client.start_to_end(folder, engine_flags)
            if took is not None:
                out.setdefault(kind, []).append(took)
    if flags:
        variants = {"plain": None} | {f"flags-{i + 1}": f for i, f in enumerate(flags)}
        out["busy"] = busy_frame_rates(dist, work, movies, variants)
    return out


BUSY_FRAMES = 300  # bench/movies/Busy.hx


def busy_frame_rates(dist, work, movies, variants):
    """Frames a second of a SWF login movie that animates hard (Busy.hx) and
    exits after its frames, for each set of engine flags: its frames over its
    run less the start to a first command (exit-at-once.swf) under the same
    flags, both in the same turns."""
    busy = client.program_folder(dist, work, "busy", os.path.join(movies, "busy.swf"))
    at_once = client.program_folder(dist, work, "busy-start", os.path.join(movies, "exit-at-once.swf"))
    runs = {}
    for _ in range(SPANS["busy_runs"]):
        for name, flags in variants.items():
            for kind, folder in (("busy", busy), ("start", at_once)):
                took = client.start_to_end(folder, flags, timeout=60)
                if took is not None:
                    runs.setdefault(name, {}).setdefault(kind, []).append(took)
    for r in runs.values():
        span = median(r.get("busy") or []) - median(r.get("start") or []) if r.get("busy") and r.get("start") else None
        r["fps"] = BUSY_FRAMES / (span / 1000) if span else None
    return runs


def write_report(root, results):
    out = os.path.join(root, "bench", "RESULTS.md")
    written = {}
    for key, name, draw, data in (("cpu", charts.CPU_CHART, charts.cpu_chart, results),
                                  ("age", charts.AGE_CHART, charts.age_chart, results.get("link"))):
        if draw(data, os.path.join(root, "bench", name)):
            written[key] = name
    with open(out, "w", encoding="utf-8") as f:
        f.write(report.markdown(results, written))
    print(f"wrote {out}")


def splice_link(root, results):
    """Takes a run of the shaky link alone into bench/RESULTS.md: its
    section, chart and targets; the other parts' figures stay as they are."""
    out = os.path.join(root, "bench", "RESULTS.md")
    written = {}
    if charts.age_chart(results.get("link"), os.path.join(root, "bench", charts.AGE_CHART)):
        written["age"] = charts.AGE_CHART
    with open(out, encoding="utf-8") as f:
        text = f.read()
    with open(out, "w", encoding="utf-8") as f:
        f.write(report.splice_link(text, results, written))
    print(f"wrote {out}")


def main():
    build = os.path.abspath(sys.argv[1])
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    dist = os.path.join(build, "dist")
    shots = os.path.join(build, "bench")
    if "--report-only" in sys.argv[2:]:
        with open(os.path.join(shots, "last-run.json"), encoding="utf-8") as f:
            write_report(root, json.load(f))
        return 0
    if "--splice-link" in sys.argv[2:]:
        with open(os.path.join(shots, "last-run.json"), encoding="utf-8") as f:
            splice_link(root, json.load(f))
        return 0
    results = {"quick": QUICK, "spans": SPANS, "build": build, "root": root, "started": time.time(),
               "commit": report.commit(root), "cores": sorted(os.sched_getaffinity(0))}

    def part(key, name, fn):
        if not PARTS or key in PARTS:
            results[key] = step(results, name, fn)

    with tempfile.TemporaryDirectory() as work:
        part("micro", "micro", lambda: video.micro(build, SPANS["micro_time"]))
        part("cif", "pipeline CIF",
             lambda: pipeline(build, dist, work, "cif", SPANS["steady"], SPANS["rss_switches"]))
        part("hd", "pipeline HD", lambda: pipeline(build, dist, work, "hd", SPANS["steady"], 0))
        part("players", "players", lambda: players(build, dist, work))
        part("players_wayland", "players on Wayland", lambda: players_wayland(build, dist, work))
        part("live", "players at camera rates", lambda: live(build, dist, work))
        part("link", "a shaky link", lambda: shaky_link(build, dist, work))
        part("login", "login",
             lambda: client.login_window(client.program_folder(dist, work, "login"), SPANS["logins"], shots))
        part("client", "whole client",
             lambda: client.whole_client(build, dist, work, shots, "html", SPANS["client_switches"],
                                         SPANS["client_timed"], SPANS["client_cpu"]))
        part("swf", "SWF movies", lambda: swf(build, dist, work, shots))
        part("still_tables", "still tables on both renderers", lambda: still_tables(build, dist, work))
        part("start", "login to the game window", lambda: start(build, dist, work))
    with open(os.path.join(shots, "last-run.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, default=str)
    if PARTS:
        shown = {k: results.get(k) for k in sorted(PARTS)}
        if shown.get("link"):
            shown["link"] = {k: v for k, v in shown["link"].items() if k not in ("trace", "estimates", "marks")}
        print(json.dumps(shown, indent=1, default=str))
        return 1 if results.get("failures") else 0
    write_report(root, results)
    return 1 if results.get("failures") else 0


if __name__ == "__main__":
    sys.exit(main())
