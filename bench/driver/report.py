"""bench/RESULTS.md from the results of one run."""
import os
import platform
import subprocess
import time

import link
import targets
from stats import fmt, median, worst


def _cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def cores(allowed=None):
    """The cores the driver (and so every process it started) was allowed, in words."""
    allowed = sorted(allowed if allowed is not None else os.sched_getaffinity(0))
    if len(allowed) == os.cpu_count():
        return "all of them"
    return f"{len(allowed)} of them (cores {', '.join(map(str, allowed))}, `taskset`)"


def _mem_gib():
    with open("/proc/meminfo") as f:
        return int(f.readline().split()[1]) / 1048576


def commit(root):
    """The commit checked out, with "+ changes" when the tree differs from it."""
    head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                          text=True).stdout.strip()
    changed = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout.strip()
    return f"{head} + changes not committed" if changed else head


def _pct(v, digits=2):
    return fmt(None if v is None else v * 100, digits, " %")


def _g(d, *path):
    """d[p0][p1]... through dicts and tuples; None where anything is missing."""
    for p in path:
        if isinstance(d, dict):
            d = d.get(p)
        elif isinstance(d, (tuple, list)) and isinstance(p, int) and p < len(d):
            d = d[p]
        else:
            return None
    return d


def header(r):
    build = os.path.relpath(r["build"], r["root"]) if r["build"].startswith(r["root"]) else r["build"]
    loads = "; ".join(f"{k} {v}" for k, v in r.get("loads", {}).items())
    lines = [
        "# Benchmark results", "",
        "Written by `tools/run-bench.sh` (the driver in `bench/driver/`, its targets in `bench/driver/targets.py`)"
        + (" in quick mode: short spans, not for comparison." if r["quick"] else "."), "",
        f"- Date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime(r['started']))}",
        f"- Commit: {r.get('commit') or commit(r['root'])}",
        f"- CPU: {_cpu_model()}, {os.cpu_count()} cores; this run on {cores(r.get('cores'))}",
        f"- Memory: {_mem_gib():.1f} GiB",
        f"- Build: Release (`{build}`), display: Xvfb",
        f"- Load average (1, 5, 15 min) when each part started: {loads}.",
    ]
    for part, why in r.get("failures", {}).items():
        lines.append(f"- **{part} failed**: {why}")
    return lines


def target_table(r):
    rows = targets.rows(r)
    met = sum(1 for _, _, v in rows if v == "met")
    missed = sum(1 for _, _, v in rows if v != "met" and v != "–")
    lines = ["## Targets", "", f"{met} met, {missed} missed, {len(rows) - met - missed} not measured in this run.", "",
             "| Target | Figure | Stands |", "|---|---|---|"]
    lines += [f"| {what} | {figure} | {verdict} |" for what, figure, verdict in rows]
    return lines


def cost_summary(r):
    """Ours, mpv and the floor side by side, every case of both platforms."""
    lines = ["| Case | Platform | Orvane (rounds) | mpv | floor: paced decoding + one scale | Orvane / floor |"
             " Orvane / mpv |", "|---|---|---|---|---|---|---|"]
    any_row = False
    for part, platform in targets.PLATFORMS.items():
        for form, panel in targets.CASES:
            case = _g(r, part, form, panel)
            if not case:
                continue
            any_row = True
            ours, mpv = _g(case, "orvane", "cpu"), _g(case, "mpv", "cpu")
            floor = _g(r, part, form, "floor", f"paced_scaled_{panel}")
            runs = ", ".join(_pct(c) for c in _g(case, "orvane", "cpu_runs") or [])
            lines.append(f"| {targets.FORM_NAMES[form]} {targets.PANEL_NAMES[panel]} | {platform} | {_pct(ours)} "
                         f"({runs}) | {_pct(mpv)} | {_pct(floor)} | "
                         f"{fmt(ours / floor if ours is not None and floor else None, 2, ' ×')} | "
                         f"{fmt(ours / mpv if ours is not None and mpv else None, 2, ' ×')} |")
    return lines + [""] if any_row else []


