"""The whole program as a person runs it: started from a folder of its own,
logged in through its login movie, its table clicked, watched on the screen."""
import os
import shutil
import signal
import socket
import subprocess
import threading
import time

import desktop
import procfs
from stats import median

# The channels' plain colours (the top rows of each picture).
CHANNEL_RGB = [(200, 40, 40), (40, 170, 60), (40, 60, 200), (210, 190, 30), (180, 40, 180), (30, 180, 190),
               (230, 120, 20), (120, 120, 120)]
LOGIN_SIZE = (409, 300)
GAME_SIZE = (1024, 768)
# The game window's video panel, from its corner (the movie's camera frame).
PANEL = (515, 43, 248, 190)
# The login movies' Exit button and user field, from the window's corner.
LOGIN_EXIT = (307, 224)
LOGIN_USER = (205, 124)
CLIENT_ADDR = "127.0.0.5"  # a running demo uses 127.0.0.1 and 127.0.0.2
VIDEO_PORT = 5050  # the program's fixed video port
ENV = dict(os.environ, QTWEBENGINE_DISABLE_SANDBOX="1")


def start(folder, engine_flags=None, env=None):
    env = dict(env or ENV)
    if engine_flags:
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = " ".join(filter(None, [env.get("QTWEBENGINE_CHROMIUM_FLAGS"), engine_flags]))
    return subprocess.Popen([os.path.join(folder, "Orvane")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)


def stop(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except OSError:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def wait_exit(proc, timeout):
    try:
        proc.wait(timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def program_folder(dist, work, name, login=None, desk=None):
    """A copy of the program folder, with other movies when given."""
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(dist, folder, symlinks=True)
    for leaf in ("s.ini", "login-site.js"):
        if os.path.exists(os.path.join(folder, leaf)):
            os.remove(os.path.join(folder, leaf))
    if login:
        shutil.copy(login, os.path.join(folder, "login.dll"))
    if desk:
        shutil.copy(desk, os.path.join(folder, "desk.dll"))
    return folder


def tree_cpu_rate(pid, seconds):
    a = procfs.tree_cpu_seconds(pid)
    time.sleep(seconds)
    return (procfs.tree_cpu_seconds(pid) - a) / seconds


def login_window(folder, runs, shots):
    """Start to login window mapped; memory at login; the movie's Exit."""
    starts, exits, memory = [], [], None
    for i in range(runs):
        t0 = time.monotonic()
        proc = start(folder)
        win = desktop.wait_window(proc.pid, "^Orvane$", LOGIN_SIZE, timeout=10)
        if win:
            starts.append((time.monotonic() - t0) * 1000)
        time.sleep(5)
        if i == 0:
            memory = (procfs.tree_mib(proc.pid, "Rss"), procfs.tree_mib(proc.pid, "Pss"))
            desktop.screenshot(os.path.join(shots, "last-run-login.png"))
        if win:
            x, y, _, _ = desktop.geometry(win)
            desktop.click(x + LOGIN_EXIT[0], y + LOGIN_EXIT[1])
            t1 = time.monotonic()
            if wait_exit(proc, 4):
                exits.append((time.monotonic() - t1) * 1000)
        stop(proc)
    return {"starts_ms": starts, "exits_ms": exits, "memory": memory}


def first_command(folder, runs, engine_flags=None):
    """Start to the end of a program whose login movie sends "onExitApp" as
    soon as it plays: the movie's first command, plus the window's exit."""
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        proc = start(folder, engine_flags)
        if wait_exit(proc, 20):
            times.append((time.monotonic() - t0) * 1000)
        stop(proc)
    return times


def start_to_end(folder, engine_flags=None, timeout=20):
    """Start to the end of one run of the program, in ms, or None when it did
    not end by itself in time. Waits in the kernel, so the end is seen at once
    (a polling wait rounds it up by tens of ms)."""
    t0 = time.monotonic()
    proc = start(folder, engine_flags)
    killed = threading.Event()

    def kill():
        killed.set()
        stop(proc)

    watchdog = threading.Timer(timeout, kill)
    watchdog.start()
    try:
        proc.wait()
        took = (time.monotonic() - t0) * 1000
    finally:
        watchdog.cancel()
    return None if killed.is_set() else took


def still_cpu(folder, settle, seconds):
    """CPU of the whole tree while the login window shows its movie and
    nothing happens; and its memory."""
    proc = start(folder)
    try:
        if not desktop.wait_window(proc.pid, "^Orvane$", LOGIN_SIZE, timeout=10):
            return None
        desktop.move(1, 1)
        time.sleep(settle)
        audio = procfs.audio_cpu_seconds(proc.pid)
        rate = tree_cpu_rate(proc.pid, seconds)
        audio = (procfs.audio_cpu_seconds(proc.pid) - audio) / seconds
        return {"cpu": rate, "audio_cpu": audio, "pss": procfs.tree_mib(proc.pid, "Pss")}
    finally:
        stop(proc)


def port_taken(addr, port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex((addr, port)) == 0


class Site:
    """The demo web site and a video server on CLIENT_ADDR, and a program
    folder whose s.ini points at them."""

    def __init__(self, dist, work, folder):
        self.work = work
        self.procs = []
        site_out = os.path.join(work, "site.txt")
        video_out = os.path.join(work, "client-video.txt")
        self.video_log = os.path.join(work, "client-video.log")
        self.procs.append(subprocess.Popen(
            [os.path.join(dist, "orvane-demo-site"), "--listen", CLIENT_ADDR, "--port", "0", "--log",
             os.path.join(work, "client-site.log")], stdout=open(site_out, "w"), stderr=subprocess.STDOUT))
        self.procs.append(subprocess.Popen(
            [os.path.join(dist, "orvane-video-server"), "--listen", CLIENT_ADDR, "--port", str(VIDEO_PORT), "--log",
             self.video_log], stdout=open(video_out, "w"), stderr=subprocess.STDOUT))
        site_port = None
        for _ in range(200):
            text = open(site_out).read()
            if "Listening" in text and "listening" in open(video_out).read():
                site_port = text.rstrip().rstrip("/").rsplit(":", 1)[-1]
                break
            time.sleep(0.05)
        if not site_port:
            self.stop()
            raise RuntimeError("the demo site or the video server did not start")
        line = ";".join([CLIENT_ADDR] * 9)
        subprocess.run([os.path.join(dist, "orvane-settings"), "write", folder, "--url",
                        f"http://{CLIENT_ADDR}:{site_port}/", "--line", line, "--site", "bench"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "login-site.js"), "w") as f:
            f.write(f'window.ORVANE_LOGIN_SITE = "http://{CLIENT_ADDR}:{site_port}/";\n')

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


class Client:
    """The program, logged in, its game window found."""

    def __init__(self, folder, desk_html, movie_settle, env=None):
        self.desk_html = desk_html
        self.proc = start(folder, env=env)
        login = desktop.wait_window(self.proc.pid, "^Orvane$", LOGIN_SIZE, timeout=30)
        if not login:
            raise RuntimeError("no login window")
        time.sleep(movie_settle)  # the movie appears after the window
        x, y, _, _ = desktop.geometry(login)
        desktop.click(x + LOGIN_USER[0], y + LOGIN_USER[1])
        desktop.type_text("demo")
        desktop.key("Tab")
        desktop.type_text("demo")
        desktop.key("Return")
        game = desktop.wait_window(self.proc.pid, ".", GAME_SIZE, timeout=30, step=0.1)
        if not game:
            raise RuntimeError("no game window after the login")
        self.gx, self.gy, _, _ = desktop.geometry(game)
        self.pid = self.proc.pid

    def click(self, command, arg):
        bx, by = desktop.movie_button(self.desk_html, command, arg)
        desktop.click(self.gx + bx, self.gy + by)

    def switch(self, build, work, channel, video_log):
        """Clicks the channel's button and watches the panel for its colour:
        (total, fixed waits, rest) in ms, or None without a picture."""
        r, g, b = CHANNEL_RGB[channel - 1]
        wait_out = os.path.join(work, "wait.kv")
        watcher = subprocess.Popen(
            [os.path.join(build, "bench", "orvane_bench_screenwait"), "--rect", str(self.gx + PANEL[0] + 24),
             str(self.gy + PANEL[1] + 4), "200", "28", "--rgb", str(r), str(g), str(b), "--tol", "30", "--log",
             video_log, "--timeout", "10"], stdout=open(wait_out, "w"))
        for _ in range(200):
            if "ready" in open(wait_out).read():
                break
            time.sleep(0.01)
        t0 = time.clock_gettime(time.CLOCK_REALTIME) * 1e6
        self.click("startVideo", str(channel))
        if watcher.wait() != 0:
            return None
        kv = dict(line.split("=", 1) for line in open(wait_out).read().split("\n") if "=" in line)
        log_us, pic_us = float(kv.get("log_us", 0)), float(kv.get("picture_us", 0))
        if pic_us <= 0:
            return None
        if log_us > 0:
            return (pic_us - t0) / 1000, (log_us - t0) / 1000, (pic_us - log_us) / 1000
        return (pic_us - t0) / 1000, None, None

    def exit(self):
        """The table's EXIT ("onExitApp") to the end of the process, in ms."""
        self.click("onExitApp", "")
        t1 = time.monotonic()
        ended = wait_exit(self.proc, 6)
        took = (time.monotonic() - t1) * 1000 if ended else None
        stop(self.proc)
        return took

    def kill(self):
        stop(self.proc)


def whole_client(build, dist, work, shots, kind, switches, timed, cpu_seconds, swf_movies=None):
    """Logs in, plays, switches channels, stops, exits; for kind "html" also
    a second round with the table's countdown switched off (a still page)."""
    out = {"note": "measured", "total": [], "waits": [], "rest": [], "exits": [], "switches": 0, "failed": 0}
    if port_taken(CLIENT_ADDR, VIDEO_PORT):
        out["note"] = f"not measured: {CLIENT_ADDR}:{VIDEO_PORT} is taken"
        return out
    desk_html = os.path.join(dist, "desk.dll")
    if kind == "swf":
        folder = program_folder(dist, work, "client-swf", os.path.join(swf_movies, "login.dll"),
                                os.path.join(swf_movies, "desk.dll"))
        settle = 6  # the runtime compiles before the movie shows
    else:
        folder = program_folder(dist, work, "client")
        settle = 3
    out["load"] = procfs.load()
    site = Site(dist, work, folder)
    try:
        rounds = 2 if kind == "html" else 1
        for round_no in range(1, rounds + 1):
            if round_no == 2:
                # The same table with its betting countdown switched off: the
                # page stays still, so what remains is the program's own cost.
                with open(desk_html, encoding="utf-8") as f:
                    still = f.read().replace("timerHandle = setInterval(tick, 1000);", "timerHandle = null;")
                with open(os.path.join(folder, "desk.dll"), "w", encoding="utf-8") as f:
                    f.write(still)
            client = Client(folder, desk_html, settle)
            try:
                time.sleep(settle)  # the table movie loads and deals
                if round_no == 2:
                    desktop.move(1, 1)
                    time.sleep(2)
                    out["cpu_still"] = tree_cpu_rate(client.pid, cpu_seconds)
                else:
                    out["mem_login"] = (procfs.tree_mib(client.pid, "Rss"), procfs.tree_mib(client.pid, "Pss"))
                    for i in range(1, switches + 1):
                        channel = (i - 1) % 8 + 1
                        r = client.switch(build, work, channel, site.video_log)
                        out["switches"] += 1
                        if r is None:
                            out["failed"] += 1
                            continue
                        if i <= timed:
                            out["total"].append(r[0])
                            if r[1] is not None:
                                out["waits"].append(r[1])
                                out["rest"].append(r[2])
                        if i == 1:
                            time.sleep(2)
                            out["mem_play"] = (procfs.tree_mib(client.pid, "Rss"), procfs.tree_mib(client.pid, "Pss"))
                            out["cpu_play"] = tree_cpu_rate(client.pid, cpu_seconds)
                            desktop.screenshot(os.path.join(shots, f"last-run-client-playing-{kind}.png"))
                    time.sleep(2)
                    out["mem_switched"] = (procfs.tree_mib(client.pid, "Rss"), procfs.tree_mib(client.pid, "Pss"))
                    client.click("stopVideo", "")
                    time.sleep(2)
                    out["cpu_stop"] = tree_cpu_rate(client.pid, cpu_seconds)
                took = client.exit()
                if took is not None:
                    out["exits"].append(took)
            finally:
                client.kill()
    except RuntimeError as e:
        out["note"] = f"failed: {e}"
    finally:
        site.stop()
    out["rest_median"] = median(out["rest"])
    return out
