"""A shaky link between our player and the video server, as a player on a poor
network has it: a forwarder on loopback that holds the server's bytes or
passes them at a set rate, and packets of the server's connection dropped at
random by the kernel (nftables); the age of the picture on the panel over the
whole run, how soon it is live again after each spell, and when the panel
marked the picture as behind the table (the library's own estimate of how
far behind it is, against the age its encode stamp gives)."""
import contextlib
import os
import select
import socket
import subprocess
import threading
import time

from stats import median

# How long a forwarding turn waits for bytes at most: the pace of a rate limit.
TICK_SECONDS = 0.005
# "Live": the picture no older than in steady play plus this much.
LIVE_MARGIN_SECONDS = 0.3
# "Behind": older than in steady play by more than this; the panel marks it
# (display/LagMark.h).
BEHIND_SECONDS = 1.0
# The panel's marks in the trace (display::VideoSurface::Marks).
FROZEN_MARK = 1
BEHIND_MARK = 2
# Our own table, so that nothing else of the machine's rules is touched.
NFT_TABLE = "orvane_bench_loss"


class Link:
    """Forwards one loopback port to the video server's. `rate` shapes what
    goes from the server to the player: None passes everything at once, 0
    holds it, a number passes that many bytes a second. What is held stays in
    the forwarder and goes as soon as the rate allows, in one burst after a
    hold, as a congested link delivers it."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.rate = None
        self.connections = 0
        self.connected = threading.Event()
        self._stop = threading.Event()
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        self._threads = [threading.Thread(target=self._accept, daemon=True)]
        self._threads[0].start()

    def _accept(self):
        self._listener.settimeout(0.2)
        while not self._stop.is_set():
            try:
                client, _ = self._listener.accept()
            except OSError:
                continue
            try:
                server = socket.create_connection(("127.0.0.1", self.target_port), timeout=5)
            except OSError:
                client.close()
                continue
            self.connections += 1
            self.connected.set()
            for src, dst, shaped in ((client, server, False), (server, client, True)):
                t = threading.Thread(target=self._pump, args=(src, dst, shaped), daemon=True)
                t.start()
                self._threads.append(t)

    def _pump(self, src, dst, shaped):
        held = bytearray()
        allowance = 0.0
        last = time.monotonic()
        try:
            while not self._stop.is_set():
                readable, _, _ = select.select([src], [], [], TICK_SECONDS)
                if readable:
                    data = src.recv(65536)
                    if not data:
                        break
                    held += data
                now = time.monotonic()
                rate = self.rate if shaped else None
                if rate is None:
                    n, allowance = len(held), 0.0
                else:
                    # At most a tick's worth saved up, so a rate stays a rate.
                    allowance = min(allowance + rate * (now - last), max(rate * 4 * TICK_SECONDS, 1.0))
                    n = min(len(held), int(allowance))
                    allowance -= n
                last = now
                if n:
                    dst.sendall(held[:n])
                    del held[:n]
        except OSError:
            pass
        finally:
            for s in (src, dst):
                with contextlib.suppress(OSError):
                    s.shutdown(socket.SHUT_RDWR)

    def close(self):
        self._stop.set()
        self._listener.close()
        for t in self._threads:
            t.join(2)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def drop_loss_table():
    subprocess.run(["nft", "delete", "table", "ip", NFT_TABLE], capture_output=True)


def _counted(pattern):
    """The packets counted by the rule of our table whose text holds `pattern`."""
    out = subprocess.run(["nft", "list", "table", "ip", NFT_TABLE], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if pattern in line and "packets" in line:
            return int(line.split("packets")[1].split()[0])
    return None


@contextlib.contextmanager
def lossy(port, percent, counts=None):
    """Drops `percent` % of the packets leaving loopback port `port` (what the
    server side sends), at random, for as long as the block runs; the table
    goes at the end, also when the block fails. `counts` (a dict) gets the
    packets seen and dropped."""
    drop_loss_table()
    rules = (f"table ip {NFT_TABLE} {{\n chain out {{\n  type filter hook output priority 0; policy accept;\n"
             f"  tcp sport {int(port)} counter\n"
             f"  tcp sport {int(port)} numgen random mod 100 < {int(percent)} counter drop\n }}\n}}\n")
    subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True, capture_output=True)
    try:
        yield
    finally:
        if counts is not None:
            counts["dropped"] = _counted("drop")
            seen = [line for line in subprocess.run(["nft", "list", "table", "ip", NFT_TABLE], capture_output=True,
                                                    text=True).stdout.splitlines() if "counter" in line]
            counts["packets"] = int(seen[0].split("packets")[1].split()[0]) if seen else None
        drop_loss_table()


# The spells of one run, in order: (name, seconds, what the link does).
def spells(quick):
    loss = 8 if quick else 20
    return [("stall 3 s", 3.0, {"rate": 0}), ("60 kbit/s for 8 s", 8.0, {"rate": 60000 // 8}),
            (f"5 % loss for {loss} s", loss, {"loss": 5}), (f"20 % loss for {loss} s", loss, {"loss": 20})]


def run(bench_video, server_port, work, quick, env=None):
    """Plays one channel through the link for the whole schedule: steady
    first, then each spell with a sound stretch after it. Returns the trace
    (realtime s, age s) and each spell's start and end (realtime s)."""
    settle = 6.0 if quick else 10.0
    between = 6.0 if quick else 9.0
    schedule = spells(quick)
    total = settle + sum(s[1] + between for s in schedule)
    trace_path = os.path.join(work, "link-trace.txt")
    with Link(server_port) as link:
        proc = bench_video(link.port, "--play-seconds", total + 2, "--trace", trace_path, env=env)
        try:
            if not link.connected.wait(20):
                raise RuntimeError("the player did not connect through the link")
            t0 = time.time()
            done = []
            at = t0 + settle
            for name, seconds, what in schedule:
                time.sleep(max(0.0, at - time.time()))
                start = time.time()
                counts = {}
                if "loss" in what:
                    try:
                        with lossy(link.port, what["loss"], counts):
                            time.sleep(seconds)
                    except (OSError, subprocess.CalledProcessError) as e:
                        # Not root, or no nftables: the spell passes sound, and says why.
                        counts["failed"] = (getattr(e, "stderr", None) or str(e)).strip()[-200:]
                        time.sleep(max(0.0, start + seconds - time.time()))
                else:
                    link.rate = what["rate"]
                    time.sleep(seconds)
                    link.rate = None
                end = time.time()
                done.append({"name": name, "start": start, "end": end, **counts})
                at = end + between
            out, err = proc.communicate(timeout=total + 60)
            if proc.returncode != 0:
                raise RuntimeError(f"orvane_bench_video ended with {proc.returncode}: {err.strip()[-300:]}")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            drop_loss_table()
        connections = link.connections
    trace, estimates, marks = [], [], []
    with open(trace_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                trace.append((int(parts[0]) / 1e6, float(parts[1]) / 1000))
            if len(parts) >= 5:
                estimates.append(float(parts[3]) / 1000)
                marks.append(int(parts[4]))
    result = {"trace": trace, "spells": done, "connections": connections, "t0": t0}
    if len(estimates) == len(trace):
        result.update(estimates=estimates, marks=marks)
    result.update(recovery(trace, done))
    if len(estimates) == len(trace) and result.get("steady_age") is not None:
        result.update(marking(trace, estimates, marks, done, result["steady_age"], result["results"]))
    return result


def recovery(trace, done):
    """Steady age (the median over the 5 s before the first spell), and for
    each spell the worst age from its start to the next spell, its median
    and p90 age during it, and how long after it ended the picture was live
    again for good (no older than steady + LIVE_MARGIN_SECONDS until the next
    spell); None when it never was."""
    if not trace or not done:
        return {"steady_age": None}
    first = done[0]["start"]
    steady = median([a for t, a in trace if first - 5 <= t < first])
    out = {"steady_age": steady, "results": []}
    for i, spell in enumerate(done):
        until = done[i + 1]["start"] if i + 1 < len(done) else trace[-1][0] + 1e-6
        window = [(t, a) for t, a in trace if spell["start"] <= t < until]
        during = sorted(a for t, a in window if t < spell["end"])
        after = [(t, a) for t, a in window if t >= spell["end"]]
        if spell.get("failed"):
            out["results"].append({"name": spell["name"], "failed": spell["failed"]})
            continue
        r = {"name": spell["name"], "packets": spell.get("packets"), "dropped": spell.get("dropped"),
             "worst_age": max((a for _, a in window), default=None),
             "median_age": median(during), "p90_age": during[int(0.9 * (len(during) - 1))] if during else None,
             "back_to_live": None}
        if steady is not None and after:
            bound = steady + LIVE_MARGIN_SECONDS
            late = [t for t, a in after if a > bound]
            if not late:
                r["back_to_live"] = 0.0
            elif late[-1] < after[-1][0]:
                later = [t for t, _ in after if t > late[-1]]
                r["back_to_live"] = later[0] - spell["end"]
        out["results"].append(r)
    return out


def marking(trace, estimates, marks, done, steady, results):
    """When the panel's marks (frozen or behind) came and went against the
    measured age, and how far the library's estimate was from that age less
    steady play's, over the whole run (`estimate_worst_error`) and in each
    spell (added to `results`): when the picture first fell BEHIND_SECONDS
    behind (s after the spell's start), how long after that a mark came, how
    long after the picture was live again for good the last mark went, the
    kinds of mark seen, and the looks marked before the picture first fell
    that far behind (early or false marks); the looks marked before the first
    spell too (`steady_marked`)."""
    looks = list(zip((t for t, _ in trace), (a - steady for _, a in trace), estimates, marks))
    out = {"estimate_worst_error": max((abs(e - lag) for _, lag, e, _ in looks), default=None),
           "steady_marked": sum(1 for t, _, _, m in looks if t < done[0]["start"] and m)}
    for i, (spell, r) in enumerate(zip(done, results)):
        if r.get("failed"):
            continue
        until = done[i + 1]["start"] if i + 1 < len(done) else looks[-1][0] + 1e-6
        window = [look for look in looks if spell["start"] <= look[0] < until]
        r["estimate_worst_error"] = max((abs(e - lag) for _, lag, e, _ in window), default=None)
        fell = next((t for t, lag, _, _ in window if lag > BEHIND_SECONDS), None)
        marked = next((t for t, _, _, m in window if m and fell is not None and t >= fell), None)
        r["marked_early"] = sum(1 for t, _, _, m in window if m and (fell is None or t < fell))
        r["marks_seen"] = [name for bit, name in ((FROZEN_MARK, "frozen"), (BEHIND_MARK, "behind"))
                           if any(m & bit for _, _, _, m in window)]
        r["fell_behind"] = None if fell is None else fell - spell["start"]
        r["marked_after"] = None if marked is None else marked - fell
        last_marked = max((t for t, _, _, m in window if m), default=None)
        if last_marked is not None and r.get("back_to_live") is not None:
            went = next((t for t, _, _, _ in window if t > last_marked), None)
            live = spell["end"] + r["back_to_live"]
            r["unmarked_after_live"] = None if went is None else went - live
    return out