def link_summary(r):
    k = r.get("link")
    if not k:
        return ["Not measured.", ""]
    lines = [
        f"Ours plays a 320×240 H.264 stream of 400 kbit/s through a forwarder on loopback that holds or slows the "
        f"server's bytes, and with packets of that connection dropped at random by nftables "
        f"(`numgen random mod 100 < N drop` on its port); {k.get('connections')} connection(s) over the run. "
        "The age is that of the picture on the panel, from its own encode stamp, looked at every 10 ms, so a frozen "
        f"picture's age keeps growing. Steady age (the 5 s before the first spell): {fmt(k.get('steady_age'), 3)} s. "
        f"Back to live: from the spell's end until the age stays within steady + {link.LIVE_MARGIN_SECONDS} s up to "
        "the next spell.", "",
        "| Spell | packets dropped / seen | median age during it (s) | p90 (s) | worst age (s) | back to live (s) |",
        "|---|---|---|---|---|---|",
    ]
    for s in k.get("results", []):
        if s.get("failed"):
            lines.append(f"| {s['name']} | not measured: {s['failed']} | – | – | – | – |")
            continue
        dropped = f"{s['dropped']} / {s['packets']}" if s.get("dropped") is not None else "–"
        back = fmt(s.get("back_to_live"), 2) if s.get("back_to_live") is not None else "not before the next spell"
        lines.append(f"| {s['name']} | {dropped} | {fmt(s.get('median_age'), 3)} | {fmt(s.get('p90_age'), 3)} | "
                     f"{fmt(s.get('worst_age'), 2)} | {back} |")
    lines.append("")
    if k.get("estimate_worst_error") is None:
        return lines
    lines += [
        f"The panel's marks against the age. The panel marks a picture as not live when none has followed it for "
        f"1.5 s (frozen), and when the pictures that come are more than {link.BEHIND_SECONDS:.0f} s behind the table "
        "(behind), by the library's own estimate: how much later than steady play's pace the picture is shown, from "
        "its timestamp. Fell behind: the first look at which the age was more than steady + "
        f"{link.BEHIND_SECONDS:.0f} s. Marked: how long after that the first mark came; unmarked: how long after the "
        "picture was live again the last mark went (negative: before). Early: looks marked before the picture first "
        f"fell behind. Marked looks before the first spell: {fmt(k.get('steady_marked'), 0)}. The estimate, on steady "
        f"play's age, against the age over the whole run: at most {fmt(k.get('estimate_worst_error'), 3)} s off.", "",
        "| Spell | fell behind (s into it) | marks seen | marked (s after falling behind) | unmarked (s after live) |"
        " early | estimate's worst distance from the age (s) |",
        "|---|---|---|---|---|---|---|",
    ]
    for s in k.get("results", []):
        if s.get("failed") or "marked_early" not in s:
            continue
        fell = fmt(s.get("fell_behind"), 2) if s.get("fell_behind") is not None else "never"
        lines.append(f"| {s['name']} | {fell} | {', '.join(s.get('marks_seen') or []) or 'none'} | "
                     f"{fmt(s.get('marked_after'), 2)} | {fmt(s.get('unmarked_after_live'), 2)} | "
                     f"{fmt(s.get('marked_early'), 0)} | {fmt(s.get('estimate_worst_error'), 3)} |")
    return lines + [""]


