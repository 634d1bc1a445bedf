"""What the kernel says about a process tree: memory and CPU time."""
import os


def children(pid):
    """Direct children of pid, from every thread's children list."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/children") as f:
                    found += [int(p) for p in f.read().split()]
            except OSError:
                pass
    except OSError:
        pass
    return found


def tree(pid):
    """pid and all its descendants."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children(p)
    return out


def rollup_kib(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_mib(pid, field):
    """A smaps_rollup field (Pss, Rss) summed over the tree, in MiB."""
    return sum(rollup_kib(p, field) for p in tree(pid)) / 1024


def cpu_seconds(pid):
    """User and system CPU of one process (all its threads), from schedstat
    (nanoseconds), which is finer than the clock ticks of /proc/PID/stat."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total / 1e9


def tree_cpu_seconds(pid):
    return sum(cpu_seconds(p) for p in tree(pid))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def is_audio_service(pid):
    """Whether pid is the web engine's audio service process."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"audio.mojom.AudioService" in f.read()
    except OSError:
        return False


def audio_cpu_seconds(pid):
    return sum(cpu_seconds(p) for p in tree(pid) if is_audio_service(p))


def wakeups(pid):
    """Voluntary context switches of one process (all its threads): each time
    a thread went to sleep, to be woken later."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            total += int(line.split()[1])
            except (OSError, ValueError):
                pass
    except OSError:
        pass
    return total
