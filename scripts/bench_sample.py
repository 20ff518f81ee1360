#!/usr/bin/env python3
"""Runs a command and measures it as a batch benchmark needs: its wall time, the CPU time of the whole
process tree it starts (the command, its shells, every ffmpeg), and the share of the machine that tree used
from the start until the last ffmpeg started (after that, fewer jobs than the machine could take are left,
which no job count can help).

    bench_sample.py JOBS_EXPECTED -- COMMAND [ARGUMENT...]

JOBS_EXPECTED is the number of ffmpeg processes the command will start. Prints key=value lines: wall_s,
cpu_s, last_start_s, share (CPU time until the last start / (that time x cores)), ffmpeg_seen and status.
Linux only: it reads /proc every 50 ms."""
import os
import resource
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def stat(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    close = data.rfind(b")")
    name = data[data.find(b"(") + 1:close].decode(errors="replace")
    fields = data[close + 2:].split()
    # state ppid ... utime(11) stime(12) cutime(13) cstime(14), counted from the state
    return name, int(fields[1]), sum(int(fields[i]) for i in (11, 12, 13, 14))


def tree_cpu(root, seen):
    """CPU seconds of root and its live descendants, each with what it has reaped: every ended process is
    counted once, in the live ancestor that reaped it."""
    procs = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            s = stat(int(entry))
            if s:
                procs[int(entry)] = s
    children = {}
    for pid, (_, ppid, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    total = 0
    stack = [root]
    while stack:
        pid = stack.pop()
        if pid not in procs:
            continue
        name, _, cpu = procs[pid]
        total += cpu
        if name == "ffmpeg":
            seen.add(pid)
        stack.extend(children.get(pid, []))
    return total / TICK


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    expected = int(sys.argv[1])
    # The machine the command was given: BENCH_SAMPLE_CORES when it runs under taskset, else the processors
    # this process may use.
    cores = int(os.environ.get("BENCH_SAMPLE_CORES") or 0) or len(os.sched_getaffinity(0))
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    before = usage.ru_utime + usage.ru_stime
    start = time.monotonic()
    process = subprocess.Popen(sys.argv[3:])
    seen = set()
    last_start = None
    cpu_at_last_start = None
    cpu = 0.0
    while process.poll() is None:
        now = tree_cpu(process.pid, seen)
        cpu = max(cpu, now)
        if last_start is None and len(seen) >= expected:
            last_start = time.monotonic() - start
            cpu_at_last_start = cpu
        time.sleep(0.05)
    wall = time.monotonic() - start
    # The whole tree's figure once it has ended, every process reaped into its parent's.
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = max(cpu, after.ru_utime + after.ru_stime - before)
    if last_start is None:
        last_start, cpu_at_last_start = wall, cpu
    share = cpu_at_last_start / (last_start * cores) if last_start > 0 else 0
    print(f"wall_s={wall:.2f}")
    print(f"cpu_s={cpu:.2f}")
    print(f"last_start_s={last_start:.2f}")
    print(f"share={share:.3f}")
    print(f"ffmpeg_seen={len(seen)}")
    print(f"status={process.returncode}")


main()