def splice_link(text, r, charts):
    """RESULTS.md `text` with the shaky link's section and its targets' rows
    from `r` (a run of that part alone), and every other part's figures as
    they stood; the count of targets met follows the table."""
    lines = text.split("\n")
    start = lines.index("## The picture's age through a shaky link")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("#"))
    section = ["## The picture's age through a shaky link", ""]
    if charts.get("age"):
        section += [f"![The picture's age over a run with a stall, a slow spell and lossy spells]({charts['age']})",
                    ""]
    lines[start:end] = section + link_summary(r)
    measured = [(what, figure, verdict) for what, figure, verdict in targets.rows(r) if verdict != "–"]
    rows = {f"| {what} |": f"| {what} | {figure} | {verdict} |" for what, figure, verdict in measured}
    last = None
    for i, line in enumerate(lines):
        key = next((k for k in rows if line.startswith(k)), None)
        if key:
            lines[i] = rows.pop(key)
            last = i
    if last is not None and rows:
        lines[last + 1:last + 1] = list(rows.values())
    top = lines.index("## Targets")
    bottom = next(i for i in range(top + 1, len(lines)) if lines[i].startswith("#"))
    table = [l for l in lines[top:bottom] if l.startswith("| ") and l.endswith(" |")]
    verdicts = [l.rsplit(" | ", 1)[1][:-2] for l in table if not l.startswith("| Target |")]
    met = sum(1 for v in verdicts if v == "met")
    missed = sum(1 for v in verdicts if v == "**missed**")
    for i, line in enumerate(lines):
        if line.endswith("not measured in this run."):
            lines[i] = f"{met} met, {missed} missed, {len(verdicts) - met - missed} not measured in this run."
            break
    date = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(r["started"]))
    on = ", ".join(map(str, r.get("cores") or []))
    note = (f"- The shaky link was run again on {date} ({r.get('commit')}, on core {on}, `taskset`): its "
            "section, its chart and its targets are from that run, every other figure from the run above.")
    at = next(i for i, l in enumerate(lines) if l.startswith("- Load average"))
    if lines[at + 1].startswith("- The shaky link was run again"):
        lines[at + 1] = note
    else:
        lines.insert(at + 1, note)
    # The notes kept by hand, as they stand now.
    notes = os.path.join(r["root"], "bench", "NOTES.md")
    analysis = next((i for i, l in enumerate(lines) if l == "## Analysis"), None)
    if analysis is not None and os.path.exists(notes):
        with open(notes, encoding="utf-8") as f:
            lines[analysis:] = f.read().split("\n") + [""]
    return "\n".join(lines)


def findings(r, charts):
    lines = target_table(r) + [""]
    lines += ["## CPU by player and case", ""]
    if charts.get("cpu"):
        lines += [f"![CPU by player and case, with the floor]({charts['cpu']})", ""]
    lines += cost_summary(r)
    lines += ["## The picture's age through a shaky link", ""]
    if charts.get("age"):
        lines += [f"![The picture's age over a run with a stall, a slow spell and lossy spells]({charts['age']})", ""]
    lines += link_summary(r)
    return lines


def players_section(r):
    p = r.get("players")
    lines = ["## Live video against other players", ""]
    if not p:
        return lines + ["Not measured.", ""]
    lines += [
        "The same channel of `orvane-video-server` in each form: Orvane's pipeline (receiver, StreamBuf,",
        "FeedDecoder, the decoder library filling the video surface of a window of the panel's size) plays it live;",
        f"`mpv --vo=x11 --hwdec=no --no-audio` and `ffplay -an` play {r['spans']['play'] + 2} s of the same",
        "stream's bytes, captured from the server, into a borderless window of the same size on the same X",
        "server, each stretched to fill it as the panel is. CPU is every thread of the player, CPU seconds per",
        "second over the steady span (the first 2 s and the last one left out); start-up is what the first",
        "seconds cost beyond playing. Ours and mpv play the case several times, in turns (ffplay once, in the first round);",
        "the run with the median CPU stands, and the table gives every run's CPU. Dropped: decoded and",
        "never shown (ours), `frame-drop-count` plus",
        "`decoder-frame-drop-count` (mpv), `fd` (ffplay). Late: shown more than a frame period after the usual",
        "delay (ours, from the encode stamps), `vo-delayed-frame-count` (mpv); ffplay counts late pictures",
        "only as drops. mpv and ffplay read a file, so they wait for no network; ours reads the live server",
        "through the receiver (a 10 ms wait before each 1440-byte read, none while more than a chunk waits),",
        "with the server encoding on the same two cores. Wake-ups: the player's threads going to sleep of",
        "their own accord (voluntary context switches) per second, over the same span and run; on this",
        "machine each one costs far more than on bare metal (see `bench/NOTES.md`), so CPU follows them.", "",
    ]
    lines += _players_table(p, targets.CASES, False)
    lines += _floor_lines(r, p, ("cif", "hd"))
    return lines + [""]


