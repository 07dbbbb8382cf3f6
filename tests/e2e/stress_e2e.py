#!/usr/bin/env python3
"""Runs the built stress program against the stand-in product, one case per call.

    stress_e2e.py PROGRAM CASE [XMLLINT]

Cases that judge the runs' kinds run one scenario at a time: under Wine two
listeners starting at once can miss the 500 ms in which info.json is due.

Each case runs in a fresh temporary folder given as TMPDIR, so that leftovers
are seen exactly: after the program has ended, no stand-in process whose
environment points into that folder may remain, and no ".tmp" sandbox in it.
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import e2e_support

# A duplicate under the racy fault shows within this many runs of this seed
# (the test's own bound, far above what it takes).
RACY_SEED = 20261216
RACY_RUNS = 60


def environment(tmpdir, fault=""):
    return e2e_support.environment(tmpdir, {"QUARN_STANDIN_FAULT": fault} if fault else None)


class Case:
    def __init__(self, program, tmpdir):
        self.program, self.tmpdir, self.problems = program, tmpdir, []

    def path(self, name):
        return os.path.join(self.tmpdir, name)

    def run(self, args, fault="", timeout=120, expect_status=None):
        run = subprocess.run([self.program] + args, env=environment(self.tmpdir, fault), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        out, err = run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")
        if expect_status is not None and run.returncode != expect_status:
            self.fail(f"{args} with fault {fault!r}: exit status {run.returncode}, expected {expect_status}\n"
                      f"stdout:\n{out}\nstderr:\n{err}")
        self.check_leftovers(f"{args} with fault {fault!r}")
        return run.returncode, out, err

    def check_leftovers(self, what):
        for problem in e2e_support.leftover_problems(self.tmpdir):
            self.fail(f"after {what}: {problem}")

    def fail(self, problem):
        self.problems.append(problem)

    def expect(self, condition, problem):
        if not condition:
            self.fail(problem)

    def records(self, name):
        with open(self.path(name), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


# arguments -> the message after "error: " (exit status 2).
USAGE_ERRORS = [
    (["--runs", "0"], "invalid value '0' for '--runs': expected a whole number above 0"),
    (["-p"], "'--parallel' needs a value"),
    (["--gap=9..1"], "invalid value '9..1' for '--gap': expected MIN..MAX in milliseconds, MIN not above MAX, at most 60000"),
    (["-d", "5x"], "invalid value '5x' for '--duration': expected a whole number above 0 and s, m or h (90s, 10m, 2h)"),
    (["-n", "3", "--duration=1m"], "'--runs' and '--duration' cannot be used together"),
    (["--bogus"], "unknown option '--bogus'"),
    (["--merge"], "'--merge' needs at least one summary file"),
]


def case_command_line(c):
    for args, message in USAGE_ERRORS:
        status, out, err = c.run(args)
        c.expect(status == 2 and err == f"error: {message}\n" and out == "",
                 f"{args}: status {status}, stderr {err!r}, expected 2 and {message!r}")
    status, out, _ = c.run(["--help"])
    c.expect(status == 0 and "--parallel" in out and "Exit status" in out, f"--help: status {status}, output {out!r}")
    status, _, err = c.run(["--merge", c.path("absent.json")])
    c.expect(status == 2 and err.startswith("error: cannot read '"), f"merge of an absent file: {status} {err!r}")


def gaps_by_index(c, name):
    return {r["index"]: r["gap_ms"] for r in c.records(name) if r["type"] == "run"}


def case_seed(c):
    for name, seed in (("a.json", "77"), ("b.json", "77"), ("c.json", "78")):
        status, out, _ = c.run(["-n", "4", "-p", "2", "--seed", seed, "--json", c.path(name)], expect_status=0)
        c.expect(f"seed {seed}" in out.splitlines()[0], f"the seed is not printed first: {out!r}")
    a, b, other = gaps_by_index(c, "a.json"), gaps_by_index(c, "b.json"), gaps_by_index(c, "c.json")
    c.expect(sorted(a) == [0, 1, 2, 3], f"run indexes {sorted(a)}")
    c.expect(a == b, f"the same seed gave other gaps: {a} and {b}")
    c.expect(a != other, f"another seed gave the same gaps: {a}")


# fault -> (the kinds its runs may have, exit status)
FAULTS = {
    "none": ({"via_stream", "via_hook_check"}, 0),
    "duplicate": ({"duplicate"}, 1),
    "lost": ({"lost"}, 1),
    "bad-utf8": ({"lost"}, 1),
    "info-absent": ({"setup_failure"}, 0),
    "info-not-json": ({"setup_failure"}, 0),
    "info-no-session": ({"setup_failure"}, 0),
    "send-fails": ({"product_failure"}, 0),
    "hook-exit": ({"product_failure"}, 0),
}


def case_classification(c):
    for fault, (kinds, status) in FAULTS.items():
        name = f"{fault}.json"
        c.run(["-n", "2", "-p", "1", "--seed", "5", "--json", c.path(name)], fault="" if fault == "none" else fault,
              expect_status=status)
        runs = [r for r in c.records(name) if r["type"] == "run"]
        seen = {r["class"] for r in runs}
        c.expect(len(runs) == 2 and seen <= kinds, f"fault {fault}: kinds {seen}, expected within {kinds}")
        failures = [r["failure"] for r in runs if r["class"] == "setup_failure"]
        c.expect(all(failures), f"fault {fault}: a setup failure without its text: {runs}")


def case_racy(c):
    keep = c.path("kept")
    status, out, _ = c.run(["-n", str(RACY_RUNS), "-p", "2", "--gap", "0..15", "--seed", str(RACY_SEED),
                            "--fail-fast", "--keep", keep, "--json", c.path("racy.json")], fault="racy",
                           expect_status=1)
    runs = [r for r in c.records("racy.json") if r["type"] == "run"]
    duplicates = [r for r in runs if r["class"] == "duplicate"]
    c.expect(duplicates, f"no duplicate in {len(runs)} runs:\n{out}")
    # Fail-fast: no run starts after the first violation; only those in flight finish.
    c.expect(len(runs) < RACY_RUNS, f"--fail-fast still ran all {len(runs)} runs")
    for run in duplicates:
        folder = os.path.join(keep, f"run-{run['index']}")
        with open(os.path.join(folder, "body.txt"), encoding="utf-8") as f:
            body = f.read().strip()
        with open(os.path.join(folder, "stream.txt"), encoding="utf-8") as f:
            stream = f.read()
        with open(os.path.join(folder, "hook-check.txt"), encoding="utf-8") as f:
            hook = f.read()
        c.expect(body == run["body"] and stream.count(body) + hook.count(body) > 1,
                 f"kept run {run['index']} does not show the duplicate")
    kept = os.listdir(keep) if os.path.isdir(keep) else []
    c.expect(len(kept) == len([r for r in runs if r["class"] in ("duplicate", "lost")]),
             f"kept folders {kept} are not the violating runs")


def case_json_and_svg(c, xmllint):
    c.run(["-n", "3", "-p", "1", "--json", c.path("runs.json"), "--svg", c.path("chart.svg")], expect_status=0)
    records = c.records("runs.json")
    runs, summary = records[:-1], records[-1]
    c.expect(all(r["type"] == "run" for r in runs) and summary["type"] == "summary", "run objects then the summary")
    c.expect(summary["runs"] == len(runs) == 3, f"summary counts {summary['runs']} runs, {len(runs)} run objects")
    c.expect(sum(sum(b[k] for k in ("via_stream", "via_hook_check")) for b in summary["buckets"]) == 3,
             f"bucket counts: {summary['buckets']}")
    c.expect(summary["bound"]["upper"] > 0.6, f"3 clean runs bound p only loosely: {summary['bound']}")
    lint = subprocess.run([xmllint, "--noout", c.path("chart.svg")], capture_output=True)
    c.expect(lint.returncode == 0, f"xmllint: {lint.stderr.decode()}")


def case_merge(c):
    for shard, seed in (("0", "11"), ("1", "12")):
        c.run(["-n", "2", "-p", "1", "--seed", seed, "--json", c.path(f"shard{shard}.json")], expect_status=0)
    status, out, err = c.run(["--merge", c.path("shard0.json"), c.path("shard1.json"), "--json", c.path("all.json")],
                             expect_status=0)
    c.expect("0 violations in 4 runs: p < 52.71 % at 95 %" in out, f"merged table:\n{out}{err}")
    merged = c.records("all.json")[-1]
    c.expect(merged["runs"] == 4 and merged["seeds"] == [11, 12], f"merged summary: {merged}")


def case_progress(c):
    # On a terminal: one line redrawn in place.
    script = shutil.which("script")
    command = shlex.join([c.program, "-n", "3", "-p", "1", "--seed", "3"])
    pty = subprocess.run([script, "-q", "-e", "-c", command, "/dev/null"], env=environment(c.tmpdir),
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    shown = pty.stdout.decode("utf-8", "replace")
    c.expect(pty.returncode == 0, f"under script: status {pty.returncode}")
    c.expect("\r\x1b[K" in shown and "/3 runs," in shown, f"no redrawn progress line on the terminal: {shown!r}")
    c.check_leftovers("the terminal run")
    # Through a pipe: whole lines, at most one each 5 s of the run (as long as
    # it took here, however loaded the machine), never a carriage return.
    started = time.monotonic()
    _, _, err = c.run(["-d", "6s", "-p", "2", "--seed", "3"], expect_status=0)
    most = int((time.monotonic() - started) // 5)
    lines = err.splitlines()
    c.expect(1 <= len(lines) <= most and all(" runs, " in line and "left" in line for line in lines)
             and "\r" not in err, f"plain progress lines expected on a pipe, at most {most}: {err!r}")


def case_interrupt(c):
    """Ctrl-C while runs go on: the program's group gets SIGINT."""
    ended = e2e_support.signal_while_listening([c.program, "-n", "50", "-p", "2"], environment(c.tmpdir), c.tmpdir)
    c.expect(ended.listener_seen, "no listener was seen running")
    c.check_leftovers("SIGINT")


CASES = {
    "command-line": case_command_line,
    "seed": case_seed,
    "classification": case_classification,
    "racy": case_racy,
    "json-svg": case_json_and_svg,
    "merge": case_merge,
    "progress": case_progress,
    "interrupt": case_interrupt,
}


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in CASES:
        sys.exit(__doc__ + f"\ncases: {', '.join(CASES)}")
    program, case = sys.argv[1], sys.argv[2]
    tmpdir = tempfile.mkdtemp(prefix=f"shr-stress-{case}-")
    try:
        c = Case(program, tmpdir)
        if case == "json-svg":
            CASES[case](c, sys.argv[3])
        else:
            CASES[case](c)
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)
    e2e_support.report_cases([(case, c.problems)])


if __name__ == "__main__":
    main()
