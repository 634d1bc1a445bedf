"""Every target the benchmarks check, in one table. Each row reads its
figure from the results (None when that part was not measured) and says in
words what was measured."""
import math

import link
from stats import fmt, median, worst

CASES = [("cif", "small"), ("cif", "large"), ("hd", "small"), ("hd", "large")]
# Today's table cameras: 720p at 2.5 Mbit/s and 1080p at 5 Mbit/s, played live.
LIVE_FORMS = ["hd2500", "fullhd"]
LIVE_CASES = [(f, p) for f in LIVE_FORMS for p in ("small", "large")]
FORM_NAMES = {"cif": "CIF", "hd": "HD", "hd2500": "720p 2.5 Mbit/s", "fullhd": "1080p 5 Mbit/s"}
PANEL_NAMES = {"small": "248×190", "large": "502×371"}
# The players comparison runs on both desktops; the limits of the pipeline's
# CPU as a ratio to mpv's.
PLATFORMS = {"players": "X11", "players_wayland": "Wayland"}
# The pipeline's CPU against what no live player that shows every picture
# goes under: one thread decoding at the stream's pace and scaling each
# picture once into the panel (orvane_bench_floor, measured in the same part).
FLOOR_LIMIT = 1.25
# Ours' rounds of one case, each against their median, either way.
ROUNDS_SPREAD_LIMIT = 1.3
# The shaky link: live again within this long after a spell, "live" being no
# older than in steady play plus link.LIVE_MARGIN_SECONDS.
BACK_TO_LIVE_LIMIT_S = 1.0
# The window's thread on Wayland, wake-ups a picture.
WAYLAND_WAKEUPS_LIMIT = 1.0
# The thread that paints the panel keeps the benchmark program's name, cut to 15 characters.
WINDOW_THREAD = "orvane_bench_vi"


def _get(r, *path):
    for p in path:
        if r is None:
            return None
        r = r.get(p) if isinstance(r, dict) else None
    return r


def _ratio_to_mpv(r, form, panel, part="players"):
    ours = _get(r, part, form, panel, "orvane", "cpu")
    mpv = _get(r, part, form, panel, "mpv", "cpu")
    return ours / mpv if ours is not None and mpv else None


def _floor_ratio(r, form, panel, part):
    ours = _get(r, part, form, panel, "orvane", "cpu")
    floor = _get(r, part, form, "floor", f"paced_scaled_{panel}")
    return ours / floor if ours is not None and floor else None


def _rounds_spread(r, form, panel, part):
    """The worst of ours' rounds against their median, as a ratio of at least 1, and the rounds."""
    runs = [c for c in _get(r, part, form, panel, "orvane", "cpu_runs") or [] if c]
    if not runs:
        return None
    m = median(runs)
    return [max(max(runs) / m, m / min(runs))] + runs


def _window_wakeups(r, form, panel, part):
    """Wake-ups a picture of the window's thread and of the toolkit's Wayland event threads."""
    run = _get(r, part, form, panel, "orvane") or {}
    wake, fps = run.get("thread_wakeups") or {}, run.get("fps")
    if not fps or WINDOW_THREAD not in wake:
        return None
    events = sum(v for k, v in wake.items() if k.startswith("WaylandEvent"))
    return [wake[WINDOW_THREAD] / fps, events / fps]


def _cost_targets(part, form, panel):
    where = f"{FORM_NAMES[form]}, {PANEL_NAMES[panel]} panel, {PLATFORMS[part]}"
    rows = [
        (f"Ours' rounds within {ROUNDS_SPREAD_LIMIT} × of their median ({where})",
         lambda r: _rounds_spread(r, form, panel, part),
         lambda v: f"{fmt(v[0], 2)} × (" + ", ".join(fmt(c * 100, 2) for c in v[1:]) + " %)",
         lambda v: v[0] <= ROUNDS_SPREAD_LIMIT),
        (f"CPU ≤ {FLOOR_LIMIT} × the paced decoding floor with one scale into the panel ({where})",
         lambda r: _floor_ratio(r, form, panel, part),
         lambda v: f"{fmt(v, 2)} ×", lambda v: v <= FLOOR_LIMIT),
        (f"CPU below mpv's ({where})", lambda r: _ratio_to_mpv(r, form, panel, part),
         lambda v: f"{fmt(v, 2)} × mpv", lambda v: v < 1),
    ]
    if part == "players_wayland":
        rows.append((f"One wake-up of the window's thread a picture ({where})",
                     lambda r: _window_wakeups(r, form, panel, part),
                     lambda v: f"{fmt(v[0], 1)} a picture (the toolkit's Wayland event threads {fmt(v[1], 1)})",
                     lambda v: v[0] <= WAYLAND_WAKEUPS_LIMIT))
    return rows