def wayland_section(r):
    p = r.get("players_wayland")
    lines = ["## Live video against other players on Wayland", ""]
    if not p:
        return lines + ["Not measured.", ""]
    lines += [
        "The same comparison in a private headless weston (pixman renderer): every player a native Wayland",
        "client — Orvane's panel through the toolkit's wayland platform, `mpv --vo=wlshm`, `ffplay` with SDL's",
        "wayland driver — the same streams and windows of the same sizes.", "",
    ]
    lines += _players_table(p, targets.CASES, False)
    return lines + [""]


def live_section(r):
    p = r.get("live")
    lines = ["## Live video at today's camera rates against other players", ""]
    if not p:
        return lines + ["Not measured.", ""]
    lines += [
        "As above, at 720p H.264 2.5 Mbit/s (`--form hd --kbps 2500`) and 1080p H.264 5 Mbit/s (`--form fullhd`);",
        f"ours plays {r['spans']['live']} s live and its latency is each drawn picture's age since the server",
        "encoded it (median and p95; first and last 10 s medians for the drift), mpv and ffplay play",
        f"{r['spans']['play'] + 2} s of the captured stream.", "",
    ]
    lines += _players_table(p, targets.LIVE_CASES, True)
    lines += _floor_lines(r, p, targets.LIVE_FORMS)
    return lines + [""]


def _players_table(p, cases, latency):
    head = ("| Form, panel | Player | CPU of a core (median) | runs | × mpv | wake-ups /s | start-up (CPU s) | drawn /s"
            " | dropped | late |")
    rule = "|---|---|---|---|---|---|---|---|---|---|"
    if latency:
        head += " latency median / p95 (ms) | first → last 10 s (ms) | kbit/s taken |"
        rule += "---|---|---|"
    lines = [head, rule]
    for form, panel in cases:
        row = _g(p, form, panel) or {}
        mpv = _g(row, "mpv", "cpu")
        for player in ("orvane", "mpv", "ffplay"):
            x = row.get(player) or {}
            ratio = fmt(x["cpu"] / mpv, 2, " ×") if x.get("cpu") is not None and mpv else "–"
            if x.get("failed"):
                lines.append(f"| {targets.FORM_NAMES[form]} {targets.PANEL_NAMES[panel]} | {player} | "
                             f"did not play: {x['failed']} in every run |" + " – |" * (len(rule.split('|')) - 5))
                continue
            line = (f"| {targets.FORM_NAMES[form]} "
                    f"{targets.PANEL_NAMES[panel]} | {player} | {_pct(x.get('cpu'))} | "
                    f"{', '.join(_pct(c) for c in x.get('cpu_runs') or [])} | {ratio} | {fmt(x.get('wakeups'), 0)} | "
                    f"{fmt(x.get('startup_cpu'), 3)} | {fmt(x.get('fps'))} | {fmt(x.get('dropped'), 0)} | "
                    f"{fmt(x.get('late'), 0)} |")
            if latency:
                line += (f" {fmt(x.get('latency_median'))} / {fmt(x.get('latency_p95'))} | "
                         f"{fmt(x.get('latency_first10s'))} → {fmt(x.get('latency_last10s'))} | "
                         f"{fmt(x.get('kbps'), 0)} |")
            lines.append(line)
    lines += _thread_lines(p, cases)
    return lines


