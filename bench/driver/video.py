"""Live video: the demo video server, our pipeline's benchmark program, and
the players a user could pick instead (mpv, ffplay) on the same stream bytes."""
import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

import procfs


def kv_lines(text):
    """key=value lines into a dict of floats (text values kept as text)."""
    out = {}
    for line in text.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            try:
                out[k.strip()] = float(v)
            except ValueError:
                out[k.strip()] = v.strip()
    return out


# The forms the benchmark plays, as the video server's options: its named forms,
# and the rates today's table cameras send.
FORMS = {
    "cif": ["--form", "cif"],
    "hd": ["--form", "hd"],
    "hd2500": ["--form", "hd", "--kbps", "2500"],
    "fullhd": ["--form", "fullhd"],
    # The shaky-link run's stream: 320x240 H.264 at 400 kbit/s.
    "link": ["--form", "cif", "--size", "320x240", "--codec", "h264", "--kbps", "400"],
}


class VideoServer:
    """orvane-video-server on an ephemeral loopback port (or the one given)."""

    def __init__(self, dist, work, form="cif", listen="127.0.0.1", port=0, log=None):
        self.out_path = os.path.join(work, f"server-{form}-{listen}.txt")
        args = [os.path.join(dist, "orvane-video-server"), "--listen", listen, "--port", str(port), *FORMS[form]]
        if log:
            args += ["--log", log]
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT)
        self.port = None
        for _ in range(400):
            with open(self.out_path) as f:
                m = re.search(r"listening on .*:(\d+)$", f.read(), re.M)
            if m:
                self.port = int(m.group(1))
                break
            time.sleep(0.025)
        if self.port is None:
            self.stop()
            raise RuntimeError(f"video server ({form}) did not start")

    def stop(self):
        end_process(self.proc)
        self.out.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def end_process(proc):
    """Asks a child to end, and ends it if it does not within 10 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


@contextlib.contextmanager
def wayland_desktop(size=(1280, 1024)):
    """A private headless weston (pixman renderer, the still desktop of
    tools/weston.ini, as tools/with-weston starts it); yields the environment
    of a client in that Wayland session, where the toolkit, mpv and SDL pick
    their Wayland outputs."""
    runtime = tempfile.mkdtemp(prefix="orvane-wl-")
    os.chmod(runtime, 0o700)
    socket_name = f"wayland-bench-{os.getpid()}"
    config = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "weston.ini")
    log = open(os.path.join(runtime, "weston.log"), "w")
    proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={size[0]}",
                             f"--height={size[1]}", f"--socket={socket_name}", f"--config={config}"],
                            env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdout=log, stderr=subprocess.STDOUT)
    try:
        for _ in range(200):
            if os.path.exists(os.path.join(runtime, socket_name)):
                break
            if proc.poll() is not None:
                raise RuntimeError("weston did not start")
            time.sleep(0.05)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket_name, XDG_SESSION_TYPE="wayland")
        yield env
    finally:
        end_process(proc)
        log.close()
        shutil.rmtree(runtime, ignore_errors=True)


def on_wayland(env):
    return bool((env or os.environ).get("WAYLAND_DISPLAY")) and not (env or os.environ).get("DISPLAY")


def bench_video(build, port, *args, env=None):
    out = subprocess.run([os.path.join(build, "bench", "orvane_bench_video"), "--port", str(port), *map(str, args)],
                         capture_output=True, text=True, check=True, env=env).stdout
    return kv_lines(out)


def start_bench_video(build, port, *args, env=None):
    """orvane_bench_video started, not waited for: the driver changes the link while it plays."""
    return subprocess.Popen([os.path.join(build, "bench", "orvane_bench_video"), "--port", str(port), *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def micro(build, min_time):
    out = subprocess.run([os.path.join(build, "bench", "orvane_bench_micro"), f"--benchmark_min_time={min_time}"],
                         capture_output=True, text=True, check=True).stdout
    table = [l for l in out.splitlines() if re.match(r"^(BM_|Benchmark|---)", l)]
    allocs = sorted({m for l in table if re.match(r"^BM_(FeedDecoder|Append)", l)
                     for m in re.findall(r"allocs/call=([0-9.k]+)", l)})
    return {"table": "\n".join(table), "feed_allocs": allocs}


def _ffmpeg_cpu(*args):
    """CPU seconds (user + system) of one ffmpeg run."""
    before = os.times()
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "fatal", *args, "-f", "null", "-"], check=True)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def ffmpeg_floor(stream, seconds, panel):
    """ffmpeg decoding the stream and drawing nothing: the floor under any
    player. Start-up and probing would outweigh a few seconds of CIF, so
    decoding is timed as the difference between ten passes and one."""
    def per_second(extra_in, extra_out):
        one = _ffmpeg_cpu(*extra_in, "-i", stream, *extra_out)
        ten = _ffmpeg_cpu(*extra_in, "-stream_loop", "9", "-i", stream, *extra_out)
        return (ten - one) / 9 / seconds
    w, h = panel
    return {
        "decode": per_second([], []),
        "decode_1thread": per_second(["-threads", "1"], []),
        "decode_scale_1thread": per_second(["-threads", "1"],
                                           ["-vf", f"scale={w}:{h}:flags=fast_bilinear,format=bgr0"]),
    }


def paced_floor(build, stream, panels=(), rounds=3, seconds=0):
    """One thread decoding the stream back to back and at the stream's own pace
    (bench/DecodeFloor.cpp): a live player decodes paced, which costs more;
    and paced with each picture scaled once into each panel (name: (w, h)), by
    the library's own scaler; each figure the median of `rounds` passes over the
    stream's first `seconds` (0: all of it)."""
    sizes = [f"{w}x{h}" for w, h in dict(panels).values()]
    out = subprocess.run([os.path.join(build, "bench", "orvane_bench_floor"), stream, str(rounds), str(seconds), *sizes],
                         capture_output=True, text=True, check=True).stdout
    kv = kv_lines(out)
    result = {"decode_1thread_back_to_back": _percent_to_share(kv.get("floor_back_to_back_percent")),
              "decode_1thread_paced": _percent_to_share(kv.get("floor_paced_percent"))}
    for name, (w, h) in dict(panels).items():
        result[f"paced_scaled_{name}"] = _percent_to_share(kv.get(f"floor_paced_scaled_{w}x{h}_percent"))
    return result


