#!/usr/bin/env python3
"""Prints the stress program's throughput against the correct stand-in at
P = 1, 2 and 4 (default strategy), and where a run's time goes: from the runs'
timelines, the median time of each stage of a run. Then the peak resident
memory at P = 8. The wall time includes the program's start.

Stages, each from one timeline event to the next: the sandbox and the
listener's start (the run's start to the listener started), the listener's
start to ready (its info.json read), ours up to send, send, the wait before
hook-check, hook-check, ours up to stop (the surfacing wait), stop, the
listener's exit after stop, ours at the end (readers joined, the sandbox
removed). "between runs" is the wall time per run that no run's own time
accounts for (scheduling, records, the program's start), against the mean
run: holds cut by their bound make some runs much longer than the median.

usage: bench/stress_throughput.py [build-dir] [runs-per-worker]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

STAGES = [
    ("sandbox and listener spawn", None, "listener_started"),
    ("listener start to ready", "listener_started", "listener_ready"),
    ("ours: ready to send", "listener_ready", "send_started"),
    ("send", "send_started", "send_exited"),
    ("wait before hook-check", "send_exited", "hook_started"),
    ("hook-check", "hook_started", "hook_exited"),
    ("ours: surfacing wait", "hook_exited", "stop_started"),
    ("stop", "stop_started", "stop_exited"),
    ("listener exit after stop", "stop_exited", "listener_exited"),
    ("ours: readers, sandbox removal", "listener_exited", "finished"),
]


def event_times(run):
    """The first time of each event of a run, in microseconds from its start."""
    times = {}
    for event in run.get("timeline", []):
        times.setdefault(event["event"], event["us"])
    times["finished"] = round(run["seconds"]["finished"] * 1e6)
    return times


def campaign(stress, runs, workers, tmp):
    """(wall seconds, peak KiB, the runs' records) of one campaign."""
    records = os.path.join(tmp, "runs.json")
    figure = os.path.join(tmp, "time")
    env = {k: v for k, v in os.environ.items() if k != "QUARN_STANDIN_FAULT"}
    env["TMPDIR"] = tmp
    command = ["/usr/bin/time", "-o", figure, "-f", "%e %M", stress, "-n", str(runs), "-p", str(workers),
               "--seed", "1", "--json", records]
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(figure) as text:
        seconds, kib = text.read().split()[-2:]
    with open(records) as lines:
        runs_seen = [record for record in map(json.loads, lines) if record.get("type") == "run"]
    os.remove(records)
    return float(seconds), int(kib), runs_seen


def stage_medians(runs):
    """(label, median ms, runs that had the stage) per stage."""
    medians = []
    for label, start, end in STAGES:
        spans = []
        for run in runs:
            times = event_times(run)
            begin = 0 if start is None else times.get(start)
            if begin is not None and end in times:
                spans.append((times[end] - begin) / 1000)
        medians.append((label, statistics.median(spans) if spans else None, len(spans)))
    return medians


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    per_worker = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    stress = os.path.join(build, "stream_hook_race_stress")
    if not shutil.which("/usr/bin/time"):
        sys.exit("needs /usr/bin/time (Debian package time)")
    if not os.access(stress, os.X_OK):
        sys.exit(f"no program at {stress} (build it first)")
    with open("/proc/loadavg") as load:
        print("load before:", " ".join(load.read().split()[:3]))
    with tempfile.TemporaryDirectory() as tmp:
        for workers in (1, 2, 4):
            runs = workers * per_worker
            seconds, _, records = campaign(stress, runs, workers, tmp)
            print(f"P={workers}: {runs} runs in {seconds:.1f} s: {runs / seconds:.2f} runs/s")
            if workers != 1:
                continue
            print(f"  where a run's time goes at P=1 (median of {len(records)} runs):")
            accounted = 0.0
            for label, median, count in stage_medians(records):
                if median is None:
                    print(f"    {label:<34} (no run had it)")
                    continue
                accounted += median
                note = "" if count == len(records) else f" ({count} runs)"
                print(f"    {label:<34} {median:7.2f} ms{note}")
            finished = [run["seconds"]["finished"] * 1000 for run in records]
            print(f"    {'a run, start to finish':<34} {statistics.median(finished):7.2f} ms "
                  f"(the stages' medians add to {accounted:.2f}; mean {statistics.mean(finished):.2f})")
            print(f"    {'between runs (mean)':<34} {seconds * 1000 / runs - statistics.mean(finished):7.2f} ms")
        runs = 8 * per_worker // 2
        seconds, kib, _ = campaign(stress, runs, 8, tmp)
        print(f"P=8: {runs} runs in {seconds:.1f} s; peak resident memory {kib / 1024:.1f} MiB (aim: under 100 MiB)")
    with open("/proc/loadavg") as load:
        print("load after:", " ".join(load.read().split()[:3]))


main()