def _thread_lines(p, cases):
    """Ours by thread in each run, in the runs' order: which thread moved when a run came out dear."""
    lines = []
    for form, panel in cases:
        runs = _g(p, form, panel, "orvane", "threads_runs") or []
        if not runs:
            continue
        names = sorted({n for r in runs for n in r}, key=lambda n: -max(r.get(n, 0) for r in runs))
        shown = [n for n in names if max(r.get(n, 0) for r in runs) >= 0.05]
        cells = "; ".join(f"{n} {', '.join(fmt(r.get(n), 2) for r in runs)}" for n in shown)
        lines.append(f"- ours by thread, {targets.FORM_NAMES[form]} {targets.PANEL_NAMES[panel]} (% of a core, each run): {cells}")
        wake = _g(p, form, panel, "orvane", "thread_wakeups") or {}
        if wake:
            busy = sorted(((n, v) for n, v in wake.items() if v >= 1), key=lambda x: -x[1])
            lines.append("  - wake-ups a second by thread, median run: " + "; ".join(f"{n} {fmt(v, 0)}" for n, v in busy))
    return [""] + lines if lines else []


def _floor_lines(r, p, forms):
    lines = ["", "Floor: `ffmpeg` decoding the captured stream to null, drawing nothing (ten passes less one,"
             " so its start-up is left out), and decoding plus scaling to the small panel in X's pixel layout:", ""]
    for form in forms:
        fl = _g(p, form, "floor") or {}
        kbit = _g(p, form, "capture_bytes")
        rate = fmt(None if kbit is None else kbit * 8 / 1000 / (r["spans"]["play"] + 2), 0, " kbit/s")
        lines.append(f"- {targets.FORM_NAMES[form]} ({rate}): decoding {_pct(fl.get('decode'))} (default threads), "
                     f"{_pct(fl.get('decode_1thread'))} (one thread); decoding and scaling "
                     f"{_pct(fl.get('decode_scale_1thread'))}; one thread decoding alone, back to back "
                     f"{_pct(fl.get('decode_1thread_back_to_back'))}, and at the stream's pace "
                     f"{_pct(fl.get('decode_1thread_paced'))}, as a live player decodes; paced with one scale into the "
                     f"small panel {_pct(fl.get('paced_scaled_small'))}, the large one {_pct(fl.get('paced_scaled_large'))}")
    return lines