def _link_spell(r, i):
    """Back to live (infinite: not before the next spell), worst age, steady age, in seconds."""
    spells = _get(r, "link", "results") or []
    if i >= len(spells):
        return None
    if spells[i].get("failed"):
        return None
    back = spells[i].get("back_to_live")
    return [math.inf if back is None else back, spells[i].get("worst_age"), _get(r, "link", "steady_age")]


def _back_words(v):
    back = "not live again before the next spell" if v[0] == math.inf else f"{fmt(v[0], 2)} s"
    return f"{back}; worst age {fmt(v[1], 2)} s (steady {fmt(v[2], 2)} s)"


def _link_targets():
    rows = []
    for i, (name, _, _) in enumerate(link.spells(False)):
        rows.append((
            f"Back to live within {BACK_TO_LIVE_LIMIT_S:.0f} s after the link's {name.split(' for ')[0]} spell, "
            f"no older than steady + {link.LIVE_MARGIN_SECONDS} s (320×240 H.264 400 kbit/s, X11)",
            (lambda i: lambda r: _link_spell(r, i))(i),
            _back_words,
            lambda v: v[0] <= BACK_TO_LIVE_LIMIT_S))
    return rows


def _live(r, form, panel, *keys):
    return [_get(r, "live", form, panel, "orvane", k) for k in keys]


def _live_targets(form, panel):
    where = f"{FORM_NAMES[form]}, {PANEL_NAMES[panel]} panel"
    return [
        (f"Added latency ≤ 60 ms median, flat over 60 s: first vs last 10 s median + 10 ms ({where})",
         lambda r: _live(r, form, panel, "latency_median", "latency_first10s", "latency_last10s"),
         lambda v: f"{fmt(v[0])} ms; {fmt(v[1])} → {fmt(v[2])} ms", lambda v: v[0] <= 60 and v[2] <= v[1] + 10),
        (f"No picture dropped or late by more than a frame period ({where})",
         lambda r: (lambda d, late: None if d is None or late is None else d + late)(
             *_live(r, form, panel, "dropped", "late")),
         lambda v: f"{fmt(v, 0)} pictures", lambda v: v == 0),
        (f"CPU ≤ 0.6 × mpv's ({where})", lambda r: _ratio_to_mpv(r, form, panel, "live"),
         lambda v: f"{fmt(v, 2)} ×", lambda v: v <= 0.6),
    ]


def _hd_bad_pictures(r):
    d, late = _get(r, "hd", "kv", "playing_dropped"), _get(r, "hd", "kv", "playing_late")
    return None if d is None or late is None else d + late


def _swf_still_ratio(r):
    swf, canvas = _get(r, "swf", "still", "swf", "cpu"), _get(r, "swf", "still", "canvas", "cpu")
    return swf / canvas if swf is not None and canvas else None


# How much later than an HTML login a SWF login may reach the game window.
START_GAP_LIMIT_MS = 250


def _start_gap(r, kind="swf"):
    """The SWF login's median start to the game window's end less the HTML login's, in ms."""
    swf, html = median(_get(r, "start", kind) or []), median(_get(r, "start", "html") or [])
    return None if swf is None or html is None else swf - html


# A still SWF table against a still HTML table, the whole client, the same run.
STILL_TABLE_LIMIT = 1.5
STILL_RENDERERS = {"software": "software drawing, no GPU device", "gl": "GL, the system's software GL for a GPU"}


def _still_cpu(r, renderer):
    """The SWF table's CPU against the HTML table's, and the two."""
    swf, html = (_get(r, "still_tables", f"{k}-{renderer}", "cpu") for k in ("swf", "html"))
    return None if swf is None or not html else [swf / html, swf, html]


def _still_fps(r, renderer):
    v = [_get(r, "still_tables", f"{k}-{renderer}", "fps") for k in ("swf", "html")]
    return None if None in v else v


def _still_targets():
    rows = []
    for renderer, words in STILL_RENDERERS.items():
        rows += [
            (f"A still SWF table ≤ {STILL_TABLE_LIMIT} × the still HTML table's CPU (whole client, {words})",
             (lambda x: lambda r: _still_cpu(r, x))(renderer),
             lambda v: f"{fmt(v[0], 2)} × ({fmt(v[1] * 100, 2)} % against {fmt(v[2] * 100, 3)} % of a core)",
             lambda v: v[0] <= STILL_TABLE_LIMIT),
            (f"A still SWF table's view draws no more frames a second than the HTML table's ({words})",
             (lambda x: lambda r: _still_fps(r, x))(renderer),
             lambda v: f"{fmt(v[0], 1)} against {fmt(v[1], 1)} frames a second",
             lambda v: v[0] <= max(v[1], 0.5)),
        ]
    return rows


