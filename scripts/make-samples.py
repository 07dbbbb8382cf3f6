#!/usr/bin/env python3
"""Writes the documentation's sample pictures from a real campaign.

    scripts/make-samples.py [BUILD] [OUT]

Runs the stress program of BUILD (default: build) with its default strategy,
call-hold, against the stand-in's racy claim (QUARN_STANDIN_FAULT=racy), with
a fixed seed, and writes into OUT (default: docs/samples):

    call_hold_chart.svg     the campaign's chart: its runs by held call
    call_hold_timeline.svg  the timeline of its first duplicate: the claimants'
                            watched calls as ticks, the held call as a triangle

and passes on what the campaign printed on standard output.

Linux only: call-hold watches the product's calls through seccomp. Exits 1
when the campaign ran another strategy or found no duplicate to show.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SEED = 7
RUNS = 40
PARALLEL = 2


def first_duplicate(kept):
    """The kept folder of the campaign's first duplicate (lowest run number), or None."""
    found = []
    for run_json in kept.glob("*/run-*/run.json"):
        record = json.loads(run_json.read_text(encoding="utf-8").splitlines()[0])
        if record.get("class") == "duplicate":
            found.append((record["index"], run_json.parent))
    return min(found)[1] if found else None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "build").resolve()
    out = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else root / "docs" / "samples").resolve()
    program = build / "stream_hook_race_stress"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CHECK_", "QUARN_"))}
    env["QUARN_STANDIN_FAULT"] = "racy"
    with tempfile.TemporaryDirectory(prefix="shr-samples-") as scratch:
        work = pathlib.Path(scratch)
        chart, kept = work / "chart.svg", work / "kept"
        command = [str(program), "-n", str(RUNS), "-p", str(PARALLEL), "--seed", str(SEED),
                   "--svg", str(chart), "--keep", str(kept)]
        print("$ QUARN_STANDIN_FAULT=racy " + " ".join(command), file=sys.stderr)
        ran = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        sys.stdout.write(ran.stdout)
        if "strategy call-hold" not in ran.stdout.splitlines()[0]:
            sys.exit("make-samples: the campaign did not run call-hold (it needs Linux with seccomp)")
        duplicate = first_duplicate(kept)
        if ran.returncode != 1 or duplicate is None:
            sys.exit(f"make-samples: no duplicate to show (exit status {ran.returncode})")
        out.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(chart, out / "call_hold_chart.svg")
        shutil.copyfile(duplicate / "timeline.svg", out / "call_hold_timeline.svg")
        print(f"make-samples: wrote {out}/call_hold_chart.svg and call_hold_timeline.svg (from {duplicate.name})",
              file=sys.stderr)


if __name__ == "__main__":
    main()