def pipeline_section(r, form, title):
    kv = _g(r, form, "kv")
    lines = [f"## {title}", ""]
    if not kv:
        return lines + ["Not measured.", ""]
    k = lambda key, d=1: fmt(kv.get(key), d)  # noqa: E731
    lines += [
        "From `PlayVideo` (what \"startVideo\" calls) to the first picture drawn. \"Fixed waits\" runs from the",
        "call until the receiver starts connecting (the rest of its turn, its 500 ms wait before connecting;",
        "the 100 ms inside `PlayVideo` lies within it); \"rest\" from the connect attempt to the picture.", "",
        f"| | switches while playing ({r['spans']['switches']}) | starts from stopped video ({r['spans']['starts']}) |",
        "|---|---|---|",
    ]
    for part in ("total", "fixed_waits", "rest", "connect_to_first_chunk", "first_chunk_to_picture", "playvideo"):
        lines.append(f"| {part.replace('_', ' ')} (ms): median / worst | {k(f'switch_{part}_ms_median')} / "
                     f"{k(f'switch_{part}_ms_worst')} | {k(f'start_{part}_ms_median')} / {k(f'start_{part}_ms_worst')} |")
    lines += [
        f"| failed (no picture in 10 s) | {k('switch_failed', 0)} | {k('start_failed', 0)} |", "",
        f"Latency, the server's encode stamp to the drawn picture, over {k('steady_seconds', 0)} s: samples "
        f"{k('latency_ms_count', 0)}; median {k('latency_ms_median')} ms, p95 {k('latency_ms_p95')} ms, worst "
        f"{k('latency_ms_worst')} ms, best {k('latency_ms_best')} ms; first 10 s median "
        f"{k('latency_first10s_median_ms')} ms, last 10 s {k('latency_last10s_median_ms')} ms.", "",
        f"Pictures decoded {k('playing_decoded_fps')} /s, drawn {k('playing_fps')} /s, dropped "
        f"{k('playing_dropped', 0)}, late {k('playing_late', 0)}; stream {k('playing_kbit_per_s', 0)} kbit/s, "
        f"{k('playing_picture_width', 0)}x{k('playing_picture_height', 0)}; decode errors {k('playing_decode_errors', 0)}.",
        "",
        f"CPU while playing: {_pct(kv.get('playing_cpu_seconds_per_second'))} of a core; by thread: receiver "
        f"{k('playing_thread_cpu_percent_video-receive', 2)} %, decoding {k('playing_thread_cpu_percent_video-decode', 2)} %, "
        f"the window's thread (scaling and drawing) {k('playing_thread_cpu_percent_orvane_bench_vi', 2)} %. Video stopped: "
        f"{_pct(kv.get('stopped_cpu_seconds_per_second'))}.", "",
    ]
    if form == "cif":
        lines += ["| Memory (pipeline) | RSS MiB | PSS MiB | peak RSS MiB |", "|---|---|---|---|"]
        for st in ("before_video", "after_first_switch", "playing", "after_switches"):
            lines.append(f"| {st.replace('_', ' ')} | {fmt((kv.get(f'mem_{st}_rss_kib') or 0) / 1024)} | "
                         f"{fmt((kv.get(f'mem_{st}_pss_kib') or 0) / 1024)} | "
                         f"{fmt((kv.get(f'mem_{st}_peak_rss_kib') or 0) / 1024)} |")
        lines += ["", f"\"after switches\" is after {k('rss_switches', 0)} further switches "
                  f"({k('rss_switches_failed', 0)} without a picture).", ""]
    return lines


def client_section(r):
    c = r.get("client") or {}
    lines = ["## Whole client (HTML5 movies)", ""]
    if not c:
        return lines + ["Not measured.", ""]
    mem = lambda key: c.get(key) or (None, None)  # noqa: E731
    lines += [
        "The program from a folder of its own (the build's `dist` copied), logged in through its login movie",
        "with the demo account, against `orvane-demo-site` and `orvane-video-server` on 127.0.0.5 "
        f"(load {c.get('load')}). Status: {c.get('note')}.", "",
        "Time to first picture: from the click on a channel button of the table movie to the channel's colour in",
        "the panel's top rows on the screen (polled every 10 ms). \"Fixed waits\" runs from the click to the video",
        f"server reading the client's request; \"rest\" from there to the picture. {len(c.get('total', []))} switches"
        f" timed of {c.get('switches')} made ({c.get('failed')} without a picture in 10 s).", "",
        "| | median | worst |", "|---|---|---|",
        f"| total (ms) | {fmt(median(c.get('total', [])))} | {fmt(worst(c.get('total', [])))} |",
        f"| fixed waits (ms) | {fmt(median(c.get('waits', [])))} | {fmt(worst(c.get('waits', [])))} |",
        f"| rest (ms) | {fmt(median(c.get('rest', [])))} | {fmt(worst(c.get('rest', [])))} |", "",
        f"CPU of every process of the tree: playing {_pct(c.get('cpu_play'))}, video stopped {_pct(c.get('cpu_stop'))}"
        f" (the table keeps dealing rounds), video stopped with the table still {_pct(c.get('cpu_still'))}.", "",
        "| Memory, all processes | RSS MiB | PSS MiB |", "|---|---|---|",
        f"| after login (game window, no video) | {fmt(mem('mem_login')[0], 0)} | {fmt(mem('mem_login')[1], 0)} |",
        f"| video playing | {fmt(mem('mem_play')[0], 0)} | {fmt(mem('mem_play')[1], 0)} |",
        f"| after the switches | {fmt(mem('mem_switched')[0], 0)} | {fmt(mem('mem_switched')[1], 0)} |", "",
        f"\"onExitApp\" (the table's EXIT) to process end: median {fmt(median(c.get('exits', [])), 0)} ms, of which "
        "500 ms is the window's fixed wait.", "",
    ]
    login = r.get("login") or {}
    m = login.get("memory") or (None, None)
    lines += [
        f"Program start to login window mapped: median {fmt(median(login.get('starts_ms', [])), 0)} ms, worst "
        f"{fmt(worst(login.get('starts_ms', [])), 0)} ms over {len(login.get('starts_ms', []))} starts; the login "
        f"movie's Exit to process end: median {fmt(median(login.get('exits_ms', [])), 0)} ms; memory at login "
        f"{fmt(m[0], 0)} MiB RSS, {fmt(m[1], 0)} MiB PSS (every process).", "",
    ]
    return lines


