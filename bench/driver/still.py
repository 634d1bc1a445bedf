"""A still table, the whole client logged in and nothing moving, for both
kinds of table movie and both ways the engine draws: in software (no GPU
device, the program's default there) and with GL, which the system's software
GL stands in for a graphics card here. CPU of every process, and how many
frames the table's view draws a second while its stage stays the same."""
import os
import time

import client
import desktop
import devtools
import procfs
from stats import median

# The engine with GL, on a machine without a GPU device: the system's
# software GL standing in for a graphics card.
RENDERERS = {
    "software": {},
    "gl": {"QT_XCB_GL_INTEGRATION": "xcb_glx", "QT_QUICK_BACKEND": "rhi",
           "QTWEBENGINE_CHROMIUM_FLAGS": "--ignore-gpu-blocklist"},
}
KINDS = ("html", "swf")
# Beside them, for scale: the HTML table as it ships, its countdown ticking
# once a second, in software drawing only.
EXTRA = (("html-countdown", "software"),)


def still_html_desk(dist, folder):
    """The HTML table with its betting countdown switched off: nothing on its page moves."""
    with open(os.path.join(dist, "desk.dll"), encoding="utf-8") as f:
        text = f.read()
    still = text.replace("timerHandle = setInterval(tick, 1000);", "timerHandle = null;")
    if still == text:
        raise RuntimeError("the HTML table's countdown was not found")
    with open(os.path.join(folder, "desk.dll"), "w", encoding="utf-8") as f:
        f.write(still)


def folder_for(dist, work, kind, swf_movies):
    if kind == "html-countdown":
        return client.program_folder(dist, work, "still-html-countdown")
    if kind == "swf":
        return client.program_folder(dist, work, "still-swf", os.path.join(swf_movies, "login.dll"),
                                     os.path.join(swf_movies, "desk.dll"))
    folder = client.program_folder(dist, work, "still-html")
    still_html_desk(dist, folder)
    return folder


def one(build, dist, work, kind, renderer, swf_movies, settle, seconds, fps_seconds):
    folder = folder_for(dist, work, kind, swf_movies)
    site = client.Site(dist, work, folder)
    port = devtools.free_port()
    env = dict(client.ENV, **RENDERERS[renderer], **devtools.env_for(port))
    try:
        c = client.Client(folder, os.path.join(dist, "desk.dll"), 6 if kind == "swf" else 3, env)
        try:
            time.sleep(settle)  # the table movie loads, deals and comes to rest
            desktop.move(1, 1)
            time.sleep(2)
            cpu = client.tree_cpu_rate(c.pid, seconds)
            out = {"cpu": cpu, "pss": procfs.tree_mib(c.pid, "Pss"), "webgl": None, "fps": None}
            page = devtools.find_page(port, "desk", timeout=5)
            if page:
                with devtools.Session(page["webSocketDebuggerUrl"]) as s:
                    out["webgl"] = s.evaluate(
                        "(function () { var c = document.createElement('canvas');"
                        " return !!(c.getContext('webgl2') || c.getContext('webgl')); })()")
                    out["fps"] = s.screen_frames(fps_seconds)
            return out
        finally:
            c.kill()
    finally:
        site.stop()


def still_tables(build, dist, work, swf_movies, rounds, settle, seconds, fps_seconds):
    """Every kind on every renderer, `rounds` times in turns; the median run of each stands.
    The SWF table shows no rounds here (the benchmark's site has no table feed), so nothing on
    it moves, like the HTML table without its countdown."""
    if client.port_taken(client.CLIENT_ADDR, client.VIDEO_PORT):
        return {"note": f"not measured: {client.CLIENT_ADDR}:{client.VIDEO_PORT} is taken"}
    cases = [(k, r) for k in KINDS for r in RENDERERS] + list(EXTRA)
    runs = {f"{k}-{r}": [] for k, r in cases}
    for _ in range(rounds):
        for kind, renderer in cases:
            try:
                runs[f"{kind}-{renderer}"].append(
                    one(build, dist, work, kind, renderer, swf_movies, settle, seconds, fps_seconds))
            except RuntimeError as e:
                runs[f"{kind}-{renderer}"].append({"failed": str(e)})
    out = {"note": "measured"}
    for key, rs in runs.items():
        good = sorted((r for r in rs if r.get("cpu") is not None), key=lambda r: r["cpu"])
        chosen = dict(good[(len(good) - 1) // 2]) if good else {}
        chosen["cpu_runs"] = [r.get("cpu") for r in rs]
        chosen["fps_runs"] = [r.get("fps") for r in rs]
        chosen["failures"] = [r["failed"] for r in rs if "failed" in r]
        out[key] = chosen
    for renderer in RENDERERS:
        h, w = out[f"html-{renderer}"].get("cpu"), out[f"swf-{renderer}"].get("cpu")
        out[f"ratio-{renderer}"] = w / h if h and w is not None else None
    return out
