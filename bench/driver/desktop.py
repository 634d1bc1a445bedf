"""The X display as a person uses it: windows, clicks, typing, screenshots,
through xdotool and ImageMagick's import."""
import re
import subprocess
import time


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def windows(pid, name="."):
    out = run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name)
    return [w for w in out.split() if w]


def geometry(window):
    """(x, y, width, height) of a window."""
    out = run("xdotool", "getwindowgeometry", "--shell", str(window))
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g.get("X", 0)), int(g.get("Y", 0)), int(g.get("WIDTH", 0)), int(g.get("HEIGHT", 0))


def wait_window(pid, name=".", size=None, timeout=30.0, step=0.005):
    """The first visible window of pid with that name (and size), or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for w in windows(pid, name):
            if size is None or geometry(w)[2:] == size:
                return w
        time.sleep(step)
    return None


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def move(x, y):
    run("xdotool", "mousemove", str(x), str(y))


def type_text(text):
    run("xdotool", "type", "--delay", "30", text)


def key(name):
    run("xdotool", "key", name)


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], capture_output=True)


def movie_button(desk_html, command, arg):
    """Centre (x, y) of the HTML table's button for command/arg, read from its
    markup; the SWF table keeps the same places."""
    pattern = re.compile(
        rf'data-cmd="{re.escape(command)}" data-arg="{re.escape(arg)}".*?'
        r"left:(\d+)px;top:(\d+)px;width:(\d+)px;height:(\d+)px")
    with open(desk_html, encoding="utf-8") as f:
        for line in f:
            m = pattern.search(line)
            if m:
                left, top, width, height = map(int, m.groups())
                return left + width // 2, top + height // 2
    raise LookupError(f"no button {command} {arg} in {desk_html}")