def swf_section(r):
    s = r.get("swf") or {}
    lines = ["## SWF movies beside HTML5 movies", ""]
    if not s:
        return lines + ["Not measured.", ""]
    first = s.get("first", {})
    still = s.get("still", {})
    c = s.get("client") or {}
    sv = lambda kind, key: _g(still, kind, key)  # noqa: E731
    lines += [
        "First command: a program folder whose login movie sends \"onExitApp\" as soon as it plays, timed from",
        "the program's start to its end (the login window ends at once on that command).", "",
        "| Login movie | median (ms) | worst (ms) | runs |", "|---|---|---|---|",
    ]
    names = {"html": "HTML", "swf": "SWF", "swf-lazy": "SWF, WebAssembly compiled function by function as first called (before)"}
    for kind, name in names.items():
        t = first.get(kind) or []
        lines.append(f"| {name} | {fmt(median(t), 0)} | {fmt(worst(t), 0)} | {len(t)} |")
    lines += [
        "", "A still login screen, nothing moving, 8 s after it showed: CPU of every process over "
        f"{r['spans']['still']} s, and memory.", "",
        "| Login movie | CPU of a core | PSS MiB |", "|---|---|---|",
        f"| SWF login (409×300, 30 frames/s) | {_pct(sv('swf', 'cpu'))} | {fmt(sv('swf', 'pss'), 0)} |",
        f"| HTML5 canvas of the same picture, redrawn 30 times a second | {_pct(sv('canvas', 'cpu'))} | "
        f"{fmt(sv('canvas', 'pss'), 0)} |",
        f"| HTML login movie (still page) | {_pct(sv('html', 'cpu'))} | {fmt(sv('html', 'pss'), 0)} |",
        "",
        f"Whole client with both movies SWF ({c.get('note')}): video playing {fmt(_g(c, 'mem_play', 1), 0)} MiB "
        f"PSS ({fmt(_g(c, 'mem_play', 0), 0)} MiB RSS), CPU playing {_pct(c.get('cpu_play'))}, video stopped "
        f"{_pct(c.get('cpu_stop'))}; first picture beyond the fixed waits {fmt(median(c.get('rest', [])))} ms.", "",
    ]
    return lines