def _percent_to_share(value):
    return None if value is None else value / 100


class MpvIpc:
    def __init__(self, path):
        self.path = path

    def get(self, prop):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(2)
                s.connect(self.path)
                s.sendall(json.dumps({"command": ["get_property", prop]}).encode() + b"\n")
                data = b""
                while b"\n" not in data:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            for line in data.decode().splitlines():
                reply = json.loads(line)
                if "error" in reply:
                    return reply.get("data") if reply["error"] == "success" else None
        except (OSError, ValueError):
            return None
        return None


def play_external(kind, stream, seconds, panel, work, settle=2.0, env=None):
    """Plays the captured stream in mpv or ffplay into a window of the panel's
    size; CPU of the steady span apart from the start, pictures drawn and
    dropped. The file lasts `seconds`; the steady span leaves out the first
    `settle` seconds and the last one. In a Wayland session (env) mpv draws
    with wlshm and SDL with its wayland driver, each without a GPU."""
    w, h = panel
    wayland = on_wayland(env)
    env = dict(env or os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="wayland" if wayland else "x11")
    ipc = None
    if kind == "mpv":
        ipc_path = os.path.join(work, "mpv.sock")
        ipc = MpvIpc(ipc_path)
        args = ["mpv", "--no-config", "--vo=wlshm" if wayland else "--vo=x11", "--hwdec=no", "--no-audio", f"--geometry={w}x{h}+0+0",
                "--no-border", "--no-keepaspect", "--no-osc", "--no-input-default-bindings", "--really-quiet",
                f"--input-ipc-server={ipc_path}", stream]
    else:
        args = ["ffplay", "-hide_banner", "-an", "-noborder", "-x", str(w), "-y", str(h), "-left", "0", "-top", "0",
                "-autoexit", "-stats", stream]
    err_path = os.path.join(work, f"{kind}.err")

    def drops():
        if kind == "ffplay":
            return _ffplay_drops(err_path)
        d = [ipc.get("frame-drop-count"), ipc.get("decoder-frame-drop-count")]
        return None if None in d else sum(d)

    with open(err_path, "w") as err:
        t0 = time.monotonic()
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err, env=env)
        try:
            time.sleep(settle)
            c1, t1, d1 = procfs.cpu_seconds(proc.pid), time.monotonic(), drops()
            w1 = procfs.wakeups(proc.pid)
            frames1 = _mpv_frames(ipc) if ipc else None
            time.sleep(max(1.0, seconds - settle - 1.0))
            c2, t2, d2 = procfs.cpu_seconds(proc.pid), time.monotonic(), drops()
            w2 = procfs.wakeups(proc.pid)
            frames2 = _mpv_frames(ipc) if ipc else None
            late = ipc.get("vo-delayed-frame-count") if ipc else None
            # A player that ended before the span did (a crash) measured nothing.
            ended = proc.poll()
        finally:
            end_process(proc)
    if ended is not None:
        return {"cpu": None, "failed": f"ended early ({'signal ' + str(-ended) if ended < 0 else 'exit ' + str(ended)})"}
    rate = (c2 - c1) / (t2 - t1)
    # Start-up: what the first seconds cost beyond playing.
    result = {"cpu": rate, "startup_cpu": c1 - rate * (t1 - t0), "late": late, "dropped": None, "fps": None,
              "wakeups": (w2 - w1) / (t2 - t1)}
    if d1 is not None and d2 is not None:
        result["dropped"] = d2 - d1
        if frames1 is not None and frames2 is not None:
            result["fps"] = (frames2 - frames1 - (d2 - d1)) / (t2 - t1)
        elif kind == "ffplay":
            # It does not count what it draws: the stream's 25 a second less
            # what it dropped.
            result["fps"] = 25 - (d2 - d1) / (t2 - t1)
    return result


def _mpv_frames(ipc):
    """Pictures played so far: the playing position times the frame rate mpv
    measures from the timestamps (its frame number needs a frame rate in the
    container, which a live transport stream may not give)."""
    position, fps = ipc.get("time-pos"), ipc.get("estimated-vf-fps")
    return None if position is None or fps is None else position * fps


def _ffplay_drops(err_path):
    """The newest "fd=" (pictures dropped for lateness) of ffplay's status line."""
    with open(err_path, errors="replace") as f:
        counts = re.findall(r"fd=\s*(\d+)", f.read())
    return int(counts[-1]) if counts else None