def _mib(pair):
    return None if pair is None else pair[1]


# (what, figure, figure in words, the limit it is held to)
TARGETS = [
    ("Time to first picture beyond the fixed waits ≤ 150 ms median (pipeline, CIF)",
     lambda r: _get(r, "cif", "kv", "switch_rest_ms_median"), lambda v: f"{fmt(v)} ms", lambda v: v <= 150),
    ("Time to first picture beyond the fixed waits ≤ 150 ms median (pipeline, HD)",
     lambda r: _get(r, "hd", "kv", "switch_rest_ms_median"), lambda v: f"{fmt(v)} ms", lambda v: v <= 150),
    ("Added latency ≤ 120 ms median (pipeline, CIF)",
     lambda r: _get(r, "cif", "kv", "latency_ms_median"), lambda v: f"{fmt(v)} ms", lambda v: v <= 120),
    ("Added latency ≤ 60 ms median (pipeline, HD 1 Mbit/s, 60 s)",
     lambda r: _get(r, "hd", "kv", "latency_ms_median"), lambda v: f"{fmt(v)} ms", lambda v: v <= 60),
    ("No latency growth over the run (pipeline, CIF and HD; first vs last 10 s median, + 10 ms)",
     lambda r: [_get(r, f, "kv", k) for f in ("cif", "hd") for k in ("latency_first10s_median_ms",
                                                                        "latency_last10s_median_ms")],
     lambda v: f"CIF {fmt(v[0])} → {fmt(v[1])} ms, HD {fmt(v[2])} → {fmt(v[3])} ms",
     lambda v: v[1] <= v[0] + 10 and v[3] <= v[2] + 10),
    ("No picture dropped or late by more than a frame period over 60 s (pipeline, HD)",
     _hd_bad_pictures, lambda v: f"{fmt(v, 0)} pictures", lambda v: v == 0),
] + _link_targets() + [row for part in PLATFORMS for f, p in CASES for row in _cost_targets(part, f, p)] + [row for f, p in LIVE_CASES for row in _live_targets(f, p)] + [
    ("< 1 % CPU with video stopped (pipeline)",
     lambda r: _get(r, "cif", "kv", "stopped_cpu_seconds_per_second"), lambda v: f"{fmt(v * 100, 2)} %",
     lambda v: v < 0.01),
    ("0 allocations in the feed and the append",
     lambda r: _get(r, "micro", "feed_allocs"), lambda v: "allocs/call: " + " ".join(v), lambda v: v == ["0"]),
    ("RSS after the switches within 5 % of after the first (pipeline)",
     lambda r: _get(r, "cif", "rss_growth_percent"), lambda v: f"{fmt(v, 2)} %", lambda v: -5 <= v <= 5),
    ("Login window within 0.8 s of start (whole client)",
     lambda r: median(_get(r, "login", "starts_ms") or []), lambda v: f"median {fmt(v, 0)} ms",
     lambda v: v <= 800),
    ("Time to first picture beyond the fixed waits ≤ 150 ms median (whole client, from the screen)",
     lambda r: _get(r, "client", "rest_median"), lambda v: f"{fmt(v)} ms", lambda v: v <= 150),
    ("Exit within 300 ms after the movie's 500 ms wait (whole client, game window)",
     lambda r: (lambda m: None if m is None else m - 500)(median(_get(r, "client", "exits") or [])),
     lambda v: f"median {fmt(v, 0)} ms after the wait (the clock starts once the click has gone, so it can "
               "come out below zero)", lambda v: v <= 300),
    ("Whole client ≤ 300 MiB PSS, video playing (HTML5 movies)",
     lambda r: _mib(_get(r, "client", "mem_play")), lambda v: f"{fmt(v, 0)} MiB", lambda v: v <= 300),
    ("RSS after the switches within 5 % of with video playing (whole client)",
     lambda r: (lambda a, b: None if a is None or b is None else (b[0] - a[0]) * 100 / a[0])(
         _get(r, "client", "mem_play"), _get(r, "client", "mem_switched")),
     lambda v: f"{fmt(v, 2)} %", lambda v: v <= 5),
    ("< 1 % CPU with video stopped (whole client, every process), table movie still",
     lambda r: _get(r, "client", "cpu_still"), lambda v: f"{fmt(v * 100, 2)} %", lambda v: v < 0.01),
    ("< 1 % CPU with video stopped (whole client, every process), table movie dealing rounds",
     lambda r: _get(r, "client", "cpu_stop"), lambda v: f"{fmt(v * 100, 2)} % (the movie's own drawing)",
     lambda v: v < 0.01),
    ("SWF login movie's first command within 1.0 s of program start (median)",
     lambda r: median(_get(r, "swf", "first", "swf") or []), lambda v: f"{fmt(v / 1000, 2)} s",
     lambda v: v <= 1000),
    (f"A SWF login reaches the game window ≤ {START_GAP_LIMIT_MS} ms after an HTML one (medians, the same turns)",
     _start_gap, lambda v: f"{fmt(v, 0)} ms later", lambda v: v <= START_GAP_LIMIT_MS),
    ("Whole client ≤ 450 MiB PSS with both movies SWF and video playing",
     lambda r: _mib(_get(r, "swf", "client", "mem_play")), lambda v: f"{fmt(v, 0)} MiB", lambda v: v <= 450),
    ("Whole client ≤ 3 % CPU with the SWF table still and video stopped (every process)",
     lambda r: _get(r, "swf", "client", "cpu_stop"), lambda v: f"{fmt(v * 100, 2)} %", lambda v: v <= 0.03),
    ("Whole client with CIF video playing, SWF table ≤ 1.5 × the HTML table's CPU",
     lambda r: (lambda s, h: s / h if s is not None and h else None)(_get(r, "swf", "client", "cpu_play"),
                                                                   _get(r, "client", "cpu_play")),
     lambda v: f"{fmt(v, 2)} ×", lambda v: v <= 1.5),
    ("The engine's audio service idle while a still SWF movie plays no sound (≤ 0.1 % CPU)",
     lambda r: _get(r, "swf", "still", "swf", "audio_cpu"), lambda v: f"{fmt(v * 100, 2)} %",
     lambda v: v <= 0.001),
    ("A still SWF movie ≤ 1.2 × the CPU of an HTML5 canvas redrawn at its frame rate and size",
     _swf_still_ratio, lambda v: f"{fmt(v, 2)} ×", lambda v: v <= 1.2),
] + _still_targets()