def start_section(r):
    s = r.get("start") or {}
    lines = ["## From the login movie to the game window", ""]
    if not s:
        return lines + ["Not measured.", ""]
    lines += [
        "A login movie that sends \"userName\" as soon as it plays, HTML or SWF, and a game movie that sends",
        "\"onExitApp\" as soon as it plays: the program's start to its end (the game window's 500 ms wait",
        "included), in turns. Only the login movie's kind differs, so the difference of the medians is what a",
        "SWF login costs on the way to the game window.", "",
        "| Login movie | median (ms) | worst (ms) | after HTML (ms) | runs |", "|---|---|---|---|---|",
    ]
    html = median(s.get("html") or [])
    flags = s.get("flags") or []
    names = {"html": "HTML", "swf": "SWF"} | {f"swf-flags-{i + 1}": f"SWF, engine flags `{f}`"
                                              for i, f in enumerate(flags)}
    for kind, name in names.items():
        t = s.get(kind)
        if not t:
            continue
        gap = median(t) - html if html is not None and median(t) is not None else None
        lines.append(f"| {name} | {fmt(median(t), 0)} | {fmt(worst(t), 0)} | {fmt(gap, 0)} | {len(t)} |")
    busy = s.get("busy") or {}
    if busy:
        lines += [
            "", "What the flags cost a SWF movie that animates as hard as it can (Busy.hx, 600 shapes redrawn and a",
            "script's work every frame, 300 frames): its frames a second, its run less a start of its own.", "",
            "| Engine flags | frames/s | runs |", "|---|---|---|",
        ]
        for name, b in busy.items():
            label = "the program's own" if name == "plain" else f"`{flags[int(name.split('-')[1]) - 1]}`"
            lines.append(f"| {label} | {fmt(b.get('fps'), 1)} | {len(b.get('busy') or [])} |")
    return lines + [""]


def still_section(r):
    s = r.get("still_tables") or {}
    lines = ["## Still tables on both renderers", ""]
    if not s or s.get("note") != "measured":
        return lines + [f"Not measured{': ' + s['note'] if s.get('note') else '.'}", ""]
    lines += [
        "The whole client logged in, no video, nothing on the table moving (the HTML table with its countdown",
        "switched off; the SWF table with no table feed, so no rounds): CPU of every process over "
        f"{r['spans']['still']} s, median of the rounds, and the frames the table's view drew a second",
        "(the engine's screencast of its page: one for each frame composited with something new).", "",
        "| Table | drawing | WebGL offered | CPU of a core | rounds | frames drawn a second | PSS MiB |",
        "|---|---|---|---|---|---|---|",
    ]
    names = {"html": "HTML", "swf": "SWF", "html-countdown": "HTML as shipped (countdown ticking)"}
    drawing = {"software": "software", "gl": "GL (software GL)"}
    for key, row in s.items():
        if not isinstance(row, dict) or not row.get("cpu_runs"):
            continue
        kind, renderer = key.rsplit("-", 1)
        runs = ", ".join(_pct(c, 3) if c is not None else "–" for c in row.get("cpu_runs", []))
        lines.append(f"| {names.get(kind, kind)} | {drawing.get(renderer, renderer)} | {row.get('webgl')} | "
                     f"{_pct(row.get('cpu'), 3)} | {runs} | {fmt(row.get('fps'), 1)} | {fmt(row.get('pss'), 0)} |")
    return lines + [""]


def micro_section(r):
    m = r.get("micro") or {}
    return ["## Micro benchmarks", "",
            "Against a counting stand-in for the decoder library; allocations counted by replacing the global",
            "operator new. `Time` is wall-clock, `CPU` is this thread's CPU time.", "", "```", m.get("table", ""),
            "```", ""]


def markdown(r, charts=None):
    """The report; `charts`: the chart files written beside it ("cpu", "age": file name)."""
    lines = header(r) + [""] + findings(r, charts or {}) + ["# The figures", ""]
    lines += players_section(r)
    lines += wayland_section(r)
    lines += live_section(r)
    lines += pipeline_section(r, "hd", "HD live video (pipeline, 1280×720 H.264, 1 Mbit/s)")
    lines += swf_section(r)
    lines += still_section(r)
    lines += start_section(r)
    lines += client_section(r)
    lines += pipeline_section(r, "cif", "CIF live video (pipeline, 352×288 MPEG-4 Visual)")
    lines += micro_section(r)
    notes = os.path.join(r["root"], "bench", "NOTES.md")
    if os.path.exists(notes):
        with open(notes, encoding="utf-8") as f:
            lines += [f.read()]
    return "\n".join(lines) + "\n"
