#!/usr/bin/env python3
"""Prints the memory a passing check's whole process tree takes against the
stand-in: the peak resident size of its largest process (the check or one of
the product's commands; shared pages counted), and, where a memory cgroup can
be made (as root), the peak of what the whole tree held at once. Each run gets
a fresh TMPDIR; a run that does not pass stops the benchmark.

usage: race_check_memory.py [build-dir] [runs]
"""
import os
import statistics
import subprocess
import sys
import tempfile

CGROUP_ROOTS = [("/sys/fs/cgroup", "memory.peak"), ("/sys/fs/cgroup/unified", "memory.peak"),
                ("/sys/fs/cgroup/memory", "memory.max_usage_in_bytes")]


def make_cgroup():
    """A fresh memory cgroup and the file of its peak, or None."""
    for root, peak in CGROUP_ROOTS:
        if not os.path.exists(os.path.join(root, "cgroup.procs")):
            continue
        path = os.path.join(root, f"shr_bench_{os.getpid()}")
        try:
            os.mkdir(path)
        except OSError:
            continue
        if os.path.exists(os.path.join(path, peak)):
            return path, os.path.join(path, peak)
        os.rmdir(path)
    return None


def one_run(program, cgroup):
    """(largest process's peak KiB, the tree's peak KiB or None) of one passing run."""
    env = {k: v for k, v in os.environ.items() if k != "QUARN_STANDIN_FAULT"}
    with tempfile.TemporaryDirectory() as tmp:
        env["TMPDIR"] = tmp
        figure = os.path.join(tmp, "peak")
        # /usr/bin/time reports the largest peak of the tree it waited for (a
        # process's peak includes those of the children it reaped); it is small
        # itself, where a child forked from here would count this interpreter's pages.
        enter = f"echo $$ > {cgroup[0]}/cgroup.procs && " if cgroup else ""
        command = ["sh", "-c", enter + 'exec /usr/bin/time -f %M -o "$0" "$1"', figure, program]
        status = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if status != 0:
            sys.exit(f"a run ended with status {status}; the check must pass to be measured")
        with open(figure) as text:
            largest = int(text.read().split()[-1])
    tree = None
    if cgroup:
        with open(cgroup[1]) as peak:
            tree = int(peak.read()) // 1024
    return largest, tree


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(build, "stream_hook_race")
    largest, trees = [], []
    for _ in range(runs):
        cgroup = make_cgroup()
        try:
            one, tree = one_run(program, cgroup)
        finally:
            if cgroup:
                os.rmdir(cgroup[0])
        largest.append(one)
        if tree is not None:
            trees.append(tree)
    print(f"passing check against the stand-in, {runs} runs (medians)")
    print(f"largest process's peak resident size: {statistics.median(largest) / 1024:.1f} MiB")
    if trees:
        print(f"whole tree's peak memory (memory cgroup): {statistics.median(trees) / 1024:.1f} MiB (aim: under 16 MiB)")
    else:
        print("whole tree's peak memory: not measured (no memory cgroup could be made; run as root)")


main()
