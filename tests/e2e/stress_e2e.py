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
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from race_check_e2e import leftover_processes, standin_processes  # noqa: E402

# A duplicate under the racy fault, with a 1 ms window and a product that
# starts slowly, shows within this many runs of this seed under the default
# strategy (the test's own bound, far above what it takes).
RACY_SEED = 20261216
RACY_RUNS = 30
NARROW_SLOW_RACY = {"QUARN_STANDIN_RACY_PAUSE_US": "1000", "QUARN_STANDIN_START_DELAY_MS": "50"}


def environment(tmpdir, fault="", knobs=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CHECK_", "QUARN_STANDIN_"))}
    env["TMPDIR"] = tmpdir
    if fault:
        env["QUARN_STANDIN_FAULT"] = fault
    env.update(knobs or {})
    return env


class Case:
    def __init__(self, program, tmpdir):
        self.program, self.tmpdir, self.problems = program, tmpdir, []

    def path(self, name):
        return os.path.join(self.tmpdir, name)

    def run(self, args, fault="", timeout=120, expect_status=None, knobs=None):
        run = subprocess.run([self.program] + args, env=environment(self.tmpdir, fault, knobs), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        out, err = run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")
        if expect_status is not None and run.returncode != expect_status:
            self.fail(f"{args} with fault {fault!r}: exit status {run.returncode}, expected {expect_status}\n"
                      f"stdout:\n{out}\nstderr:\n{err}")
        self.check_leftovers(f"{args} with fault {fault!r}")
        return run.returncode, out, err

    def check_leftovers(self, what):
        left = leftover_processes(self.tmpdir)
        if left:
            self.fail(f"after {what}: stand-in processes left running: {left}")
        sandboxes = [name for name in os.listdir(self.tmpdir) if name.startswith(".tmp")]
        if sandboxes:
            self.fail(f"after {what}: sandboxes left in TMPDIR: {sandboxes}")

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
    (["--strategy", "fast"], "invalid value 'fast' for '--strategy': expected aligned or uniform"),
    (["--gap", "0..5"], "'--gap' needs '--strategy uniform'"),
    (["--replay", "runs.json"], "'--replay' needs '--index'"),
    (["--index", "3"], "'--index' needs '--replay'"),
    (["--replay", "runs.json", "--index", "3", "--seed", "4"], "'--seed' cannot be used with '--replay'"),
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
        status, out, _ = c.run(["-n", "4", "-p", "2", "--strategy", "uniform", "--seed", seed, "--json", c.path(name)],
                               expect_status=0)
        c.expect(out.splitlines()[0] == f"stream_hook_race_stress: 4 runs, 2 at once, strategy uniform, gap 0..60 ms, "
                 f"seed {seed}", f"plan line: {out!r}")
    a, b, other = gaps_by_index(c, "a.json"), gaps_by_index(c, "b.json"), gaps_by_index(c, "c.json")
    c.expect(sorted(a) == [0, 1, 2, 3], f"run indexes {sorted(a)}")
    c.expect(a == b, f"the same seed gave other gaps: {a} and {b}")
    c.expect(a != other, f"another seed gave the same gaps: {a}")
    for run in c.records("a.json")[:-1]:
        expected = {"seed": 77, "index": run["index"], "strategy": "uniform", "hook_after_send_us": run["gap_ms"] * 1000,
                    "expected_send_us": 0, "hold": None}
        c.expect(run["schedule"] == expected, f"schedule {run['schedule']}, expected {expected}")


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
    """The default strategy against a 1 ms window in a product that starts slowly."""
    keep = c.path("kept")
    status, out, _ = c.run(["-n", str(RACY_RUNS), "-p", "2", "--seed", str(RACY_SEED), "--fail-fast", "--keep", keep,
                            "--json", c.path("racy.json")], fault="racy", knobs=NARROW_SLOW_RACY, expect_status=1)
    c.expect(out.startswith(f"stream_hook_race_stress: {RACY_RUNS} runs, 2 at once, strategy aligned, seed {RACY_SEED}\n"),
             f"plan line: {out!r}")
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
    if not duplicates:
        return
    first = min(r["index"] for r in duplicates)
    hint = f"replay run {first}: stream_hook_race_stress --replay {c.path('racy.json')} --index {first} -n 10\n"
    c.expect(out.endswith(hint), f"the report does not end with the replay command {hint!r}:\n{out}")
    # The recorded schedule again: the duplicate comes back.
    status, out, _ = c.run(["--replay", c.path("racy.json"), "--index", str(first), "-n", "20", "-p", "2"],
                           fault="racy", knobs=NARROW_SLOW_RACY)
    lines = out.splitlines()
    plan = (rf"stream_hook_race_stress: replaying run {first} of {re.escape(c.path('racy.json'))} 20 times, 2 at once "
            rf"\(aligned schedule, seed {RACY_SEED}: hook \+(\d+\.\d{{3}}) ms, listener held to -\1 ms "
            rf"for a \d+\.\d{{3}} ms slice\)")
    c.expect(len(lines) == 2 and re.fullmatch(plan, lines[0]), f"replay plan line: {out!r}")
    reproduced = re.match(r"reproduced (\d+) of 20 times \(duplicate\); ", lines[-1] if lines else "")
    c.expect(status == 1 and reproduced and int(reproduced.group(1)) > 0, f"the replay saw no duplicate: {out!r}")


def write_schedule(c, name, hold, hook_after_send_us=0):
    """A --json file with one run object whose schedule is the one given."""
    schedule = {"seed": 1, "index": 0, "strategy": "aligned", "hook_after_send_us": hook_after_send_us,
                "expected_send_us": 0, "hold": hold}
    with open(c.path(name), "w", encoding="utf-8") as f:
        f.write(json.dumps({"type": "run", "index": 0, "class": "via_stream", "schedule": schedule},
                           separators=(",", ":")) + "\n")


def case_held_listener(c):
    """A listener held until long after hook-check has exited delivers, and is not judged lost.

    send puts the message in only after a second, while hook-check runs as send starts, so only the
    listener can deliver, and it is held until 2.5 s after hook-check's start: past the surfacing wait
    that follows hook-check, had the hold not extended it."""
    write_schedule(c, "held.json", {"release_after_hook_us": 2_500_000, "slice_us": 0}, hook_after_send_us=-60_000_000)
    status, out, _ = c.run(["--replay", c.path("held.json"), "--index", "0", "-n", "1", "-p", "1"],
                           knobs={"QUARN_STANDIN_SEND_DELAY_MS": "1000"})
    c.expect(status == 0 and out.splitlines()[-1:] == ["reproduced 1 of 1 times (via_stream); via_stream 1"],
             f"the held listener's delivery: {out!r}")


def interrupt_while_held(c, signal_number):
    """A replay whose listener is held for 20 s, ended by the signal while the hold lasts: no product
    process is left, stopped or running (a stopped process still dies of SIGKILL, which the
    interrupt path and the death of its parent send)."""
    write_schedule(c, "long-hold.json", {"release_after_hook_us": 20_000_000, "slice_us": 0})
    process = subprocess.Popen([c.program, "--replay", c.path("long-hold.json"), "--index", "0", "-n", "2", "-p", "2"],
                               env=environment(c.tmpdir), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 20
        while not stopped_standins(c.tmpdir) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        c.expect(stopped_standins(c.tmpdir), "no held listener was seen")
        os.killpg(process.pid, signal_number)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    what = f"signal {signal_number} while the listener was held"
    if signal_number == signal.SIGKILL:
        # Nothing can remove the sandboxes of a program killed outright; its children die with it.
        c.expect(not leftover_processes(c.tmpdir), f"after {what}: stand-in processes left running")
    else:
        c.check_leftovers(what)


def stopped_standins(tmpdir):
    stopped = []
    for pid in standin_processes(tmpdir):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state == "T":
            stopped.append(pid)
    return stopped


def case_held_interrupt(c):
    interrupt_while_held(c, signal.SIGINT)


def case_held_sigkill(c):
    interrupt_while_held(c, signal.SIGKILL)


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
    # Through a pipe: whole lines, at most one each 5 s, never a carriage return.
    _, _, err = c.run(["-d", "6s", "-p", "2", "--seed", "3"], expect_status=0)
    lines = err.splitlines()
    c.expect(1 <= len(lines) <= 2 and all(" runs, " in line and "left" in line for line in lines) and "\r" not in err,
             f"plain progress lines expected on a pipe: {err!r}")


def case_interrupt(c):
    """Ctrl-C while runs go on: the program's group gets SIGINT."""
    process = subprocess.Popen([c.program, "-n", "50", "-p", "2"], env=environment(c.tmpdir),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 10
        while not standin_processes(c.tmpdir) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        c.expect(standin_processes(c.tmpdir), "no listener was seen running")
        time.sleep(0.3)
        os.killpg(process.pid, signal.SIGINT)
        process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    c.check_leftovers("SIGINT")


CASES = {
    "command-line": case_command_line,
    "seed": case_seed,
    "classification": case_classification,
    "racy": case_racy,
    "held-listener": case_held_listener,
    "held-interrupt": case_held_interrupt,
    "held-sigkill": case_held_sigkill,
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
    print(f"{case}: {'ok' if not c.problems else 'FAILED'}")
    for problem in c.problems:
        print("  " + problem.replace("\n", "\n  "))
    sys.exit(1 if c.problems else 0)


if __name__ == "__main__":
    main()
