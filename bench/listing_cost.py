#!/usr/bin/env python3
"""Prints the cost of listing with our program next to a one-test GoogleTest
listing: wall and CPU time per run (mean over many runs, since one run is
below the clock's grain), peak memory (median, through /usr/bin/time, whose
own small process is the one that starts the program) and the ratios; and,
where valgrind is installed, the instructions one run executes, which unlike
the times do not depend on what else the machine is doing.

usage: listing_cost.py <runs> <our program> <GoogleTest listing program>
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PEAK_RUNS = 9

QUIET = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_DUP2, 1, 2)]


def spawn(command):
    """The resource usage of one run of `command`, its output discarded."""
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=QUIET)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} exited with status {os.waitstatus_to_exitcode(status)}")
    return usage


def cost(command, runs):
    """(wall seconds, CPU seconds, peak KiB) of one run of `command`."""
    walls, cpus = [], []
    for _ in range(runs):
        start = time.perf_counter()
        usage = spawn(command)
        walls.append(time.perf_counter() - start)
        cpus.append(usage.ru_utime + usage.ru_stime)
    # A child started from here would count this interpreter's pages as its own peak.
    with tempfile.NamedTemporaryFile("r") as figure:
        peaks = []
        for _ in range(PEAK_RUNS):
            spawn(["/usr/bin/time", "-f", "%M", "-o", figure.name, *command])
            figure.seek(0)
            peaks.append(int(figure.read().split()[-1]))
    return statistics.mean(walls), statistics.mean(cpus), statistics.median(peaks)


def instructions(command):
    """The instructions one run of `command` executes, counted by callgrind."""
    with tempfile.NamedTemporaryFile("r") as out:
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", *command],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", run.stderr)
    return int(found.group(1)) if found else None


def main():
    runs = int(sys.argv[1])
    ours = cost([sys.argv[2], "--list"], runs)
    reference = cost([sys.argv[3], "--gtest_list_tests"], runs)
    for label, (wall, cpu, peak) in (("--list of the check", ours), ("one-test GoogleTest listing", reference)):
        print(f"{label:<36} {wall * 1000:8.2f} ms wall {cpu * 1000:8.2f} ms CPU {peak:9.0f} KiB")
    print(f"listing ratio to GoogleTest ({runs} runs each): wall {ours[0] / reference[0]:.2f}x, "
          f"CPU {ours[1] / reference[1]:.2f}x, peak memory {ours[2] / reference[2]:.2f}x (aim: at most 1.0x)")
    if shutil.which("valgrind"):
        counts = instructions([sys.argv[2], "--list"]), instructions([sys.argv[3], "--gtest_list_tests"])
        if None not in counts:
            print(f"instructions per listing: ours {counts[0]:,}, GoogleTest's {counts[1]:,}: "
                  f"{counts[0] / counts[1]:.2f}x")


main()
