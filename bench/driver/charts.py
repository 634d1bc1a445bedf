"""The two charts at the top of bench/RESULTS.md, drawn with matplotlib into
PNG files beside it: CPU by player and case with the floor marked, and the
picture's age over the shaky link's run."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import link  # noqa: E402
import targets  # noqa: E402

CPU_CHART = "cpu-by-case.png"
AGE_CHART = "age-over-shaky-link.png"
PLAYERS = [("orvane", "Orvane", "#1f6fb4"), ("mpv", "mpv", "#e07b18"), ("ffplay", "ffplay", "#8c8c8c")]


def _g(d, *path):
    for p in path:
        d = d.get(p) if isinstance(d, dict) else None
    return d


def cpu_chart(results, path):
    """Bars: each player's median run in % of a core, ours' rounds as a whisker;
    a black line over each case: the paced decoding floor with one scale into
    the panel; dashed: FLOOR_LIMIT times that, the target. False when there is
    nothing to draw."""
    groups = [(part, form, panel) for part in targets.PLATFORMS for form, panel in targets.CASES
              if _g(results, part, form, panel)]
    if not groups:
        return False
    fig, ax = plt.subplots(figsize=(11, 4.8), dpi=110)
    width = 0.26
    for gi, (part, form, panel) in enumerate(groups):
        case = _g(results, part, form, panel)
        for pi, (key, name, colour) in enumerate(PLAYERS):
            cpu = _g(case, key, "cpu")
            if cpu is None:
                continue
            x = gi + (pi - 1) * width
            ax.bar(x, cpu * 100, width, color=colour, label=name if gi == 0 else None)
            runs = [c for c in _g(case, key, "cpu_runs") or [] if c is not None]
            if key == "orvane" and len(runs) > 1:
                ax.plot([x, x], [min(runs) * 100, max(runs) * 100], color="black", lw=1)
        floor = _g(results, part, form, "floor", f"paced_scaled_{panel}")
        if floor:
            left, right = gi - 1.5 * width, gi + 1.5 * width
            ax.plot([left, right], [floor * 100] * 2, color="black", lw=2,
                    label="floor: decoding at the stream's pace + one scale" if gi == 0 else None)
            ax.plot([left, right], [floor * 100 * targets.FLOOR_LIMIT] * 2, color="black", lw=1, ls="--",
                    label=f"target: {targets.FLOOR_LIMIT} × floor" if gi == 0 else None)
    ax.set_xticks(range(len(groups)))
    ax.set_xticklabels([f"{targets.FORM_NAMES[f]} {targets.PANEL_NAMES[p]}\n{targets.PLATFORMS[part]}"
                        for part, f, p in groups], fontsize=8)
    ax.set_ylabel("CPU, % of one core")
    ax.set_title("CPU while playing, by player and case (median run; whisker: Orvane's rounds)")
    ax.grid(axis="y", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return True


def _spans(times, flags):
    """(start, end) of each run of looks whose flag is set."""
    out, start = [], None
    for i, (t, on) in enumerate(zip(times, flags)):
        if on and start is None:
            start = t
        if not on and start is not None:
            out.append((start, t))
            start = None
    if start is not None:
        out.append((start, times[-1]))
    return out


def age_chart(run, path):
    """The age of the picture on the panel at each look (every 10 ms) over
    the shaky link's run, its spells shaded, the live bound dashed; the
    library's estimate of how far behind the picture is (on steady play's
    age) and the "behind" bound dotted; below, when the panel marked the
    picture as frozen or behind."""
    trace = (run or {}).get("trace")
    if not trace:
        return False
    t0 = run["t0"]
    times = [t - t0 for t, _ in trace]
    estimates, marks = run.get("estimates"), run.get("marks")
    shown_marks = marks is not None and len(marks) == len(trace)
    if shown_marks:
        fig, (ax, strip) = plt.subplots(2, 1, figsize=(11, 5.0), dpi=110, sharex=True,
                                        gridspec_kw={"height_ratios": [6, 1]})
    else:
        fig, ax = plt.subplots(figsize=(11, 4.2), dpi=110)
    ax.plot(times, [a for _, a in trace], color="#1f6fb4", lw=1, label="age of the picture on the panel")
    steady = run.get("steady_age")
    if estimates is not None and len(estimates) == len(trace) and steady is not None:
        ax.plot(times, [steady + e for e in estimates], color="#ff7f0e", lw=0.8, ls=(0, (3, 2)),
                label="the library's estimate of it (steady age + how far behind)")
    colours = ["#d62728", "#ff9896", "#bcbd22", "#9467bd"]
    top = max(a for _, a in trace)
    for i, spell in enumerate(run.get("spells", [])):
        ax.axvspan(spell["start"] - t0, spell["end"] - t0, color=colours[i % len(colours)], alpha=0.18)
        ax.text((spell["start"] + spell["end"]) / 2 - t0, top * 1.02, spell["name"], ha="center", va="bottom",
                fontsize=8)
    if steady is not None:
        ax.axhline(steady + link.LIVE_MARGIN_SECONDS, color="black", ls="--", lw=1,
                   label=f"live: steady age {steady:.2f} s + {link.LIVE_MARGIN_SECONDS} s")
        ax.axhline(steady + link.BEHIND_SECONDS, color="black", ls=":", lw=1,
                   label=f"behind: steady age + {link.BEHIND_SECONDS:.0f} s, marked once past it")
    ax.set_ylim(0, top * 1.12)
    ax.set_ylabel("age since encoding, s")
    ax.set_title("The picture's age through a link that stalls, slows down and drops packets (Orvane, X11)")
    ax.grid(alpha=0.3)
    ax.legend(fontsize=8, loc="center right")
    if shown_marks:
        for row, (bit, name, colour) in enumerate(((link.BEHIND_MARK, "behind", "#444444"),
                                                   (link.FROZEN_MARK, "frozen", "#999999"))):
            for start, end in _spans(times, [m & bit != 0 for m in marks]):
                strip.fill_between([start, end], row + 0.15, row + 0.85, color=colour, step="post", lw=0)
        strip.set_ylim(0, 2)
        strip.set_yticks([0.5, 1.5])
        strip.set_yticklabels(["behind", "frozen"], fontsize=8)
        strip.set_ylabel("marked", fontsize=8)
        strip.grid(axis="x", alpha=0.3)
        strip.set_xlabel("seconds since the player connected")
    else:
        ax.set_xlabel("seconds since the player connected")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return True