def rows(results):
    """(what, figure in words, verdict) for every target."""
    out = []
    for what, figure, words, limit in TARGETS:
        try:
            v = figure(results)
            if v is None or (isinstance(v, list) and None in v):
                raise TypeError
            out.append((what, words(v), "met" if limit(v) else "**missed**"))
        except (TypeError, KeyError, ZeroDivisionError):
            out.append((what, "not measured", "–"))
    return out


# The panel's marks over the shaky link (display/LagMark.h): the picture
# marked as not live once more than link.BEHIND_SECONDS behind the table, and
# not before; live again, the mark gone within link.LIVE_MARGIN_SECONDS.
MARKED_WITHIN_S = 1.0
ESTIMATE_WITHIN_S = 0.3


def _slow_spell_marks(r):
    """Marked after falling behind, unmarked after live again (s), over the slow spell."""
    spells = [s for s in _get(r, "link", "results") or [] if "kbit/s" in s.get("name", "")]
    if not spells or spells[0].get("marked_after") is None:
        return None
    return [spells[0]["marked_after"], spells[0].get("unmarked_after_live")]


def _early_marks(r):
    spells = _get(r, "link", "results") or []
    if _get(r, "link", "steady_marked") is None or any("marked_early" not in s for s in spells if not s.get("failed")):
        return None
    return _get(r, "link", "steady_marked") + sum(s.get("marked_early", 0) for s in spells)


def _lag_mark_targets():
    where = "(320×240 H.264 400 kbit/s, X11)"
    return [
        (f"Marked as behind within {MARKED_WITHIN_S:.0f} s of falling {link.BEHIND_SECONDS:.0f} s behind the table, "
         f"unmarked within {link.LIVE_MARGIN_SECONDS} s of live again (the link's slow spell) {where}",
         _slow_spell_marks, lambda v: f"marked {fmt(v[0], 2)} s after, unmarked {fmt(v[1], 2)} s after",
         lambda v: v[0] <= MARKED_WITHIN_S and v[1] <= link.LIVE_MARGIN_SECONDS),
        (f"Never marked while less than {link.BEHIND_SECONDS:.0f} s behind: steady play, the loss spells, before "
         f"each fall {where}", _early_marks, lambda v: f"{fmt(v, 0)} looks marked", lambda v: v == 0),
        (f"The library's estimate of how far behind the picture is within {ESTIMATE_WITHIN_S} s of its age less "
         f"steady play's, the whole run {where}",
         lambda r: _get(r, "link", "estimate_worst_error"), lambda v: f"at most {fmt(v, 3)} s off",
         lambda v: v <= ESTIMATE_WITHIN_S),
    ]


_after_link = max(i for i, row in enumerate(TARGETS) if row[0].startswith("Back to live within")) + 1
TARGETS[_after_link:_after_link] = _lag_mark_targets()
